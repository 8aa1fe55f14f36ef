// The catalogue merge: product rows from the manifest, the account's owned
// products and the installation scan; the facts a later answer must not
// erase; the update summary; the demo catalogue.
#include "state/HubViewModel.h"

#include <QSet>

#include "core/APIClient.h"
#include "core/DemoDataProvider.h"
#include "core/HubLog.h"
#include "core/HubUpdateAdvice.h"
#include "downloads/HubOrsel.h"
#include "store/HubSceneArt.h"
#include "core/FailureText.h"

namespace {

const QString orselId = QStringLiteral("orsel");

bool isPluginType(const Product &product)
{
    return !product.rawType || product.rawType->isEmpty() || *product.rawType == QLatin1String("plugin");
}

QString typeText(const Product &product)
{
    return product.rawType.value_or(QStringLiteral("nil"));
}

QString flag(bool value)
{
    return value ? QStringLiteral("true") : QStringLiteral("false");
}

QString statusWord(UpdateStatus status)
{
    switch (status) {
    case UpdateStatus::notInstalled:
        return QStringLiteral("Not Installed");
    case UpdateStatus::upToDate:
        return QStringLiteral("Up To Date");
    case UpdateStatus::updateAvailable:
        return QStringLiteral("Update Available");
    }
    return QString();
}

QString categoryWord(ProductCategory category)
{
    switch (category) {
    case ProductCategory::plugin:
        return QStringLiteral("plugin");
    case ProductCategory::samplePack:
        return QStringLiteral("samplePack");
    case ProductCategory::presetBank:
        return QStringLiteral("presetBank");
    }
    return QString();
}

// The assistant's record as the cache draw reads it from the answer cache.
std::optional<HubVersionRecord> cachedOrselRecord(APIClient &client)
{
    const auto bytes = client.responseCache().dataOfAnyAge(QStringLiteral("product-version-orsel"));
    if (!bytes)
        return std::nullopt;
    try {
        return APIClient::decodePayload<HubVersionResponse>(*bytes).version;
    } catch (...) {
        return std::nullopt;
    }
}

} // namespace

QCoro::Task<void> HubViewModel::load(QList<Product> manifest, QList<OwnedProduct> ownedProducts,
                                     std::optional<HubFetchResult<HubVersionRecord>> orselRelease, bool isCacheDraw,
                                     std::function<void()> onLibraryDrawn)
{
    QPointer<HubViewModel> self(this);

    // 1. An empty catalogue answer never blanks the rows on screen.
    if (manifest.isEmpty() && !m_products.isEmpty()) {
        HubFileLog::append(QStringLiteral("Product load skipped empty manifest; keeping products count ")
                           + QString::number(m_products.size()));
        co_return;
    }

    // 2. The assistant's release.
    std::optional<HubVersionRecord> record;
    std::exception_ptr unreadable;
    if (orselRelease) {
        record = orselRelease->value;
        unreadable = orselRelease->error;
    } else {
        if (isCacheDraw)
            record = cachedOrselRecord(*m_apiClient);
        if (isCacheDraw && !record && !m_session) {
            // A launch drawing before the keychain answered asks nothing.
            HubFileLog::append(QStringLiteral("Product load dropped: no session to ask with"));
            co_return;
        }
        if (!record) {
            // The only wait of the merge: the sign-in state may change meanwhile.
            const int version = m_authStateVersion;
            const QString email = m_session ? m_session->email : QString();
            try {
                record = co_await m_apiClient->getProductVersion(orselId);
            } catch (...) {
                unreadable = std::current_exception();
            }
            if (!self)
                co_return;
            if (m_authStateVersion != version || !m_session
                || m_session->email.compare(email, Qt::CaseInsensitive) != 0) {
                HubFileLog::append(QStringLiteral("Product load dropped: auth state changed or session cleared"));
                co_return;
            }
        }
    }
    if (record) {
        HubOrsel::release = HubOrsel::releaseFrom(*record);
        const auto &release = HubOrsel::release;
        HubFileLog::append(QStringLiteral("[Orsel] release row: ")
                           + (release ? release->version + QLatin1Char(' ') + release->installerURL.fileName()
                                            + QStringLiteral(" sha=") + release->sha256.left(12)
                                      : QStringLiteral("INCOMPLETE -> no offer")));
    } else {
        HubOrsel::release.reset();
        HubFileLog::append(QStringLiteral("[Orsel] release row unreadable -> no offer: ") + failureUserText(unreadable, QStringLiteral("unknown error")));
    }

    // 3. The assistant's card.
    const bool listed = std::any_of(manifest.cbegin(), manifest.cend(), [](const Product &p) { return p.id == orselId; });
    if (!listed) {
        manifest.append(HubOrsel::product());
        HubFileLog::append(QStringLiteral("[Orsel] release key ON -> card added (")
                           + (HubOrsel::release ? HubOrsel::release->version : QStringLiteral("coming soon"))
                           + QStringLiteral(")"));
    } else {
        HubFileLog::append(QStringLiteral("[Orsel] not shown: release_key=true"));
    }

    // 4. A cache draw never replaces the account's rows.
    if (isCacheDraw && m_accountLibraryLoaded) {
        HubFileLog::append(QStringLiteral("[Launch] cache draw skipped: the account's library is already drawn"));
        co_return;
    }
    if (!isCacheDraw)
        m_accountLibraryLoaded = true;

    // 5. The scene addresses, the assistant's card included; the pictures
    // are fetched in the background.
    HubSceneArt::registerProducts(manifest);

    // 6.–7. Facts of the previous rows, then ownership.
    QList<Product> merged = preserveExistingDownloadMetadata(preserveExistingRawTypes(manifest));
    logRawTypes(QStringLiteral("[BeforeOwnershipMerge]"), merged);
    merged = mergeOwnedProducts(ownedProducts, merged);
    logRawTypes(QStringLiteral("[AfterOwnershipMerge]"), merged);
    setManifestProducts(merged);
    logRawTypes(QStringLiteral("[BeforeLocalScanMerge]"), merged);

    // 9. One row per product, in catalogue order.
    QList<ProductItem> rows;
    rows.reserve(merged.size());
    for (const Product &product : merged) {
        ProductItem row;
        row.product = product;
        if (isPluginType(product)) {
            const InstallationState state = installationState(product);
            row.installedVersion = state.version();
            row.isInstalled = !state.components.isEmpty();
        } else {
            row.isInstalled = product.isBackendInstalled;
        }
        HubFileLog::append(QStringLiteral("[Ownership] merged owned status ") + product.id + QLatin1Char('=')
                           + flag(product.isBackendOwned || product.isFree()));
        rows.append(row);
    }

    // 10.–14. Publish, rescan, log, tell the caller.
    setProducts(rows);
    logRawTypes(QStringLiteral("[AfterLocalScanMerge]"), m_products);
    refreshInstallationStates(std::nullopt, QStringLiteral("merge"));
    logProductCategoryCounts();
    if (onLibraryDrawn)
        onLibraryDrawn();
}

