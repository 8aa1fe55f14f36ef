// The launch cache draw on the main thread: reading and decoding the cached
// answers, the merge into rows, the installation scan and the log lines, for
// the fixture catalogue and for a generated 1,000-product manifest. Prints the
// median of each; the 1,000-product draw has a 100 ms budget.
//   bench_accountmerge [rounds]

#include <algorithm>
#include <cstdio>
#include <vector>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include "state/HubViewModel.h"
#include "core/APIClient.h"
#include "core/Clock.h"
#include "core/SessionKeychain.h"
#include "platform/Workspace.h"
#include "samples/data/HubPackDownloadLedger.h"

namespace {

QByteArray envelope(const QJsonValue &data)
{
    return QJsonDocument(QJsonObject{{"ok", true}, {"data", data}}).toJson(QJsonDocument::Compact);
}

QByteArray fixtureManifest(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        qFatal("cannot read %s", qPrintable(path));
    QByteArray bytes = file.readAll();
    bytes.replace("{{base}}", "http://127.0.0.1:9");
    return envelope(QJsonDocument::fromJson(bytes).object());
}

QByteArray generatedManifest(int count)
{
    static const char *types[] = {"plugin", "sample_pack", "preset_bank"};
    QJsonArray products;
    for (int i = 0; i < count; ++i) {
        const QString id = QStringLiteral("product-%1").arg(i, 4, 10, QLatin1Char('0'));
        products.append(QJsonObject{
            {"id", id},
            {"name", id.toUpper()},
            {"description", QStringLiteral("Generated product number %1 for the merge benchmark.").arg(i)},
            {"type", QString::fromLatin1(types[i % 3])},
            {"latestVersion", QStringLiteral("1.%1.0").arg(i % 10)},
            {"imageURL", QStringLiteral("http://127.0.0.1:9/media/art/%1.png").arg(id)},
            {"linuxInstallerURL", QStringLiteral("http://127.0.0.1:9/files/installers/%1.pkg").arg(id)},
            {"compatibleWith", QJsonArray{"mac", "windows"}},
        });
    }
    return envelope(QJsonObject{{"products", products}});
}

QByteArray ownedAnswer(int count)
{
    QJsonArray owned;
    for (int i = 0; i < count; i += 7)
        owned.append(QJsonObject{{"product_id", QStringLiteral("product-%1").arg(i, 4, 10, QLatin1Char('0'))},
                                 {"product_type", i % 3 == 1 ? "sample_pack" : "plugin"},
                                 {"status", "active"}});
    return envelope(QJsonObject{{"owned_products", owned}});
}

double medianMs(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values.at(values.size() / 2);
}

// One cache draw over a fresh state object; the time of the draw alone.
double drawOnce(const AppConfiguration &configuration, const QString &root, int &rows)
{
    TestClock clock;
    auto keychain = std::make_shared<MemoryKeychain>();
    UserSession session;
    session.accessToken = QStringLiteral("bench");
    session.email = QStringLiteral("bench@kimbet.test");
    keychain->item = session.encoded();
    platform::RecordingWorkspace workspace;
    HubPackDownloadLedger ledger;
    HubViewModel::Environment environment;
    environment.clock = &clock;
    environment.keychain = keychain;
    environment.inventoryRoots = InstallationInventory::Roots::under(root);
    environment.workspace = &workspace;
    environment.packDownloadLedger = &ledger;
    HubViewModel vm(configuration, environment);
    if (!vm.session())
        qFatal("the stored session was not read");
    QElapsedTimer timer;
    timer.start();
    auto draw = vm.loadCachedData();
    const double ms = timer.nsecsElapsed() / 1e6;
    rows = int(vm.products().size());
    return ms;
}

} // namespace

int main(int argc, char **argv)
{
    QTemporaryDir home;
    qputenv("HOME", home.path().toUtf8());
    qputenv("XDG_DATA_HOME", (home.path() + QStringLiteral("/data")).toUtf8());
    qputenv("XDG_STATE_HOME", (home.path() + QStringLiteral("/state")).toUtf8());
    qputenv("XDG_CACHE_HOME", (home.path() + QStringLiteral("/cache")).toUtf8());
    qputenv("XDG_CONFIG_HOME", (home.path() + QStringLiteral("/config")).toUtf8());
    QCoreApplication app(argc, argv);
    const int rounds = argc > 1 ? std::max(1, atoi(argv[1])) : 21;

    AppConfiguration configuration;
    configuration.apiBaseURL = QUrl(QStringLiteral("http://127.0.0.1:9"));
    configuration.productsManifestURL = QUrl(QStringLiteral("http://127.0.0.1:9/api/productsManifest"));

    const QString email = QStringLiteral("bench@kimbet.test");
    const QByteArray orsel = envelope(QJsonObject{{"version", QJsonObject{
        {"product", "orsel"}, {"latest_version", "1.3.0"},
        {"linux_download_url", "http://127.0.0.1:9/files/installers/Orsel-1.3.0.deb"},
        {"linux_sha256", QString(64, QLatin1Char('a'))}}}});

    struct Case
    {
        const char *name;
        QByteArray manifest;
        QByteArray owned;
        bool budgeted = false;
    };
    // The draw runs on the main thread before the first frame.
    const double budgetMs = 100;
    const std::vector<Case> cases{
        {"fixture catalogue", fixtureManifest(QStringLiteral(HUB_SOURCE_DIR "/tools/dev-backend/fixtures/catalogue.json")),
         envelope(QJsonObject{{"owned_products", QJsonArray{}}})},
        {"1,000 products", generatedManifest(1000), ownedAnswer(1000), true},
    };
    for (const Case &c : cases) {
        ResponseDiskCache cache;
        cache.clearAll();
        cache.store(c.manifest, QStringLiteral("products-manifest"));
        cache.store(c.owned, APIClient::cacheName(QStringLiteral("owned-products"), email));
        cache.store(orsel, QStringLiteral("product-version-orsel"));
        std::vector<double> times;
        int rows = 0;
        for (int i = 0; i < rounds; ++i)
            times.push_back(drawOnce(configuration, home.path() + QStringLiteral("/root"), rows));
        std::printf("cache draw, %-18s rows=%5d  median %8.2f ms  (min %.2f, max %.2f, %d rounds)\n", c.name, rows,
                    medianMs(times), *std::min_element(times.begin(), times.end()),
                    *std::max_element(times.begin(), times.end()), rounds);
        if (c.budgeted)
            std::printf("  budget %.0f ms on the main thread: %s\n", budgetMs,
                        medianMs(times) <= budgetMs ? "goal met" : "goal missed");
    }
    return 0;
}
