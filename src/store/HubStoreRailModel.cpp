/*
 * Holds the rules of the store's category rail apart from any view: the screen hands in groups,
 * packs, the selected product, the search text and the two text sources, and each setter emits
 * changed so the view reads the derived lists again. Filtered lists, open state and the focus
 * order are computed afresh on each call from that state. Open state comes from a map remembered
 * in the user defaults, read once at construction and written again on every toggle. A section
 * with no remembered entry is open only when it holds the selected product, and while a search is
 * active every section counts as open.
 */
#include "store/HubStoreRailModel.h"

#include <QVariantMap>

#include "platform/UserDefaults.h"
#include "samples/data/HubCatalogChips.h"

QHash<QString, bool> HubStoreRailMemory::open()
{
    const QVariant stored = platform::UserDefaults::value(QString::fromLatin1(defaultsKey));
    // Anything other than a map, or any single entry that is not a bool, drops the whole map, so
    // damaged data falls back to the default open rules instead of a partial map.
    if (stored.typeId() != QMetaType::QVariantMap)
        return {};
    QHash<QString, bool> map;
    const QVariantMap values = stored.toMap();
    for (auto it = values.begin(); it != values.end(); ++it) {
        if (it.value().typeId() != QMetaType::Bool)
            return {};
        map.insert(it.key(), it.value().toBool());
    }
    return map;
}

void HubStoreRailMemory::store(const QHash<QString, bool> &map)
{
    QVariantMap values;
    for (auto it = map.begin(); it != map.end(); ++it)
        values.insert(it.key(), it.value());
    platform::UserDefaults::setValue(QString::fromLatin1(defaultsKey), values);
}

// The open map is read only here, so later writes to the defaults from elsewhere are not seen by
// this model.
HubStoreRailModel::HubStoreRailModel(QObject *parent)
    : QObject(parent)
    , m_shortName(&HubStoreRailModel::fallbackShortName)
    , m_caption(&HubCatalogChips::line)
    , m_openMap(HubStoreRailMemory::open())
{
}

void HubStoreRailModel::setGroups(const QList<HubStoreRailGroup> &groups)
{
    m_groups = groups;
    emit changed();
}

void HubStoreRailModel::setPacks(const QList<ProductItem> &packs)
{
    m_packs = packs;
    emit changed();
}

void HubStoreRailModel::setSelectedID(const std::optional<QString> &id)
{
    // This setter and those for search, search focus and focus skip equal values, so no needless
    // changed is emitted; setGroups and setPacks always emit.
    if (id == m_selectedID)
        return;
    m_selectedID = id;
    emit changed();
}

void HubStoreRailModel::setTexts(Text shortName, Text caption)
{
    // An empty function keeps the current source, so a caller may replace just one text; changed
    // is emitted even when neither was replaced.
    if (shortName)
        m_shortName = std::move(shortName);
    if (caption)
        m_caption = std::move(caption);
    emit changed();
}

void HubStoreRailModel::setSearch(const QString &search)
{
    if (search == m_search)
        return;
    m_search = search;
    emit changed();
}

void HubStoreRailModel::setSearchFocused(bool focused)
{
    if (focused == m_searchFocused)
        return;
    m_searchFocused = focused;
    emit changed();
}

void HubStoreRailModel::setFocus(const std::optional<Focus> &focus)
{
    if (focus == m_focus)
        return;
    m_focus = focus;
    emit changed();
}

QString HubStoreRailModel::folded(const QString &text)
{
    // Example: "Café" decomposes to "Cafe" plus a combining acute, the mark is dropped and case
    // folding gives "cafe", so the query "CAFE" finds it.
    const QString decomposed = text.normalized(QString::NormalizationForm_D);
    QString out;
    out.reserve(decomposed.size());
    for (const QChar c : decomposed) {
        const QChar::Category category = c.category();
        if (category == QChar::Mark_NonSpacing || category == QChar::Mark_SpacingCombining
            || category == QChar::Mark_Enclosing)
            continue;
        out.append(c);
    }
    return out.toCaseFolded();
}

QString HubStoreRailModel::fallbackShortName(const Product &product)
{
    QString name = product.name.trimmed();
    // Only the first word is compared: "Kimbet MORVANE" gives "MORVANE", "Kimbetx Foo" gives
    // "KIMBETX FOO", and a lone "Kimbet" has no blank and stays "KIMBET".
    const qsizetype blank = name.indexOf(QLatin1Char(' '));
    if (blank > 0 && name.left(blank).compare(QLatin1String("Kimbet"), Qt::CaseInsensitive) == 0)
        name = name.mid(blank + 1);
    return name.toUpper();
}

QString HubStoreRailModel::query() const
{
    qsizetype begin = 0;
    qsizetype end = m_search.size();
    // Only spaces and tabs are stripped, unlike trimmed(): "  bass\t" gives "bass", but a newline
    // stays part of the query.
    auto blank = [](QChar c) { return c == QLatin1Char(' ') || c == QLatin1Char('\t'); };
    while (begin < end && blank(m_search.at(begin)))
        ++begin;
    while (end > begin && blank(m_search.at(end - 1)))
        --end;
    return m_search.mid(begin, end - begin);
}

bool HubStoreRailModel::searchActive() const
{
    return !query().isEmpty();
}

