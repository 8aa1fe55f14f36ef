#pragma once

#include <functional>
#include <optional>

#include <QHash>
#include <QList>
#include <QObject>
#include <QString>

#include "core/ProductItem.h"

// One plug-in category of the store rail as the store screen hands it over:
// its id, its title (none: rows shown without a header) and its products.
struct HubStoreRailGroup
{
    QString id;
    std::optional<QString> title;
    QList<ProductItem> items;
    bool operator==(const HubStoreRailGroup &) const = default;
};

// Remembered open state of the rail's sections, kept in the user defaults.
class HubStoreRailMemory final
{
public:
    HubStoreRailMemory() = delete;
    static constexpr const char *defaultsKey = "com.kimbet.hub.storeRail.categoryOpen";
    // Empty when nothing is stored or it is not a map of booleans.
    static QHash<QString, bool> open();
    static void store(const QHash<QString, bool> &map);
};

// The rules of the store's category rail, without any window: filtering by
// the search, the selected category, which sections are open, the keyboard
// focus order and its movement, folding with the remembered map.
class HubStoreRailModel final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(HubStoreRailModel)

public:
    static constexpr const char *packsSectionID = "sample-packs";

    struct Focus
    {
        enum class Kind { header, row };
        Kind kind = Kind::header;
        QString id;
        static Focus header(const QString &id) { return {Kind::header, id}; }
        static Focus row(const QString &id) { return {Kind::row, id}; }
        bool operator==(const Focus &) const = default;
    };

    enum class KeyResult { handled, ignored };

    // The texts a product is searched by: its short display name and its
    // one-line catalogue caption.
    using Text = std::function<QString(const Product &)>;

    explicit HubStoreRailModel(QObject *parent = nullptr);

    void setGroups(const QList<HubStoreRailGroup> &groups);
    void setPacks(const QList<ProductItem> &packs);
    void setSelectedID(const std::optional<QString> &id);
    void setTexts(Text shortName, Text caption);
    // Called with a product id when keyboard focus lands on its row.
    void setSelect(std::function<void(const QString &)> select) { m_select = std::move(select); }

    const QList<HubStoreRailGroup> &groups() const { return m_groups; }
    const QList<ProductItem> &packs() const { return m_packs; }
    std::optional<QString> selectedID() const { return m_selectedID; }

    QString search() const { return m_search; }
    void setSearch(const QString &search);
    bool searchFocused() const { return m_searchFocused; }
    void setSearchFocused(bool focused);
    std::optional<Focus> focus() const { return m_focus; }
    void setFocus(const std::optional<Focus> &focus);
    QHash<QString, bool> openMap() const { return m_openMap; }

    QString query() const;
    bool searchActive() const;
    bool matches(const Product &product) const;
    QList<HubStoreRailGroup> filteredGroups() const;
    QList<ProductItem> filteredPacks() const;
    // Products in all given groups before filtering (packs not counted).
    int pluginCount() const;
    bool noMatch() const;

    std::optional<QString> selectedCategory() const;
    bool isOpen(const QString &id) const;
    double fraction(const QString &id) const { return isOpen(id) ? 1.0 : 0.0; }
    QList<Focus> focusOrder() const;

    void toggle(const QString &id);
    void setOpen(const QString &id, bool open);
    KeyResult move(int step);

    // Case- and accent-blind form of a text: NFD, marks dropped, case-folded.
    static QString folded(const QString &text);
    // "Kimbet MORVANE" -> "MORVANE": the name without its leading maker word.
    static QString fallbackShortName(const Product &product);

signals:
    // Something the view shows changed (filter, open state, focus).
    void changed();
    // A section was folded or unfolded by toggle (the view animates it).
    void toggled(const QString &id, bool open);
    // The keyboard focus goes back to the search field.
    void searchFocusRequested();

private:
    QList<HubStoreRailGroup> m_groups;
    QList<ProductItem> m_packs;
    std::optional<QString> m_selectedID;
    Text m_shortName;
    Text m_caption;
    std::function<void(const QString &)> m_select;
    QHash<QString, bool> m_openMap;
    QString m_search;
    bool m_searchFocused = false;
    std::optional<Focus> m_focus;
};
