#pragma once

#include <functional>
#include <optional>

#include <QHash>
#include <QList>
#include <QPointer>
#include <QString>
#include <QWidget>

#include "samples/query/HubSamplesTab.h"
#include "ui/KimbetControl.h"

class KimbetTween;
class SamplesScreenState;

// The two-line notice a browse page shows when it has nothing to list:
// the title, the optional detail under it, 32 points clear above and below.
class HubEmptyWord final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(HubEmptyWord)

public:
    static constexpr double padding = 32;
    static constexpr double lineGap = 10;

    explicit HubEmptyWord(const QString &title, const std::optional<QString> &detail = std::nullopt,
                          QWidget *parent = nullptr);

    QString title() const { return m_title; }
    std::optional<QString> detail() const { return m_detail; }
    void setWords(const QString &title, const std::optional<QString> &detail);

    static QFont titleFont();
    static QFont detailFont();

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QString m_title;
    std::optional<QString> m_detail;
};

// One row of the browse menu: selection mark, word, optional trailing count.
// Selected rows and rows under the pointer take the active ground; the
// changes fade over the kit's state duration.
class HubBrowseMenuRow final : public KimbetControl
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(HubBrowseMenuRow)

public:
    static constexpr int rowHeight = 30;
    static constexpr double markWidth = 2;
    static constexpr double wordInset = 14;
    static constexpr double trailingInset = 16;

    HubBrowseMenuRow(const QString &word, const QString &trailing, bool isSelected, std::function<void()> action,
                     QWidget *parent = nullptr);

    QString word() const { return m_word; }
    QString trailing() const { return m_trailing; }
    void setTrailing(const QString &trailing);
    bool isSelected() const { return m_selected; }
    void setSelected(bool selected);

    // The colours at rest (animations ended).
    QColor wordColor() const;
    QColor trailingColor() const;
    QColor groundColor() const;
    bool marksSelection() const;

    static QFont wordFont();
    static QFont trailingFont();

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QString m_word;
    QString m_trailing;
    bool m_selected;
    std::function<void()> m_action;
    KimbetTween *m_selection;
};

// The vertical tab menu of the wide samples page: one row per tab, 272
// points wide, with an optional one-point divider along its right edge.
class HubBrowseMenu final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(HubBrowseMenu)

public:
    using OnSelect = std::function<void(HubSamplesTab)>;
    static constexpr int menuWidth = 272;

    HubBrowseMenu(HubSamplesTab selection, const QHash<HubSamplesTab, int> &counts, bool showsDivider,
                  OnSelect onSelect, QWidget *parent = nullptr);
    // Follows the screen's tab; the divider shows while no pack is selected,
    // the counts stay empty, and a click is the screen's pick().
    HubBrowseMenu(SamplesScreenState *state, QWidget *parent = nullptr);

    HubSamplesTab selection() const { return m_selection; }
    void setSelection(HubSamplesTab selection);
    QHash<HubSamplesTab, int> counts() const { return m_counts; }
    void setCounts(const QHash<HubSamplesTab, int> &counts);
    bool showsDivider() const { return m_showsDivider; }
    void setShowsDivider(bool shows);
    void setOnSelect(OnSelect onSelect) { m_onSelect = std::move(onSelect); }

    HubBrowseMenuRow *row(HubSamplesTab tab) const;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void build();
    void follow();

    QPointer<SamplesScreenState> m_state;
    HubSamplesTab m_selection;
    QHash<HubSamplesTab, int> m_counts;
    bool m_showsDivider;
    OnSelect m_onSelect;
    QList<HubBrowseMenuRow *> m_rows;
};

// One word of the narrow tab row with its brand underline when selected.
class HubBrowseTab final : public KimbetControl
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(HubBrowseTab)

public:
    static constexpr double underlineGap = 6;
    static constexpr double underlineHeight = 2;

    HubBrowseTab(HubSamplesTab tab, bool isSelected, QWidget *parent = nullptr);

    HubSamplesTab tab() const { return m_tab; }
    bool isSelected() const { return m_selected; }
    void setSelected(bool selected);
    QColor wordColor() const;
    bool isUnderlined() const { return m_selected; }

    static QFont wordFont();

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    HubSamplesTab m_tab;
    bool m_selected;
    KimbetTween *m_selection;
};

// The horizontal tabs of the narrow samples page, 24 points apart at the
// leading end.
class HubBrowseTabRow final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(HubBrowseTabRow)

public:
    using OnSelect = std::function<void(HubSamplesTab)>;
    static constexpr int spacing = 24;

    HubBrowseTabRow(HubSamplesTab selection, OnSelect onSelect, QWidget *parent = nullptr);
    // Follows the screen's tab; a click is the screen's pick().
    HubBrowseTabRow(SamplesScreenState *state, QWidget *parent = nullptr);

    HubSamplesTab selection() const { return m_selection; }
    void setSelection(HubSamplesTab selection);
    void setOnSelect(OnSelect onSelect) { m_onSelect = std::move(onSelect); }
    HubBrowseTab *tab(HubSamplesTab tab) const;

private:
    void build();

    QPointer<SamplesScreenState> m_state;
    HubSamplesTab m_selection;
    OnSelect m_onSelect;
    QList<HubBrowseTab *> m_tabs;
};