QString HubViewModel::vellorFormatsText(const InstallationState &state)
{
    QStringList words;
    for (const auto kind : {InstalledComponentKind::vst3, InstalledComponentKind::audioUnit,
                            InstalledComponentKind::maxPackage}) {
        const bool present = std::any_of(state.components.cbegin(), state.components.cend(),
                                         [kind](const InstalledComponent &c) { return c.kind == kind; });
        if (present)
            words << installedComponentKindLabel(kind);
    }
    return words.join(QStringLiteral(" / "));
}

QList<Product> HubViewModel::preserveExistingRawTypes(const QList<Product> &products) const
{
    QHash<QString, QString> known;
    for (const ProductItem &row : m_products) {
        const auto &type = row.product.rawType;
        const QString key = row.product.id.toLower();
        if (type && !type->isEmpty() && !known.contains(key))
            known.insert(key, *type);
    }
    QList<Product> result;
    result.reserve(products.size());
    for (const Product &product : products) {
        const auto found = known.constFind(product.id.toLower());
        if ((!product.rawType || product.rawType->isEmpty()) && found != known.cend())
            result.append(product.withRawType(*found));
        else
            result.append(product);
    }
    return result;
}

QList<Product> HubViewModel::preserveExistingDownloadMetadata(const QList<Product> &products) const
{
    QHash<QString, const Product *> previous;
    for (const ProductItem &row : m_products) {
        const QString key = row.product.id.toLower();
        if (!previous.contains(key))
            previous.insert(key, &row.product);
    }
    QList<Product> result;
    result.reserve(products.size());
    for (const Product &product : products) {
        const auto found = previous.constFind(product.id.toLower());
        if (found == previous.cend()) {
            result.append(product);
            continue;
        }
        const Product &old = **found;
        const Product completed = product.withPreservedDownloadMetadata(old);
        auto note = [&](const std::optional<QUrl> &mine, const std::optional<QUrl> &theirs, const char *key) {
            if (!mine && theirs)
                HubFileLog::append(QStringLiteral("[DownloadMetadata] preserved ") + QLatin1String(key)
                                   + QStringLiteral(" for ") + product.id + QStringLiteral(": ")
                                   + theirs->toString());
        };
        note(product.downloadURL, old.downloadURL, "download_url");
        note(product.linuxInstallerURL, old.linuxInstallerURL, "linux_download_url");
        note(product.windowsInstallerURL, old.windowsInstallerURL, "windows_download_url");
        result.append(completed);
    }
    return result;
}

