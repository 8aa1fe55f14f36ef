#pragma once

#include <memory>

#include <QHash>
#include <QList>
#include <QStringList>

#include "core/ProductItem.h"
#include "manage/HubManagePage.h"
#include "manage/HubManageRow.h"

class CancellationToken;
class HubTableHead;
class HubWord;

// The DOWNLOADS page: what the account may download, as PLUGINS, PACKS and
// CONTENT rows with their transfers and actions, under a head of counts,
// and the installer folder at the foot. Owns nothing: it rebuilds from the
// state object's change signals, updating rows in place while the lists
// keep their shape.
class ManageDownloadsScreen final : public HubManagePage
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(ManageDownloadsScreen)

public:
    explicit ManageDownloadsScreen(HubViewModel &viewModel, QWidget *parent = nullptr);
    ~ManageDownloadsScreen() override;

    // The page's lists and counts, from the state object as it is now.
    static bool isListed(const Product &product);
    static QList<ProductItem> items(const HubViewModel &viewModel);
    static QList<ProductItem> plugins(const HubViewModel &viewModel);
    static QList<ProductItem> packs(const HubViewModel &viewModel);
    static QList<ProductItem> content(const HubViewModel &viewModel);
    struct Counts
    {
        int items = 0;
        // Transfers moving bytes (content banks included), then those paused
        // and those waiting: the words of the rows and of the dock.
        int active = 0;
        int paused = 0;
        int queued = 0;
        int installed = 0;
        int ready = 0;
        bool operator==(const Counts &) const = default;
    };
    static Counts counts(const HubViewModel &viewModel);

    // One row's texts and actions; the actions call into `viewModel`.
    static HubManageRow::Fields pluginFields(const ProductItem &item, const HubViewModel &viewModel);
    static QList<HubManageRow::Action> pluginActions(const ProductItem &item, HubViewModel &viewModel);
    static HubManageRow::Fields packFields(const ProductItem &item, const HubViewModel &viewModel);
    static QList<HubManageRow::Action> packActions(const ProductItem &item, HubViewModel &viewModel);
    static HubManageRow::Fields contentFields(const ProductItem &item, const HubViewModel &viewModel);
    static QList<HubManageRow::Action> contentActions(const ProductItem &item, HubViewModel &viewModel);
    // A pack can be fetched with an endpoint (its own or the pack
    // directory's) or a download address.
    static bool canDownloadPack(const Product &product, const HubViewModel &viewModel);

    // Reading the page as drawn (tests and screenshots).
    HubTableHead *tableHead() const { return m_tableHead; }
    // Rows by section ("PLUGINS", "PACKS", "CONTENT") and product id.
    HubManageRow *row(const QString &section, const QString &productId) const;
    QStringList rowNames(const QString &section) const;
    QStringList sectionTitles() const;
    QString emptyText() const;
    QString folderText() const;
    QAbstractButton *folderLink() const { return m_folderLink; }
    QString headStatus() const { return m_status; }

    void rebuildNow() override;

protected:
    void showEvent(QShowEvent *event) override;

private:
    void rebuildHeader();
    void rebuildBody(const QStringList &shape);

    QVBoxLayout *m_headSlot;
    HubTableHead *m_tableHead;
    QVBoxLayout *m_bodySlot;
    HubWord *m_folderPath;
    QAbstractButton *m_folderLink;
    QHash<QString, HubManageRow *> m_rows;
    QStringList m_shape;
    QStringList m_sectionTitles;
    QString m_emptyText;
    QString m_status;
    QString m_headKey;
    bool m_catalogueAsked = false;
    // The content catalogue pass this page started; cancelled with the page.
    std::shared_ptr<CancellationToken> m_catalogueTask;
};
