/*
 * Builds the sample browser's scrolling pages out of card sections that show either a grid of
 * cards or a notice. HubBrowsePage wires the shared pack directory, the per-pack sample store and
 * the screen state to a scheduled refresh that calls the subclass's rebuild. It also caches
 * per-pack facts and reuses pack cards by id across rebuilds. HubBrowseView lays out a band slot,
 * category cards, all packs and a "new this week" shelf. HubPackBrowser shows the indexed packs
 * filtered by the search query. Each rebuild chooses between a loading notice, cards, or an empty
 * or unavailable notice, from whether the directory has settled.
 */
#include "samples/lists/HubPackBrowser.h"

#include <algorithm>

#include <QTimer>
#include <QVBoxLayout>

#include "state/HubViewModel.h"
#include "core/Clock.h"
#include "samples/data/HubPackDirectory.h"
#include "samples/data/HubPackSamples.h"
#include "samples/lists/HubBrowseCards.h"
#include "samples/lists/HubBrowseMenu.h"
#include "samples/lists/HubBrowseShelf.h"
#include "samples/lists/HubHeaderCollapse.h"
#include "samples/lists/SamplesScreenState.h"
#include "ui/HubPageWell.h"
#include "ui/HubWords.h"

namespace {

// Detail under the categories' unavailable notice; the packs sections use a shorter detail.
QString categoriesDetailUnavailable()
{
    return QStringLiteral("THE CATALOGUE COULD NOT BE REACHED. THE LAST LIST IN HAND IS STILL SHOWN.");
}

void addGap(QVBoxLayout *column, int points)
{
    column->addSpacing(points);
}

} // namespace

// ---- HubCardSection ----

HubCardSection::HubCardSection(QWidget *parent)
    : QWidget(parent)
    , m_notice(new HubEmptyWord(QString(), std::nullopt, this))
    , m_grid(new QWidget(this))
{
    // The notice and the grid share one column, and only one of them is shown at a time.
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(m_notice);
    column->addWidget(m_grid);
    // Constructing the grid layout with m_grid as parent installs it as m_grid's layout.
    new HubCardGridLayout(m_grid);
    // Height-for-width lets the grid's height follow its width as the cards wrap.
    QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    m_grid->setSizePolicy(policy);
    m_notice->hide();
}

// Clearing the cards first leaves the grid empty behind the notice; showCards with an empty list
// does not change visibility, so the swap happens here.
void HubCardSection::showNotice(const QString &title, const QString &detail)
{
    showCards({});
    m_notice->setWords(title, detail);
    m_notice->show();
    m_grid->hide();
}

// takeAt frees only layout items, not the card widgets; the callers keep those cards in their own
// maps and delete the stale ones.
void HubCardSection::showCards(const QList<QWidget *> &cards)
{
    QLayout *grid = m_grid->layout();
    while (QLayoutItem *item = grid->takeAt(0))
        delete item;
    for (QWidget *card : cards) {
        if (card->parentWidget() != m_grid)
            card->setParent(m_grid);
        grid->addWidget(card);
        card->show();
    }
    // Kept so the card view accessors return exactly what was last shown.
    m_cards = cards;
    // An empty list leaves the notice and grid as they were, which is what lets showNotice call
    // this.
    if (!cards.isEmpty()) {
        m_notice->hide();
        m_grid->show();
    }
    // The grid's size changes with its card count, so the layout and the parent's geometry are
    // told again.
    grid->invalidate();
    m_grid->updateGeometry();
}

// Returns null while the notice is hidden.
HubEmptyWord *HubCardSection::notice() const
{
    return m_notice->isHidden() ? nullptr : m_notice;
}

// ---- HubBrowsePage ----

HubBrowsePage::HubBrowsePage(SamplesScreenState *state, QWidget *parent)
    : QWidget(parent)
    , m_state(state)
    , m_column(new QVBoxLayout(this))
{
    m_column->setContentsMargins(0, 0, 0, 0);
    m_column->setSpacing(0);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);

    auto &directory = HubPackDirectory::shared();
    connect(&directory, &HubPackDirectory::stateChanged, this, &HubBrowsePage::scheduleRefresh);
    connect(&directory, &HubPackDirectory::packsChanged, this, &HubBrowsePage::scheduleRefresh);
    auto &samples = HubPackSamples::shared();
    // A change in sample states or rows can change any pack's counts, so the whole facts cache is
    // dropped before the rebuild.
    connect(&samples, &HubPackSamples::statesByPackChanged, this, [this] {
        m_facts.clear();
        scheduleRefresh();
    });
    connect(&samples, &HubPackSamples::rowsByPackChanged, this, [this] {
        m_facts.clear();
        scheduleRefresh();
    });
    if (state) {
        connect(state, &SamplesScreenState::derivedChanged, this, &HubBrowsePage::scheduleRefresh);
        connect(state, &SamplesScreenState::queryChanged, this, &HubBrowsePage::scheduleRefresh);
        if (HubViewModel *vm = state->viewModel())
            connect(vm, &HubViewModel::productsChanged, this, &HubBrowsePage::scheduleRefresh);
    }
}

