#pragma once

#include <optional>

#include <QPointer>
#include <QWidget>

#include "samples/fetch/HubSamplesPopular.h"
#include "samples/lists/HubSampleColumns.h"
#include "ui/HubOverlayMenu.h"
#include "ui/KimbetControl.h"

class HubColumnTitle;
class SamplesScreenState;

// One sortable heading of the head row: the column title, the direction
// mark beside the current sort, the whole rectangle a plain button whose
// press chooses the sort.
class HubSampleSortHeading final : public KimbetControl
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(HubSampleSortHeading)

public:
    HubSampleSortHeading(SamplesScreenState *state, SamplesSort sort, QWidget *parent = nullptr);

    SamplesSort sort() const { return m_sort; }
    // The mark shown beside the title ("↑", "↓"), none when not current.
    std::optional<QString> mark() const;

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QPointer<SamplesScreenState> m_state;
    SamplesSort m_sort;
};

// The head row: every column's title from the column set, the number, name,
// BPM, key and length headings as sort buttons.
class HubSampleTableHead final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(HubSampleTableHead)

public:
    HubSampleTableHead(SamplesScreenState *state, QWidget *parent = nullptr);

    void setColumns(const HubSampleColumns &cols);
    const HubSampleColumns &columns() const { return m_cols; }
    // The width the rows are laid out in (the list's viewport, narrower than
    // the head by a scroll bar); 0 for the head's own width.
    void setRowWidth(int width);
    int layoutWidth() const;
    HubSampleSortHeading *heading(SamplesSort sort) const;
    // The titles shown, left to right ("#", "SAMPLE", "PACK", …).
    QStringList shownTitles() const;
    // The frame of a shown cell by its title, in the head's coordinates.
    QRect cellFrame(const QString &title) const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void place();

    QPointer<SamplesScreenState> m_state;
    HubSampleColumns m_cols;
    int m_rowWidth = 0;
    HubSampleSortHeading *m_number;
    HubSampleSortHeading *m_name;
    HubSampleSortHeading *m_bpm;
    HubSampleSortHeading *m_key;
    HubSampleSortHeading *m_length;
    HubColumnTitle *m_pack;
    HubColumnTitle *m_wave;
    HubColumnTitle *m_get;
};

// The boxed sort control the samples page puts in its search bar: "SORT",
// the current sort with its direction and the up-down chevrons; it opens and
// closes the sort menu and reports its frame in the page as the menu anchor.
class HubSampleSortButton final : public KimbetControl, public HubMenuOpener
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(HubSampleSortButton)

public:
    explicit HubSampleSortButton(SamplesScreenState *state, QWidget *parent = nullptr);

    // The sort shown ("POPULAR", "BPM  ↓").
    QString currentWord() const;
    bool isOpenLook() const;
    QColor groundColor() const;
    QColor borderColor() const;
    // Reports the frame in the page into the state's sort anchor.
    void reportFrame();

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }
    // A press opens the sort menu unless it is the one open.
    bool opensMenuAt(const QWidget *, const QPoint &) const override { return !isOpenLook(); }

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void moveEvent(QMoveEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    QPointer<SamplesScreenState> m_state;
};
