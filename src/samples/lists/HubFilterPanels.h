#pragma once

#include <functional>

#include <QColor>
#include <QList>
#include <QPointer>
#include <QStringList>
#include <QWidget>

#include "samples/lists/HubFilterPanelRequest.h"
#include "ui/KimbetControl.h"

class KimbetTween;
class QAbstractButton;
class QVBoxLayout;
class SamplesScreenState;

// A plain button of a filter panel (a tab, a key, a list line) with an "on"
// look that fades in and out over the kit's state duration.
class HubFilterPanelToggle : public KimbetControl
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(HubFilterPanelToggle)

public:
    explicit HubFilterPanelToggle(QWidget *parent = nullptr);

    bool isOn() const { return m_on; }
    void setOn(bool on);
    // 0 off, 1 on, in between while the change animates.
    double onProgress() const;

private:
    bool m_on = false;
    KimbetTween *m_onTween;
};

// The frame every filter panel draws itself in: an optional tab row, the
// panel's content inset 16 points, and a footer with an underlined CLEAR and
// the close button; a dark ground with a thin border and a drop shadow. The
// panels derive from it, so the widget the page places is the frame itself
// and its shadow falls on the page.
class HubFilterPanelShell : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(HubFilterPanelShell)

public:
    HubFilterPanelShell(const QStringList &tabs, int selectedTab, std::function<void(int)> onTab,
                        const QString &closeWord, bool isClearEnabled, std::function<void()> onClear,
                        std::function<void()> onClose, QWidget *parent = nullptr);

    // The panel's own view, stretched to the frame's width.
    void setContent(QWidget *content);
    QWidget *content() const { return m_content; }

    const QStringList &tabs() const { return m_tabs; }
    int selectedTab() const { return m_selectedTab; }
    void setSelectedTab(int index);
    bool isClearEnabled() const;
    void setClearEnabled(bool enabled);

    QAbstractButton *tabButton(int index) const;
    QAbstractButton *clearButton() const { return m_clear; }
    QAbstractButton *closeButton() const { return m_close; }

    static QColor borderColor(); // #3A3E46
    static constexpr double tabHeight = 36;
    static constexpr double footerHeight = 46;
    static constexpr double inset = 16;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QStringList m_tabs;
    int m_selectedTab;
    QList<HubFilterPanelToggle *> m_tabButtons;
    QVBoxLayout *m_contentBox;
    QPointer<QWidget> m_content;
    QAbstractButton *m_clear;
    QAbstractButton *m_close;
};

// The panel of `kind` over the screen's state, framed at the kind's size
// and named after the kind's text: the BPM panel (bounds and selection from
// the state), the key panel (the roots found in the rows on offer), the type
// panel or the category panel (choices among the rows that pass every filter
// but the category). Every edit goes to the state at once and the panel
// follows the state while it is open. Its close button and Return close the
// panel by clearing the state's open panel request on the next turn of the
// event loop, so the page may delete the panel when that request changes.
QWidget *makeHubFilterPanel(HubFilterPanelKind kind, SamplesScreenState *state, QWidget *parent = nullptr);