QList<Product> HubViewModel::mergeOwnedProducts(const QList<OwnedProduct> &owned, const QList<Product> &products) const
{
    QSet<QString> ownedIds;
    for (const OwnedProduct &entry : owned) {
        if (entry.status.compare(QLatin1String("active"), Qt::CaseInsensitive) != 0)
            continue;
        if (entry.productType != ProductCategory::samplePack && entry.productType != ProductCategory::presetBank)
            continue;
        ownedIds.insert(entry.productId.toLower());
    }
    QList<Product> result;
    result.reserve(products.size());
    for (const Product &product : products) {
        const bool packOrBank = product.rawType
            && (*product.rawType == QLatin1String("sample_pack") || *product.rawType == QLatin1String("preset_bank"));
        if (packOrBank && ownedIds.contains(product.id.toLower())) {
            HubFileLog::append(QStringLiteral("[OwnedProducts] matched product id: ") + product.id);
            Product marked = product;
            marked.status = QStringLiteral("Owned");
            marked.isBackendOwned = true;
            result.append(marked);
        } else {
            result.append(product);
        }
    }
    HubFileLog::append(QStringLiteral("[OwnedProducts] merge complete"));
    return result;
}

void HubViewModel::logRawTypes(const QString &label, const QList<Product> &products)
{
    for (const Product &product : products)
        HubFileLog::append(label + QLatin1Char(' ') + product.id + QLatin1Char(' ') + typeText(product));
}

void HubViewModel::logRawTypes(const QString &label, const QList<ProductItem> &items)
{
    for (const ProductItem &item : items)
        HubFileLog::append(label + QLatin1Char(' ') + item.product.id + QLatin1Char(' ') + typeText(item.product));
}

void HubViewModel::logProductCategoryCounts() const
{
    int plugins = 0;
    QStringList packs;
    QStringList banks;
    for (const ProductItem &row : m_products) {
        if (isPluginType(row.product))
            ++plugins;
        else if (*row.product.rawType == QLatin1String("sample_pack"))
            packs << row.product.id;
        else if (*row.product.rawType == QLatin1String("preset_bank"))
            banks << row.product.id;
    }
    HubFileLog::append(QStringLiteral("[Products] plugins count ") + QString::number(plugins));
    HubFileLog::append(QStringLiteral("[Products] sample packs count ") + QString::number(packs.size()));
    HubFileLog::append(QStringLiteral("[Products] presets count ") + QString::number(banks.size()));
    HubFileLog::append(QStringLiteral("[Products] sample packs ids: ") + packs.join(QStringLiteral(", ")));
    HubFileLog::append(QStringLiteral("[Products] preset ids: ") + banks.join(QStringLiteral(", ")));
    for (const ProductItem &row : m_products)
        HubFileLog::append(QStringLiteral("[FINAL] ") + row.product.id + QStringLiteral(" rawType: ") + typeText(row.product));
    for (const char *id : {"morvane", "quon", "prism-serum", "brell"})
        logFinalProductType(QLatin1String(id));
}

void HubViewModel::logFinalProductType(const QString &productId) const
{
    for (const ProductItem &row : m_products) {
        if (row.product.id.compare(productId, Qt::CaseInsensitive) != 0)
            continue;
        HubFileLog::append(QStringLiteral("[FinalProducts] id=") + row.product.id + QStringLiteral(" type=")
                           + typeText(row.product) + QStringLiteral(" category=") + categoryWord(row.product.category));
        return;
    }
}

void HubViewModel::logUpdateSummary() const
{
    logRawTypes(QStringLiteral("[BeforeUpdateCheck]"), m_products);
    for (const ProductItem &row : m_products) {
        if (!isPluginType(row.product))
            continue;
        HubFileLog::append(QStringLiteral("Update check: ") + row.product.id + QStringLiteral(" installed=")
                           + row.installedVersion.value_or(QStringLiteral("nil")) + QStringLiteral(" latest=")
                           + row.product.latestVersion + QStringLiteral(" status=") + statusWord(row.updateStatus()));
    }
    logRawTypes(QStringLiteral("[AfterUpdateCheck]"), m_products);
    int installed = 0;
    int updates = 0;
    for (const ProductItem &row : m_products) {
        if (row.product.id == orselId)
            continue;
        if (isPluginType(row.product) && row.isInstalled)
            ++installed;
        if (row.updateStatus() == UpdateStatus::updateAvailable)
            ++updates;
    }
    HubFileLog::append(QStringLiteral("Update summary: installedPlugins=") + QString::number(installed)
                       + QStringLiteral(" updatesAvailable=") + QString::number(updates));
}

