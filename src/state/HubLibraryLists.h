#pragma once

#include <optional>

#include <QList>
#include <QString>

#include "core/ProductItem.h"
#include "store/HubBlogFeed.h"
#include "store/HubStoreRailModel.h"

class HubViewModel;

// What the stage shows: a catalogue product, by id.
struct HubStageSubject
{
    QString id;
    static HubStageSubject product(const QString &id) { return {id}; }
    bool operator==(const HubStageSubject &) const = default;
};

// The lists the LIBRARY and STORE screens draw from the catalogue, computed
// afresh on every call.
class HubLibraryLists final
{
public:
    using StoreRailGroup = HubStoreRailGroup;

    struct ShelfContent
    {
        enum class Kind { none, store, blog };
        Kind kind = Kind::none;
        QList<HubStageSubject> subjects;
        QList<HubBlogPost> posts;
    };

    HubLibraryLists(const HubViewModel &viewModel, bool isStore);

    static bool isFree(const Product &product);
    static bool isHeld(const Product &product);
    static QList<ProductItem> visibleOf(const QList<ProductItem> &products);

    QList<ProductItem> visible() const;
    QList<ProductItem> libraryPlugins() const;
    QList<ProductItem> libraryPacks() const;
    QList<StoreRailGroup> storePluginGroups() const;
    QList<ProductItem> storePlugins() const;
    QList<ProductItem> storePacks() const;
    QList<HubStageSubject> subjects() const;
    std::optional<HubStageSubject> selected() const;
    std::optional<ProductItem> item(const std::optional<HubStageSubject> &subject) const;

    static void select(HubViewModel &viewModel, bool isStore, const HubStageSubject &subject);
    static QList<ProductItem> newestFirst(const QList<ProductItem> &items);
    static QList<StoreRailGroup> storeRailGroups(const QList<ProductItem> &items);
    static std::optional<QString> sceneProductID(const HubViewModel &viewModel, bool isStore);

    // The offer leaves out the product already on the asking screen's stage
    // (`onStage`): a tile that opens what is shown above it offers nothing.
    static std::optional<HubStageSubject> shelfOffer(const QList<ProductItem> &items,
                                                     const std::optional<QString> &onStage = std::nullopt);
    static ShelfContent shelfContent(const HubViewModel &viewModel, const std::optional<QString> &onStage = std::nullopt);

private:
    const HubViewModel &m_viewModel;
    bool m_isStore;
};
