#pragma once

#include <QPointer>
#include <QWidget>

#include "state/HubNavSection.h"
#include "ui/HubChips.h"
#include "ui/KimbetControl.h"

class HubViewModel;
class KimbetTween;
class QMenu;

// The measuring rules of the top bar. Text is measured with the same font it
// is drawn with.
class HubChromeMetrics final
{
public:
    HubChromeMetrics() = delete;
    static constexpr double stripWidth = 512.0;
    // "JetBrainsMono-Regular" 11 with 1.54 tracking, raised to a whole point.
    static double barTextWidth(const QString &text);
    static double clampedNavLeft(double width);
    // Whether a bar `width` wide shows the contact address: from 940 points,
    // and only where the address, the widest count it reserves for and the
    // strip at its furthest left still lie 36 points apart.
    static bool showsContactAddress(double width);
    // How far the strip reaches from its start: 512 points, more when a word
    // wider than its slot pushes the later ones right.
    static double stripExtent();
    // The strip's start in a bar `width` wide.
    static double navLeft(double width);
    static double wordmarkLeadWidth();
    // The maker's contact address the wide bar shows (upper-cased there).
    static QString contactAddress();
};

// The window's background seen through the title bar (bgBase).
class HubWindowTitleBar final
{
public:
    HubWindowTitleBar() = delete;
    static const QColor &ground();
};

// One section word of the strip, underlined while active.
class HubNavWord final : public KimbetControl
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(HubNavWord)

public:
    HubNavWord(HubNavSection section, QWidget *parent = nullptr);
    HubNavSection section() const { return m_section; }
    bool isActive() const { return m_active; }
    void setActive(bool active);
    static double width(HubNavSection section);
    QColor textColor() const;
    double underlineOpacity() const;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    HubNavSection m_section;
    bool m_active = false;
    KimbetTween *m_activeTween;
};

// The 48-point bar across the top of the window: wordmark, section strip
// (signed in), download count (signed in, while any) and contact address
// (at 940 points and wider).
class HubChromeBar final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(HubChromeBar)

public:
    static constexpr int height = 48;

    HubChromeBar(HubViewModel *viewModel, bool signedIn, QWidget *parent = nullptr);

    // The number of active downloads the bar shows, and the colour of that
    // count. The download side sets these; 0 hides the count.
    void setDownloadCount(int count, const QColor &accent);
    int downloadCount() const { return m_downloadCount; }
    bool showsContactAddress() const;
    // Where the bar draws the count and the address (empty while not shown).
    QRectF downloadCountRect() const;
    QRectF contactAddressRect() const;
    double navLeft() const;
    HubNavWord *word(HubNavSection section) const;
    const QList<HubNavWord *> &words() const { return m_words; }
    void select(HubNavSection section);

    QSize sizeHint() const override { return QSize(980, height); }

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void layOutWords();
    void syncActive();

    QPointer<HubViewModel> m_viewModel;
    bool m_signedIn;
    QList<HubNavWord *> m_words;
    int m_downloadCount = 0;
    QColor m_downloadAccent;
    KimbetTween *m_countOpacity;
};