void HubViewModel::applyUpdateAdvice(const std::optional<UpdateAdvice> &advice, const QString &source)
{
    if (!advice) {
        HubFileLog::append(QStringLiteral("[UpdateAdvice] ") + source + QStringLiteral(": no update advice"));
        return;
    }
    QList<HubUpdateAdvice::Entry> entries;
    for (const auto &entry : advice->products)
        entries.append(HubUpdateAdvice::Entry{entry.product, entry.installed});
    HubUpdateAdvice::shared()->apply(entries, advice->hub ? std::optional(advice->hub->installed) : std::nullopt);
    if (!advice->update)
        return;
    QStringList parts;
    for (const auto &entry : advice->products)
        parts << entry.product + QLatin1Char(' ') + entry.installed + QStringLiteral(" < ")
                + entry.minimum.value_or(QStringLiteral("?"));
    QString line = source + QLatin1Char(' ') + parts.join(QStringLiteral(", "));
    if (advice->hub)
        line += QStringLiteral(" hub ") + advice->hub->installed + QStringLiteral(" < ")
            + advice->hub->minimum.value_or(QStringLiteral("?"));
    HubFileLog::append(line);
}

QCoro::Task<void> HubViewModel::loadDemoData(QString)
{
    setManifestProducts(DemoDataProvider::products());
    QList<ProductItem> rows;
    for (const Product &product : m_manifestProducts) {
        const InstallationState state = installationState(product);
        rows.append(ProductItem{product, state.version(), !state.components.isEmpty()});
        HubFileLog::append(QStringLiteral("[Ownership] merged owned status ") + product.id + QLatin1Char('=')
                           + flag(product.isBackendOwned || product.isFree()));
    }
    setProducts(rows);
    refreshInstallationStates(std::nullopt, QStringLiteral("demoData"));
    logProductCategoryCounts();
    co_return;
}

int HubViewModel::refreshInstallationStates(const std::optional<QList<Product>> &products, const QString &reason)
{
    QList<Product> targets;
    if (products) {
        targets = *products;
    } else {
        for (const ProductItem &row : m_products)
            targets.append(row.product);
    }
    targets.removeIf([](const Product &p) { return !isPluginType(p); });

    int changed = 0;
    for (const Product &product : targets) {
        const InstallationState scanned =
            m_installationInventory.scan(product.id, product.name, product.explicitInstallName());
        const auto stored = m_installationByProductId.constFind(product.id);
        if (stored == m_installationByProductId.cend() || !(*stored == scanned)) {
            setInstallation(product.id, scanned);
            ++changed;
        }
        applyInstallationState(scanned, product);
    }

    int installed = 0;
    int updates = 0;
    for (const ProductItem &row : m_products) {
        if (row.product.id == orselId)
            continue;
        if (isPluginType(row.product) && row.isInstalled)
            ++installed;
        if (row.updateStatus() == UpdateStatus::updateAvailable)
            ++updates;
    }
    HubFileLog::append(QStringLiteral("[State] rescan(") + reason + QStringLiteral("): ürün=")
                       + QString::number(targets.size()) + QStringLiteral(" değişen=") + QString::number(changed)
                       + QStringLiteral(" kurulu=") + QString::number(installed) + QStringLiteral(" güncelleme=")
                       + QString::number(updates));
    if (changed > 0)
        logUpdateSummary();
    return changed;
}

void HubViewModel::applyInstallationState(const InstallationState &state, const Product &product)
{
    for (qsizetype i = 0; i < m_products.size(); ++i) {
        if (m_products.at(i).product.id != product.id)
            continue;
        if (!isPluginType(m_products.at(i).product))
            return;
        ProductItem row = m_products.at(i);
        row.installedVersion = state.version();
        row.isInstalled = !state.components.isEmpty();
        if (!(row == m_products.at(i))) {
            QList<ProductItem> rows = m_products;
            rows[i] = row;
            setProducts(rows);
        }
        return;
    }
}

InstallationState HubViewModel::installationState(const Product &product) const
{
    const auto stored = m_installationByProductId.constFind(product.id);
    if (stored != m_installationByProductId.cend())
        return *stored;
    InstallationState empty;
    empty.productId = product.id;
    const QStringList names =
        InstallationInventory::installNameCandidates(product.id, product.name, product.explicitInstallName());
    empty.installName = names.isEmpty() ? product.id.toUpper() : names.first();
    return empty;
}