// Settled unless the directory is loading with no packs in hand.
bool HubBrowsePage::directorySettled()
{
    const auto &directory = HubPackDirectory::shared();
    return directory.state().kind != HubLoadState::Kind::loading || !directory.packs().isEmpty();
}

bool HubBrowsePage::directoryUnavailable()
{
    return HubPackDirectory::shared().state().kind == HubLoadState::Kind::unavailable;
}

void HubBrowsePage::scheduleRefresh()
{
    m_refreshTurn.request(this, [this] { refresh(); });
}

void HubBrowsePage::refresh()
{
    m_refreshTurn.cancel();
    rebuild();
}

void HubBrowsePage::finishColumn()
{
    m_column->addSpacing(24);
    m_column->addStretch(1);
}

// A set m_onOpenPack handler takes the place of the screen state's openPack.
void HubBrowsePage::openPack(const QString &packID)
{
    if (m_onOpenPack) {
        m_onOpenPack(packID);
        return;
    }
    if (m_state)
        m_state->openPack(packID);
}

// Facts are cached under the lower-cased id until the sample store next changes.
HubBrowsePage::PackFacts HubBrowsePage::packFacts(const SamplePackIndex &pack)
{
    const QString key = pack.id.toLower();
    if (const auto found = m_facts.constFind(key); found != m_facts.constEnd())
        return *found;
    const HubPackSamples &samples = HubPackSamples::shared();
    const QList<SampleRow> rows = samples.deliverableRows(pack.id);
    PackFacts facts;
    // A pack whose list has come is counted, none of its rows playable
    // included; one whose list failed with nothing held has no count.
    const HubLoadState::Kind kind = samples.state(pack.id).kind;
    facts.loading = kind == HubLoadState::Kind::loading;
    if (!rows.isEmpty() || kind == HubLoadState::Kind::loaded)
        facts.sounds = int(rows.size());
    facts.categories = int(HubPackShelfCategories::of(rows, {}).size());
    m_facts.insert(key, facts);
    return facts;
}

// Cards in kept are reused by id and updated in place; whatever remains in kept afterwards is
// deleted, so passing an empty list clears every card in that map.
QList<QWidget *> HubBrowsePage::packGrid(const QList<SamplePackIndex> &packs,
                                         QHash<QString, HubBrowsePackCard *> &kept)
{
    QHash<QString, HubBrowsePackCard *> next;
    QList<QWidget *> out;
    for (const SamplePackIndex &pack : packs) {
        // A pack id repeated in the list gets only its first card.
        if (next.contains(pack.id))
            continue;
        const auto [sounds, categories, loading] = packFacts(pack);
        HubBrowsePackCard *card = kept.take(pack.id);
        if (card) {
            card->setFields(packName(pack), sounds, categories, pack.coverURL, loading);
        } else {
            const QString id = pack.id;
            // The constructor takes no loading flag, so setFields follows to pass it.
            card = new HubBrowsePackCard(packName(pack), sounds, categories, pack.coverURL,
                                         [this, id] { openPack(id); });
            card->setFields(packName(pack), sounds, categories, pack.coverURL, loading);
        }
        next.insert(pack.id, card);
        out.append(card);
    }
    for (HubBrowsePackCard *stale : std::as_const(kept)) {
        stale->hide();
        stale->deleteLater();
    }
    kept = next;
    return out;
}

// ---- HubBrowseView ----

