#pragma once

#include <QWidget>

#include "ui/KimbetControl.h"

class KimbetTween;
class QMenu;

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
