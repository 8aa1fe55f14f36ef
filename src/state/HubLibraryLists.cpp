/*
 * Builds the library and store product lists from the view model's catalogue, plus the shelf
 * beside the stage. Every list starts from visible(), which drops parked rows, hidden rows and one
 * fixed id. The library keeps only held products (backend-owned or free) and lists its plugins
 * newest first. The store groups its plugins into category rails sorted by name. subjects()
 * concatenates plugins then packs for the current page, and selected() picks the stored selection
 * from that list or falls back to its first entry.
 */
#include "state/HubLibraryLists.h"

#include <algorithm>


#include "state/HubViewModel.h"
#include "state/HubProductStatus.h"
#include "store/HubSceneArt.h"
#include "store/HubShelfRotation.h"

HubLibraryLists::HubLibraryLists(const HubViewModel &viewModel, bool isStore)
    : m_viewModel(viewModel)
    , m_isStore(isStore)
{
}

bool HubLibraryLists::isFree(const Product &product)
{
    // An explicit catalogue flag wins; the fixed id list decides only when the flag is absent, and
    // it is checked with the id in lower case.
    if (product.freeProductFlag)
        return *product.freeProductFlag;
    return Product::freeProductIDs().contains(product.id.toLower());
}

bool HubLibraryLists::isHeld(const Product &product)
{
    return product.isBackendOwned || isFree(product);
}

QList<ProductItem> HubLibraryLists::visibleOf(const QList<ProductItem> &products)
{
    QList<ProductItem> result;
    for (const ProductItem &row : products) {
        // Parked ids are checked in lower case, so "Foo" and "foo" are both dropped.
        if (Product::parkedProductIDs().contains(row.product.id.toLower()))
            continue;
        if (row.product.id == QLatin1String("orsel"))
            continue;
        // Only an explicit false hides a row; an absent flag keeps it.
        if (row.product.visibleFlag == std::optional<bool>(false))
            continue;
        result.append(row);
    }
    return result;
}

QList<ProductItem> HubLibraryLists::visible() const
{
    return visibleOf(m_viewModel.products());
}

QList<ProductItem> HubLibraryLists::libraryPlugins() const
{
    QList<ProductItem> held;
    for (const ProductItem &row : visible())
        if (row.product.category == ProductCategory::plugin && isHeld(row.product))
            held.append(row);
    // Held plugins are ordered newest first, while held packs keep catalogue order.
    return newestFirst(held);
}

QList<ProductItem> HubLibraryLists::libraryPacks() const
{
    QList<ProductItem> held;
    for (const ProductItem &row : visible())
        if (row.product.category != ProductCategory::plugin && isHeld(row.product))
            held.append(row);
    return held;
}

QList<HubLibraryLists::StoreRailGroup> HubLibraryLists::storePluginGroups() const
{
    QList<ProductItem> plugins;
    for (const ProductItem &row : visible())
        if (row.product.category == ProductCategory::plugin)
            plugins.append(row);
    return storeRailGroups(plugins);
}

QList<ProductItem> HubLibraryLists::storePlugins() const
{
    QList<ProductItem> result;
    // The rails are flattened in rail order, so the store's subject order matches what the rails
    // show.
    for (const StoreRailGroup &group : storePluginGroups())
        result.append(group.items);
    return result;
}

QList<ProductItem> HubLibraryLists::storePacks() const
{
    QList<ProductItem> result;
    for (const ProductItem &row : visible())
        if (row.product.category != ProductCategory::plugin)
            result.append(row);
    return result;
}

QList<HubStageSubject> HubLibraryLists::subjects() const
{
    // Plugins come before packs on both pages, so the fallback selection is the first plugin
    // whenever one exists.
    QList<ProductItem> rows = m_isStore ? storePlugins() + storePacks() : libraryPlugins() + libraryPacks();
    QList<HubStageSubject> result;
    for (const ProductItem &row : rows)
        result.append(HubStageSubject::product(row.product.id));
    return result;
}

