#pragma once

#include <QMap>
#include <QList>
#include <QPointer>
#include <QRectF>
#include <QString>
#include <QStringList>
#include <QWidget>

#include "samples/lists/HubFilterPanelRequest.h"
#include "ui/HubOverlayMenu.h"
#include "ui/KimbetControl.h"

class KimbetTween;
class QHBoxLayout;
class QTimer;
class SamplesScreenState;

// The chip that opens a filter panel: its word and a chevron, lit while its
// filter is set or its panel is open, filled while open. Clicks come out as
// clicked().
class HubFilterPanelChip final : public KimbetControl, public HubMenuOpener
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(HubFilterPanelChip)

public:
    HubFilterPanelChip(const QString &word, bool isOn, bool isOpen, QWidget *parent = nullptr);

    QString word() const { return text(); }
    void setWord(const QString &word);
    bool isOn() const { return m_on; }
    void setOn(bool on);
    bool isOpen() const { return m_open; }
    void setOpen(bool open);

    // The colours now (they animate between the states).
    QColor textColor() const;
    QColor borderColor() const;
    QColor fillColor() const;

    static QFont wordFont();

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }
    // A press opens the chip's panel unless it is the one open.
    bool opensMenuAt(const QWidget *, const QPoint &) const override { return !m_open; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void relight();

    bool m_on;
    bool m_open;
    KimbetTween *m_lit;
    KimbetTween *m_filled;
};

// The small toggle chip of one file format: its word unchanged, lit while
// on. No chevron, no fill.
class HubFilterChip final : public KimbetControl
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(HubFilterChip)

public:
    HubFilterChip(const QString &word, bool isOn, QWidget *parent = nullptr);

    QString word() const { return text(); }
    bool isOn() const { return m_on; }
    void setOn(bool on);

    QColor textColor() const;
    QColor borderColor() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    bool m_on;
    KimbetTween *m_lit;
};

// The row of filter chips over the sample list: BPM, KEY, TYPE and
// CATEGORY, then one chip per file format when the rows hold two or more.
// Everything it shows is read from the screen's state, and every click goes
// back to it: a panel chip asks the state to open (or, for the open one,
// close) its panel anchored at the chip's frame in the page's menu space; a
// format chip sets or clears the format filter. Held at its natural size.
class HubFilterBand final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(HubFilterBand)

public:
    HubFilterBand(SamplesScreenState *state, QWidget *parent = nullptr);

    HubFilterPanelChip *panelChip(HubFilterPanelKind kind) const;
    QList<HubFilterChip *> formatChips() const;
    // The frame each panel chip had in the page when it was last clicked.
    QRectF anchor(HubFilterPanelKind kind) const { return m_anchors.value(kind); }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

    // The width the band may take beside the search field and the sort
    // button. Chips keep their whole words; the last ones that do not fit
    // give way (the format chips first, then the panel chips from CATEGORY
    // back). Returns the width the band then takes.
    int fitWithin(int room);

private:
    void refresh();
    void applyRoom();
    void rebuildFormats(const QStringList &formats);
    void open(HubFilterPanelKind kind);

    QPointer<SamplesScreenState> m_state;
    QHBoxLayout *m_row;
    QMap<HubFilterPanelKind, HubFilterPanelChip *> m_chips;
    QMap<HubFilterPanelKind, QRectF> m_anchors;
    QStringList m_formats;
    QList<HubFilterChip *> m_formatChips;
    QTimer *m_formatsDue = nullptr;
    int m_room = -1;
};
