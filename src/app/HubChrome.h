#pragma once

#include <QPointer>
#include <QWidget>

#include "app/HubNavSection.h"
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

// An outlined upper-case word; bright with a bright frame when active.
class HubChip final : public KimbetControl
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(HubChip)

public:
    // No action: call setEnabled(false).
    HubChip(const QString &title, bool isActive, QWidget *parent = nullptr);
    bool isActive() const { return m_active; }
    void setActive(bool active);
    QColor textColor() const;
    QColor frameColor() const;
    static QFont titleFont();
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    bool m_active;
    KimbetTween *m_activeTween;
};

// A pull-down of the chip's look: the title (cut with an ellipsis past
// maxTitleWidth) in a thin frame; a click opens the caller's menu under it.
class HubDropdown final : public KimbetControl
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(HubDropdown)

public:
    HubDropdown(const QString &title, bool isActive, double maxTitleWidth, QWidget *parent = nullptr);
    ~HubDropdown() override;
    // The entries; the caller adds its actions.
    QMenu *menu() const { return m_menu; }
    bool isActive() const { return m_active; }
    void setActive(bool active);
    void setTitle(const QString &title);
    // The title as drawn (cut to maxTitleWidth).
    QString shownTitle() const;
    QColor textColor() const;
    QColor frameColor() const;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    bool m_active;
    double m_maxTitleWidth;
    KimbetTween *m_activeTween;
    QMenu *m_menu;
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

// The chips of the sections under the current top-level section.
class HubSectionChips final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(HubSectionChips)

public:
    explicit HubSectionChips(HubViewModel *viewModel, QWidget *parent = nullptr);
    QList<HubChip *> chips() const;

private:
    void rebuild();
    QPointer<HubViewModel> m_viewModel;
    QList<HubChip *> m_chips;
};