std::optional<HubStageSubject> HubLibraryLists::selected() const
{
    const auto list = subjects();
    const auto &stored = m_isStore ? m_viewModel.selectedStoreProductID() : m_viewModel.selectedLibraryProductID();
    // A stored id that is no longer listed, for example a product that became hidden, is ignored,
    // and the first subject is used instead.
    if (stored) {
        for (const HubStageSubject &subject : list)
            if (subject.id == *stored)
                return subject;
    }
    if (list.isEmpty())
        return std::nullopt;
    return list.first();
}

std::optional<ProductItem> HubLibraryLists::item(const std::optional<HubStageSubject> &subject) const
{
    if (!subject)
        return std::nullopt;
    for (const ProductItem &row : visible())
        if (row.product.id == subject->id)
            return row;
    return std::nullopt;
}

void HubLibraryLists::select(HubViewModel &viewModel, bool isStore, const HubStageSubject &subject)
{
    if (isStore)
        viewModel.setSelectedStoreProductID(subject.id);
    else
        viewModel.setSelectedLibraryProductID(subject.id);
}

QList<ProductItem> HubLibraryLists::newestFirst(const QList<ProductItem> &items)
{
    QList<ProductItem> sorted = items;
    // Dated products sort newest first, and a dated product precedes an undated one. Two undated
    // products keep their order because the sort is stable.
    std::stable_sort(sorted.begin(), sorted.end(), [](const ProductItem &a, const ProductItem &b) {
        const auto &da = a.product.releasedAt;
        const auto &db = b.product.releasedAt;
        if (da && db)
            return *da > *db;
        return da.has_value() && !db.has_value();
    });
    return sorted;
}

namespace {

// Case-blind, with runs of digits compared by their value ("Delay 9"
// before "Delay 10"), in any locale.
int standardCompare(const QString &a, const QString &b)
{
    qsizetype i = 0, j = 0;
    while (i < a.size() && j < b.size()) {
        if (a.at(i).isDigit() && b.at(j).isDigit()) {
            qsizetype ie = i, je = j;
            while (ie < a.size() && a.at(ie).isDigit())
                ++ie;
            while (je < b.size() && b.at(je).isDigit())
                ++je;
            // Leading zeros are stripped down to one digit, so "007" equals "7". A longer run is
            // then the larger number, so "10" beats "9" on length before any digit is compared.
            QStringView da = QStringView(a).mid(i, ie - i), db = QStringView(b).mid(j, je - j);
            while (da.size() > 1 && da.front() == u'0')
                da = da.mid(1);
            while (db.size() > 1 && db.front() == u'0')
                db = db.mid(1);
            if (da.size() != db.size())
                return da.size() < db.size() ? -1 : 1;
            if (const int c = da.compare(db); c != 0)
                return c < 0 ? -1 : 1;
            i = ie;
            j = je;
            continue;
        }
        // Outside digit runs, characters compare one at a time with case ignored.
        const int c = QStringView(a).mid(i, 1).compare(QStringView(b).mid(j, 1), Qt::CaseInsensitive);
        if (c != 0)
            return c < 0 ? -1 : 1;
        ++i;
        ++j;
    }
    // When one string is a prefix of the other, the longer one sorts after it, so "Delay" comes
    // before "Delay 2".
    if (i < a.size())
        return 1;
    if (j < b.size())
        return -1;
    return 0;
}

void sortByShortName(QList<ProductItem> &items)
{
    std::stable_sort(items.begin(), items.end(), [](const ProductItem &a, const ProductItem &b) {
        return standardCompare(hubShortName(a.product), hubShortName(b.product)) < 0;
    });
}

} // namespace