HubBrowseView::HubBrowseView(SamplesScreenState *state, QWidget *parent)
    : HubBrowsePage(state, parent)
    , m_bandSlot(new QWidget)
    , m_categoriesTag(new HubSectionTag(QStringLiteral("CATEGORIES")))
    , m_categories(new HubCardSection)
    , m_packsTag(new HubSectionTag(QStringLiteral("ALL PACKS")))
    , m_packs(new HubCardSection)
    , m_shelf(new QWidget)
    , m_shelfTag(new HubSectionTag(QStringLiteral("NEW THIS WEEK")))
    , m_shelfGrid(new HubCardSection)
{
    // The band slot holds at most one widget, set through setBand.
    auto *band = new QVBoxLayout(m_bandSlot);
    band->setContentsMargins(0, 0, 0, 0);
    band->setSpacing(0);

    // Order down the column: band, categories, a hairline, then all packs; the shelf and the
    // closing stretch follow.
    QVBoxLayout *c = column();
    c->addWidget(m_bandSlot);
    c->addWidget(m_categoriesTag);
    addGap(c, 12);
    c->addWidget(m_categories);
    addGap(c, 36);
    c->addWidget(new HubHairline(1.0));
    addGap(c, 20);
    c->addWidget(m_packsTag);
    addGap(c, 12);
    c->addWidget(m_packs);

    auto *shelf = new QVBoxLayout(m_shelf);
    shelf->setContentsMargins(0, 0, 0, 0);
    shelf->setSpacing(0);
    addGap(shelf, 36);
    shelf->addWidget(new HubHairline(1.0));
    addGap(shelf, 20);
    shelf->addWidget(m_shelfTag);
    addGap(shelf, 12);
    shelf->addWidget(m_shelfGrid);
    c->addWidget(m_shelf);
    // The shelf stays hidden until a rebuild finds packs new this week.
    m_shelf->hide();
    finishColumn();
    refresh();
}

// Any earlier band is hidden and deleted later; a null band just empties the slot.
void HubBrowseView::setBand(QWidget *band)
{
    QLayout *slot = m_bandSlot->layout();
    while (QLayoutItem *item = slot->takeAt(0)) {
        if (QWidget *old = item->widget()) {
            old->hide();
            old->deleteLater();
        }
        delete item;
    }
    if (band)
        slot->addWidget(band);
}

// With no counted sounds while any shown pack has no state yet or is loading, every category
// appears as a loading card with count 0 and no share.
QList<HubBrowseView::CategoryCard> HubBrowseView::categoryCards(const HubBrowseCounts &counts,
                                                                const QList<SamplePackIndex> &shownPacks)
{
    QList<CategoryCard> out;
    if (counts.total == 0) {
        const auto &samples = HubPackSamples::shared();
        const bool waiting = std::any_of(shownPacks.begin(), shownPacks.end(), [&](const SamplePackIndex &pack) {
            const QString key = pack.id.toLower();
            return !samples.statesByPack().contains(key) || samples.state(pack.id).kind == HubLoadState::Kind::loading;
        });
        if (waiting) {
            for (HubBrowseCategory category : allHubBrowseCategories())
                out.append({category, rawValue(category).toUpper(), 0, std::nullopt, true});
            return out;
        }
    }
    const QList<HubBrowseCounts::Card> cards = counts.cards();
    // Shares are relative to the largest count: 30, 15 and 0 give 1.0, 0.5 and 0.0, and when every
    // count is 0 no share is set.
    int largest = 0;
    for (const HubBrowseCounts::Card &card : cards)
        largest = std::max(largest, card.count);
    for (const HubBrowseCounts::Card &card : cards) {
        std::optional<double> share;
        if (largest >= 1)
            share = double(card.count) / largest;
        out.append({card.category, rawValue(card.category).toUpper(), card.count, share, false});
    }
    return out;
}

// The tag is swapped only when its trailing text differs; callers must keep the returned pointer,
// since the old tag is deleted later.
HubSectionTag *HubBrowseView::replaceTag(HubSectionTag *old, const QString &title,
                                         const std::optional<QString> &trailing)
{
    if (old->trailing() == trailing)
        return old;
    auto *tag = new HubSectionTag(title, trailing);
    QLayout *owner = old->parentWidget()->layout();
    // replaceWidget hands back the old layout item, which is freed here.
    delete owner->replaceWidget(old, tag);
    old->hide();
    old->deleteLater();
    return tag;
}

