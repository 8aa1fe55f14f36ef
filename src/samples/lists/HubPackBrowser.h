#pragma once

#include <functional>
#include <optional>

#include <QHash>
#include <QList>
#include <QLocale>
#include <QPointer>
#include <QWidget>
#include <QString>

#include "core/HubNextTurn.h"
#include "core/SampleRow.h"
#include "core/SamplePackIndex.h"
#include "samples/query/HubBrowseCounts.h"

class HubBrowseCategoryCard;
class HubBrowsePackCard;
class HubEmptyWord;
class HubSectionTag;
class QVBoxLayout;
class SamplesScreenState;
struct SamplesPackEntry;

// A grid of cards or, when there is nothing to show, an empty notice.
class HubCardSection final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(HubCardSection)

public:
    explicit HubCardSection(QWidget *parent = nullptr);

    // The notice in place of the grid.
    void showNotice(const QString &title, const QString &detail);
    // The grid with these cards, in this order (the section takes them).
    void showCards(const QList<QWidget *> &cards);

    // The notice when shown, else null.
    HubEmptyWord *notice() const;
    QList<QWidget *> cards() const { return m_cards; }

private:
    HubEmptyWord *m_notice;
    QWidget *m_grid;
    QList<QWidget *> m_cards;
};

// What the two browse pages share: a column over the sample stores and the
// screen's state, redrawn once per turn of the event loop after any of them
// changes. The screen places it in its scrolling tab body, which carries the
// fold's slack.
class HubBrowsePage : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(HubBrowsePage)

public:
    using OnOpenPack = std::function<void(const QString &packID)>;

    HubBrowsePage(SamplesScreenState *state, QWidget *parent);

    // What a pack card does instead of the screen's openPack() (tests).
    void setOnOpenPack(OnOpenPack onOpenPack) { m_onOpenPack = std::move(onOpenPack); }

    // Rebuilds at once (the page also does so by itself after changes).
    void refresh();

    // The directory has answered, or already holds packs.
    static bool directorySettled();
    static bool directoryUnavailable();

    static QString packName(const SamplePackIndex &pack) { return pack.name.toUpper(); }

protected:
    virtual void rebuild() = 0;
    void scheduleRefresh();
    // The grid of cards of these packs, reusing the cards of `kept` by pack id.
    QList<QWidget *> packGrid(const QList<SamplePackIndex> &packs, QHash<QString, HubBrowsePackCard *> &kept);
    void openPack(const QString &packID);
    QVBoxLayout *column() const { return m_column; }
    // Adds the closing 24-point spacer.
    void finishColumn();

    QPointer<SamplesScreenState> m_state;

private:
    QVBoxLayout *m_column;
    // A pack card's counts, kept until a pack's rows or load state change:
    // the PACKS page rebuilds on every keystroke of the search.
    struct PackFacts
    {
        std::optional<int> sounds;
        int categories = 0;
        bool loading = true;
    };
    PackFacts packFacts(const SamplePackIndex &pack);

    OnOpenPack m_onOpenPack;
    HubNextTurn m_refreshTurn;
    QHash<QString, PackFacts> m_facts;
};

// The BROWSE tab: the DAW plug-in band's slot, the category cards, every
// pack and, when three or more came out this week, the NEW THIS WEEK shelf.
class HubBrowseView final : public HubBrowsePage
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(HubBrowseView)

public:
    HubBrowseView(SamplesScreenState *state, QWidget *parent = nullptr);

    // The empty slot at the top for the DAW plug-in band.
    QWidget *bandSlot() const { return m_bandSlot; }
    void setBand(QWidget *band);

    // One category card's fields as the page fills them.
    struct CategoryCard
    {
        HubBrowseCategory category = HubBrowseCategory::drums;
        QString word;
        int count = 0;
        std::optional<double> share;
        bool isLoading = false;
        friend bool operator==(const CategoryCard &, const CategoryCard &) = default;
    };
    // The category section's cards: seven loading placeholders while a shown
    // pack's sample list still loads and nothing is counted, else one per
    // counted category.
    static QList<CategoryCard> categoryCards(const HubBrowseCounts &counts, const QList<SamplePackIndex> &shownPacks);

    // What is on the page now (tests and screenshots).
    std::optional<QString> categoriesTrailing() const;
    std::optional<QString> packsTrailing() const;
    std::optional<QString> shelfTrailing() const;
    QList<HubBrowseCategoryCard *> categoryCardViews() const;
    QList<HubBrowsePackCard *> packCardViews() const;
    QList<HubBrowsePackCard *> shelfCardViews() const;
    HubEmptyWord *categoryNotice() const;
    HubEmptyWord *packNotice() const;
    bool showsShelf() const;

    // Narrows SOUNDS to the category and shows it, opening a folded head.
    void openCategory(HubBrowseCategory category);

protected:
    void rebuild() override;

private:
    HubSectionTag *replaceTag(HubSectionTag *old, const QString &title, const std::optional<QString> &trailing);

    QWidget *m_bandSlot;
    HubSectionTag *m_categoriesTag;
    HubCardSection *m_categories;
    HubSectionTag *m_packsTag;
    HubCardSection *m_packs;
    QWidget *m_shelf;
    HubSectionTag *m_shelfTag;
    HubCardSection *m_shelfGrid;
    QHash<HubBrowseCategory, HubBrowseCategoryCard *> m_categoryCards;
    QHash<QString, HubBrowsePackCard *> m_packCards;
    QHash<QString, HubBrowsePackCard *> m_shelfCards;
};

// The PACKS tab: the grid of the packs whose name holds the search text.
class HubPackBrowser final : public HubBrowsePage
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(HubPackBrowser)

public:
    HubPackBrowser(SamplesScreenState *state, QWidget *parent = nullptr);

    // Every entry when the query is empty; else those whose name contains
    // the query as typed, both folded to lower case in `locale`.
    static QList<SamplesPackEntry> matchingPacks(const QList<SamplesPackEntry> &packs, const QString &query,
                                                 const QLocale &locale = QLocale());

    QList<HubBrowsePackCard *> packCardViews() const;
    HubEmptyWord *notice() const;

protected:
    void rebuild() override;

private:
    HubCardSection *m_section;
    QHash<QString, HubBrowsePackCard *> m_cards;
};