QList<HubLibraryLists::StoreRailGroup> HubLibraryLists::storeRailGroups(const QList<ProductItem> &items)
{
    if (items.isEmpty())
        return {};
    // If no plugin has a category, a single unlabelled "all" rail holds them all in input order,
    // with no sorting by name.
    const bool anyCategory = std::any_of(items.begin(), items.end(),
                                         [](const ProductItem &row) { return row.product.pluginCategory.has_value(); });
    if (!anyCategory)
        return {StoreRailGroup{QStringLiteral("all"), std::nullopt, items}};

    QList<StoreRailGroup> groups;
    QList<PluginCategory> firsts;
    QList<ProductItem> unfiled;
    for (const ProductItem &row : items) {
        if (!row.product.pluginCategory) {
            unfiled.append(row);
            continue;
        }
        const PluginCategory &category = *row.product.pluginCategory;
        // Rails are keyed by category id; the first row seen for a category supplies the label and
        // position for its whole rail.
        auto it = std::find_if(groups.begin(), groups.end(), [&](const StoreRailGroup &g) { return g.id == category.id; });
        if (it == groups.end()) {
            groups.append(StoreRailGroup{category.id, category.label.toUpper(), {row}});
            firsts.append(category);
        } else {
            it->items.append(row);
        }
    }
    QList<qsizetype> order;
    for (qsizetype i = 0; i < groups.size(); ++i)
        order.append(i);
    // Rails are ordered by position, with ties broken by id. For example, positions 2, 1, 1 with
    // ids b, c, a come out as a, c, b.
    std::stable_sort(order.begin(), order.end(), [&](qsizetype a, qsizetype b) {
        if (firsts[a].position != firsts[b].position)
            return firsts[a].position < firsts[b].position;
        return firsts[a].id < firsts[b].id;
    });
    QList<StoreRailGroup> result;
    for (qsizetype i : order) {
        StoreRailGroup group = groups[i];
        sortByShortName(group.items);
        result.append(group);
    }
    // Uncategorised plugins go last, in an "OTHER" rail sorted by name like the others.
    if (!unfiled.isEmpty()) {
        sortByShortName(unfiled);
        result.append(StoreRailGroup{QStringLiteral("unfiled"), QStringLiteral("OTHER"), unfiled});
    }
    return result;
}

std::optional<QString> HubLibraryLists::sceneProductID(const HubViewModel &viewModel, bool isStore)
{
    const auto chosen = HubLibraryLists(viewModel, isStore).selected();
    // An id comes back only when the current selection has scene art; no other product is tried.
    if (chosen && HubSceneArt::hasScene(chosen->id))
        return chosen->id;
    return std::nullopt;
}

std::optional<HubStageSubject> HubLibraryLists::shelfOffer(const QList<ProductItem> &items,
                                                           const std::optional<QString> &onStage)
{
    QList<ProductItem> candidates;
    // Candidates are products not yet held, excluding the one on stage, which is matched
    // case-blind.
    for (const ProductItem &row : items)
        if (!isHeld(row.product) && !(onStage && row.product.id.compare(*onStage, Qt::CaseInsensitive) == 0))
            candidates.append(row);
    const QList<ProductItem> ordered = HubShelfRotation::order<ProductItem>(
        candidates, [](const ProductItem &row) { return row.product.releasedAt; });
    // One offer is shown: the size-1 window taken from the rotation order.
    const QList<ProductItem> window = HubShelfRotation::window(ordered, 1);
    if (window.isEmpty())
        return std::nullopt;
    return HubStageSubject::product(window.first().product.id);
}

HubLibraryLists::ShelfContent HubLibraryLists::shelfContent(const HubViewModel &viewModel,
                                                            const std::optional<QString> &onStage)
{
    ShelfContent content;
    // A store offer takes precedence; the blog is consulted only when no unheld product is left to
    // offer.
    if (const auto offer = shelfOffer(visibleOf(viewModel.products()), onStage)) {
        content.kind = ShelfContent::Kind::store;
        content.subjects = {*offer};
        return content;
    }
    if (viewModel.blogFeed()) {
        // Posts come from a rotation window of two; with no feed or no posts, the content is
        // returned as default-constructed.
        const QList<HubBlogPost> posts = HubShelfRotation::window(viewModel.blogFeed()->posts(), 2);
        if (!posts.isEmpty()) {
            content.kind = ShelfContent::Kind::blog;
            content.posts = posts;
        }
    }
    return content;
}