void HubBrowseView::rebuild()
{
    // Without a screen state there is nothing to read, and the page keeps what it shows.
    if (!m_state)
        return;
    const bool settled = directorySettled();
    const bool unavailable = directoryUnavailable();
    const HubBrowseCounts counts = m_state->browseCounts();
    const QList<SamplesPackEntry> indexed = m_state->indexedPacks();

    // The trailing counts appear only once the directory has settled.
    m_categoriesTag = replaceTag(m_categoriesTag, QStringLiteral("CATEGORIES"),
                                 settled ? std::optional(QString::number(counts.cards().size())) : std::nullopt);
    const QList<CategoryCard> cards = categoryCards(counts, m_state->shownPacks());
    // With no category cards at all, every kept category card is deleted and a notice says whether
    // the catalogue was unreachable or has nothing yet.
    if (cards.isEmpty()) {
        for (HubBrowseCategoryCard *stale : std::as_const(m_categoryCards)) {
            stale->hide();
            stale->deleteLater();
        }
        m_categoryCards.clear();
        if (unavailable)
            m_categories->showNotice(QStringLiteral("CATALOGUE NOT AVAILABLE"), categoriesDetailUnavailable());
        else
            m_categories->showNotice(QStringLiteral("NO SOUNDS YET"),
                                     QStringLiteral("A PACK'S SOUNDS APPEAR HERE ONCE THE CATALOGUE ANSWERS FOR IT."));
    } else {
        QHash<HubBrowseCategory, HubBrowseCategoryCard *> next;
        QList<QWidget *> views;
        for (const CategoryCard &card : cards) {
            // Category cards are reused per category, like pack cards per id, and those not shown
            // this time are deleted.
            HubBrowseCategoryCard *view = m_categoryCards.take(card.category);
            if (view) {
                view->setFields(card.word, card.count, card.share, card.isLoading);
            } else {
                const HubBrowseCategory category = card.category;
                view = new HubBrowseCategoryCard(card.word, card.count, card.share, card.isLoading,
                                                 [this, category] { openCategory(category); });
            }
            next.insert(card.category, view);
            views.append(view);
        }
        for (HubBrowseCategoryCard *stale : std::as_const(m_categoryCards)) {
            stale->hide();
            stale->deleteLater();
        }
        m_categoryCards = next;
        m_categories->showCards(views);
    }

    m_packsTag = replaceTag(m_packsTag, QStringLiteral("ALL PACKS"),
                            settled ? std::optional(QString::number(indexed.size())) : std::nullopt);
    QList<SamplePackIndex> packs;
    for (const SamplesPackEntry &entry : indexed)
        packs.append(entry.index);
    // Until the directory settles, all pack cards are dropped and a loading notice is shown
    // instead.
    if (!settled) {
        packGrid({}, m_packCards);
        m_packs->showNotice(QStringLiteral("LOADING"), QStringLiteral("READING THE CATALOGUE."));
    } else if (!packs.isEmpty()) {
        m_packs->showCards(packGrid(packs, m_packCards));
    } else {
        packGrid({}, m_packCards);
        if (unavailable)
            m_packs->showNotice(QStringLiteral("CATALOGUE NOT AVAILABLE"),
                                QStringLiteral("THE CATALOGUE COULD NOT BE REACHED."));
        else
            m_packs->showNotice(QStringLiteral("NO PACKS YET"),
                                QStringLiteral("PACKS YOU OWN AND PACKS IN THE STORE BOTH APPEAR HERE."));
    }

    // The view model's clock decides "this week" when there is one; otherwise the system time
    // does.
    QDateTime now = QDateTime::currentDateTime();
    if (HubViewModel *vm = m_state->viewModel())
        now = vm->clock().now();
    const QList<SamplePackIndex> shelf = HubBrowseShelf::newThisWeek(packs, now);
    // An empty shelf drops its cards and hides; its tag is left as it was.
    if (shelf.isEmpty()) {
        packGrid({}, m_shelfCards);
        m_shelfGrid->showCards({});
        m_shelf->hide();
    } else {
        m_shelfTag = replaceTag(m_shelfTag, QStringLiteral("NEW THIS WEEK"), QString::number(shelf.size()));
        m_shelfGrid->showCards(packGrid(shelf, m_shelfCards));
        m_shelf->show();
    }
    updateGeometry();
}

// Opening a category switches to the sounds tab filtered to it, closes any menu, and sets the
// header collapse fraction back to 0 when it isn't.
void HubBrowseView::openCategory(HubBrowseCategory category)
{
    if (!m_state)
        return;
    m_state->setBrowseKindState(category);
    m_state->setTabState(HubSamplesTab::sounds);
    m_state->setMenu(std::nullopt);
    if (HubHeaderCollapse *collapse = m_state->collapse(); collapse && collapse->fraction() != 0)
        collapse->setFraction(0);
}