bool HubStoreRailModel::matches(const Product &product) const
{
    const QString q = query();
    if (q.isEmpty())
        return true;
    const QString needle = folded(q);
    // A product matches when the folded query is a substring of either its folded short name or
    // its folded caption.
    return folded(m_shortName(product)).contains(needle) || folded(m_caption(product)).contains(needle);
}

QList<HubStoreRailGroup> HubStoreRailModel::filteredGroups() const
{
    QList<HubStoreRailGroup> result;
    for (const HubStoreRailGroup &group : m_groups) {
        // Each group is rebuilt with only its matching items; a group left empty is dropped, even
        // with no search, since an empty query matches every item.
        HubStoreRailGroup kept{group.id, group.title, {}};
        for (const ProductItem &item : group.items)
            if (matches(item.product))
                kept.items.append(item);
        if (!kept.items.isEmpty())
            result.append(kept);
    }
    return result;
}

QList<ProductItem> HubStoreRailModel::filteredPacks() const
{
    QList<ProductItem> result;
    for (const ProductItem &item : m_packs)
        if (matches(item.product))
            result.append(item);
    return result;
}

int HubStoreRailModel::pluginCount() const
{
    int n = 0;
    for (const HubStoreRailGroup &group : m_groups)
        n += int(group.items.size());
    return n;
}

bool HubStoreRailModel::noMatch() const
{
    return searchActive() && filteredGroups().isEmpty() && filteredPacks().isEmpty();
}

std::optional<QString> HubStoreRailModel::selectedCategory() const
{
    if (!m_selectedID)
        return std::nullopt;
    // Packs are looked at before groups, so an id present in both resolves to the packs section.
    for (const ProductItem &item : m_packs)
        if (item.id() == *m_selectedID)
            return QString::fromLatin1(packsSectionID);
    for (const HubStoreRailGroup &group : m_groups)
        for (const ProductItem &item : group.items)
            if (item.id() == *m_selectedID)
                return group.id;
    return std::nullopt;
}

bool HubStoreRailModel::isOpen(const QString &id) const
{
    // The search override comes first, then a remembered entry, and only then the selected
    // product's category.
    if (searchActive())
        return true;
    if (const auto it = m_openMap.constFind(id); it != m_openMap.constEnd())
        return *it;
    return selectedCategory() == id;
}

QList<HubStoreRailModel::Focus> HubStoreRailModel::focusOrder() const
{
    QList<Focus> order;
    const bool searching = searchActive();
    for (const HubStoreRailGroup &group : filteredGroups()) {
        // Untitled groups put their rows straight into the order with no header, so they cannot be
        // folded away.
        if (group.title) {
            order.append(Focus::header(group.id));
            if (searching || isOpen(group.id))
                for (const ProductItem &item : group.items)
                    order.append(Focus::row(item.id()));
        } else {
            for (const ProductItem &item : group.items)
                order.append(Focus::row(item.id()));
        }
    }
    const QList<ProductItem> packs = filteredPacks();
    // The packs header appears only when at least one pack survives the filter.
    if (!packs.isEmpty()) {
        const QString packsID = QString::fromLatin1(packsSectionID);
        order.append(Focus::header(packsID));
        if (isOpen(packsID))
            for (const ProductItem &item : packs)
                order.append(Focus::row(item.id()));
    }
    return order;
}

void HubStoreRailModel::toggle(const QString &id)
{
    // The flipped value is the effective state, search override and selection default included, so
    // toggling during a search records the section as closed.
    QHash<QString, bool> copy = m_openMap;
    const bool open = !isOpen(id);
    copy.insert(id, open);
    m_openMap = copy;
    HubStoreRailMemory::store(copy);
    emit toggled(id, open);
    emit changed();
}

void HubStoreRailModel::setOpen(const QString &id, bool open)
{
    // While searching every section already shows open, so only a request to close acts; it is
    // remembered for after the search ends.
    if (searchActive()) {
        if (!open)
            toggle(id);
        return;
    }
    const auto it = m_openMap.constFind(id);
    // Outside a search this is the same state isOpen would report.
    const bool current = it != m_openMap.constEnd() ? *it : selectedCategory() == id;
    if (current == open)
        return;
    toggle(id);
}

HubStoreRailModel::KeyResult HubStoreRailModel::move(int step)
{
    const QList<Focus> order = focusOrder();
    if (order.isEmpty())
        return KeyResult::ignored;
    // A focus that is unset or was filtered out of the order gives -1: a step of zero or less then
    // lands on the last entry, a forward step on the first.
    const qsizetype index = m_focus ? order.indexOf(*m_focus) : -1;
    Focus target;
    if (index < 0) {
        target = step <= 0 ? order.last() : order.first();
    } else if (step < 0 && index == 0) {
        setFocus(std::nullopt);
        setSearchFocused(true);
        emit searchFocusRequested();
        return KeyResult::handled;
    } else {
        // Steps past either end stop there: with 5 entries, index 3 and step +4, the target is
        // index 4.
        target = order.at(std::clamp<qsizetype>(index + step, 0, order.size() - 1));
    }
    setFocus(target);
    // Only rows call the select callback; landing on a header moves focus alone.
    if (target.kind == Focus::Kind::row && m_select)
        m_select(target.id);
    return KeyResult::handled;
}
