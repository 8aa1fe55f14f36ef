#pragma once

#include <functional>
#include <optional>

#include <QColor>
#include <QHash>
#include <QList>
#include <QPointer>
#include <QWidget>

#include "store/HubStoreRailModel.h"
#include "ui/KimbetControl.h"

class HubSearchField;
class HubWord;
class KimbetTween;
class QVBoxLayout;

// The header row of one folding section of the store rail: "// TITLE  ·  N",
// the products' colour dots (fading as it opens) and a chevron that turns
// from right to down. A click runs its action.
class HubStoreCategoryHeader final : public KimbetControl
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(HubStoreCategoryHeader)

public:
    HubStoreCategoryHeader(const QString &title, int count, const QList<QColor> &dots, QWidget *parent = nullptr);

    QString title() const { return m_title; }
    int count() const { return m_count; }
    double fraction() const { return m_fraction; }
    void setFraction(double fraction);
    bool isFocusedEntry() const { return m_focused; }
    void setFocusedEntry(bool focused);

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QString m_title;
    int m_count;
    QList<QColor> m_dots;
    double m_fraction = 0.0;
    bool m_focused = false;
};

// The left column of the STORE screen: "// PLUGINS" with the count, a search
// field, one folding section per plug-in category and a final section of
// sample packs. Its rules live in HubStoreRailModel; this view draws them,
// animates the folding and carries the keys.
class HubStoreCategoryRail final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(HubStoreCategoryRail)

public:
    static constexpr int rowHeight = 54;

    // Builds the rail row of one product (the store screen's own row view,
    // 54 points tall).
    using RowBuilder = std::function<QWidget *(const ProductItem &item, QWidget *parent)>;

    HubStoreCategoryRail(const QList<HubStoreRailGroup> &groups, const QList<ProductItem> &packs,
                         const std::optional<QString> &selectedID, RowBuilder row,
                         std::function<void(const QString &)> select, QWidget *parent = nullptr);

    HubStoreRailModel *model() const { return m_model; }
    HubSearchField *searchField() const { return m_search; }
    // The current header and row widgets (rebuilt when the filter changes).
    HubStoreCategoryHeader *header(const QString &sectionID) const { return m_headers.value(sectionID); }
    QWidget *row(const QString &productID) const { return m_rows.value(productID); }
    QWidget *rowsContainer(const QString &sectionID) const { return m_containers.value(sectionID); }
    bool showsNoMatch() const;
    // The height the rail's rows take as they are now drawn (sections part
    // way open count with their current height); the host frames the rail
    // to it, so the rail is never taller than its rows.
    int naturalHeight() const;

    void setSelectedID(const std::optional<QString> &id);

signals:
    void naturalHeightChanged(int height);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void reportHeight();
    void rebuild();
    void sync();
    QString structureKey() const;
    void addSection(const QString &id, const QString &title, const QList<ProductItem> &items);
    void applyFraction(const QString &id, double fraction);
    void focusEntry();

    HubStoreRailModel *m_model;
    RowBuilder m_rowBuilder;
    HubSearchField *m_search;
    HubWord *m_noMatch;
    QWidget *m_tagBox;
    QWidget *m_searchBox;
    QWidget *m_body;
    QVBoxLayout *m_bodyLayout;
    QString m_structure;
    bool m_wasSearching = false;
    int m_reportedHeight = -1;
    QHash<QString, QPointer<HubStoreCategoryHeader>> m_headers;
    QHash<QString, QPointer<QWidget>> m_containers;
    QHash<QString, QPointer<QWidget>> m_rows;
    QHash<QString, int> m_rowCounts;
    QHash<QString, KimbetTween *> m_fractions;
};