std::optional<QString> HubBrowseView::categoriesTrailing() const
{
    return m_categoriesTag->trailing();
}

std::optional<QString> HubBrowseView::packsTrailing() const
{
    return m_packsTag->trailing();
}

// No trailing text while the shelf is hidden.
std::optional<QString> HubBrowseView::shelfTrailing() const
{
    return showsShelf() ? m_shelfTag->trailing() : std::nullopt;
}

// The casts hold because rebuild only ever hands this section category cards or an empty list.
QList<HubBrowseCategoryCard *> HubBrowseView::categoryCardViews() const
{
    QList<HubBrowseCategoryCard *> out;
    for (QWidget *card : m_categories->cards())
        out.append(static_cast<HubBrowseCategoryCard *>(card));
    return out;
}

QList<HubBrowsePackCard *> HubBrowseView::packCardViews() const
{
    QList<HubBrowsePackCard *> out;
    for (QWidget *card : m_packs->cards())
        out.append(static_cast<HubBrowsePackCard *>(card));
    return out;
}

QList<HubBrowsePackCard *> HubBrowseView::shelfCardViews() const
{
    QList<HubBrowsePackCard *> out;
    if (showsShelf())
        for (QWidget *card : m_shelfGrid->cards())
            out.append(static_cast<HubBrowsePackCard *>(card));
    return out;
}

HubEmptyWord *HubBrowseView::categoryNotice() const
{
    return m_categories->notice();
}

HubEmptyWord *HubBrowseView::packNotice() const
{
    return m_packs->notice();
}

bool HubBrowseView::showsShelf() const
{
    return !m_shelf->isHidden();
}

// ---- HubPackBrowser ----

HubPackBrowser::HubPackBrowser(SamplesScreenState *state, QWidget *parent)
    : HubBrowsePage(state, parent)
    , m_section(new HubCardSection)
{
    column()->addWidget(m_section);
    finishColumn();
    refresh();
}

// An empty query returns every pack; otherwise names are matched by locale-lower-cased substring,
// so "drum" matches "Deep Drums".
QList<SamplesPackEntry> HubPackBrowser::matchingPacks(const QList<SamplesPackEntry> &packs, const QString &query,
                                                      const QLocale &locale)
{
    if (query.isEmpty())
        return packs;
    const QString needle = locale.toLower(query);
    QList<SamplesPackEntry> out;
    for (const SamplesPackEntry &entry : packs)
        if (locale.toLower(entry.index.name).contains(needle))
            out.append(entry);
    return out;
}

void HubPackBrowser::rebuild()
{
    if (!m_state)
        return;
    const QList<SamplesPackEntry> indexed = m_state->indexedPacks();
    const QList<SamplesPackEntry> matching = matchingPacks(indexed, m_state->query());
    // A settled directory with no match tells a search miss apart from an empty or unreachable
    // catalogue.
    if (!directorySettled()) {
        packGrid({}, m_cards);
        m_section->showNotice(QStringLiteral("LOADING"), QStringLiteral("READING THE CATALOGUE."));
    } else if (!matching.isEmpty()) {
        QList<SamplePackIndex> packs;
        for (const SamplesPackEntry &entry : matching)
            packs.append(entry.index);
        m_section->showCards(packGrid(packs, m_cards));
    } else {
        packGrid({}, m_cards);
        if (!indexed.isEmpty())
            m_section->showNotice(QStringLiteral("NO PACK MATCHES THIS SEARCH"),
                                  QStringLiteral("CLEAR THE SEARCH TO SEE EVERY PACK."));
        else if (directoryUnavailable())
            m_section->showNotice(QStringLiteral("CATALOGUE NOT AVAILABLE"),
                                  QStringLiteral("THE CATALOGUE COULD NOT BE REACHED."));
        else
            m_section->showNotice(QStringLiteral("NO PACKS YET"),
                                  QStringLiteral("PACKS YOU OWN AND PACKS IN THE STORE BOTH APPEAR HERE."));
    }
    updateGeometry();
}

QList<HubBrowsePackCard *> HubPackBrowser::packCardViews() const
{
    QList<HubBrowsePackCard *> out;
    for (QWidget *card : m_section->cards())
        out.append(static_cast<HubBrowsePackCard *>(card));
    return out;
}

HubEmptyWord *HubPackBrowser::notice() const
{
    return m_section->notice();
}
