/*
 * Tests the installation inventory, which looks for a product's installed copies across a set of
 * user and system folders, reads a version from each copy and reports them as an InstallationState
 * plus scan log lines. Fixtures are built in temporary folders from compact pipe-separated strings
 * by makeBundle, and the inventory is pointed at them through InstallationInventory::Roots::under.
 * Each table-driven slot pairs a _data function with a test that fetches its columns, and init
 * clears the shared test log before each run so scan output can be compared line by line. Further
 * slots test the readers on their own: name candidates, the property list parser, version
 * patterns, HubOrsel::bundleVersion, and how pipes, oversized or deeply nested files, programs
 * others may change, and names that leave the searched folder are handled.
 */
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QtConcurrent>
#include <QtTest>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "HubTestHome.h"
#include "HubTestLog.h"
#include "downloads/InstallationInventory.h"
#include "device/BrellPackage.h"
#include "downloads/HubOrsel.h"
#include "platform/PropertyList.h"

namespace {

// Short folder keys used by the tables.
QString folderFor(const InstallationInventory::Roots &roots, const QString &key)
{
    // "uv" is the first user VST3 folder.
    if (key == QLatin1String("uv"))
        return roots.userVst3.first();
    // "ua" is the first user application folder.
    if (key == QLatin1String("ua"))
        return roots.userApplications.first();
    // "sv" and "sv2" pick the first and last system VST3 folders, so the two keys name different
    // folders only when Roots holds more than one there.
    if (key == QLatin1String("sv"))
        return roots.systemVst3.first();
    // Last system VST3 folder.
    if (key == QLatin1String("sv2"))
        return roots.systemVst3.last();
    // Any other key, such as "sa" in the tables, falls through to the first system application
    // folder.
    return roots.systemApplications.first();
}

// Wraps key/value XML fragments in a complete XML property list whose root is a single dictionary,
// as the parser under test expects.
QString plist(const QString &entries)
{
    // The entries go between the opening and closing dict tags, so callers pass only key/value
    // pairs such as shortVersion("2.0").
    return QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                          "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" "
                          "\"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
                          "<plist version=\"1.0\"><dict>")
        + entries + QStringLiteral("</dict></plist>\n");
}

// Creates the parent folders first, so a fixture can be written at any depth in one call. It
// returns true only when the file opened and every byte was written; a failed mkpath shows up as a
// failed open.
bool writeFile(const QString &path, const QByteArray &bytes)
{
    // The result of mkpath is not checked here, because open below fails in that case anyway.
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

// The same entries as an application folder's Info.json.
QByteArray infoJson(const QString &entries)
{
    // The entries go through the same property list parser as the bundles and are turned into a
    // JSON object. If they do not parse, the file gets the text "not json", so a folder then has
    // an unreadable Info.json rather than none.
    const auto list = platform::PropertyList::parseDictionary(plist(entries).toUtf8());
    // fromVariantMap carries the parsed types over, so a string stays a JSON string and an integer
    // stays a JSON number.
    return list ? QJsonDocument(QJsonObject::fromVariantMap(*list)).toJson() : QByteArray("not json");
}

// "folder|Bundle.vst3|entries": a VST3 bundle with an Info.plist of those
// entries ("-" for a bundle without one); "folder|Name|entries": an
// application folder with an Info.json of those entries ("-": without one);
// "folder|Bundle.vst3|module:TEXT": a bundle whose
// Contents/Resources/moduleinfo.json is TEXT ("module-top:" for Contents/).
void makeBundle(const InstallationInventory::Roots &roots, const QString &entry)
{
    // The first field is a folder key for folderFor and the second the bundle or folder name. The
    // rest is joined back with '|', so entry text that itself contains '|' arrives whole.
    const QStringList parts = entry.split(QLatin1Char('|'));
    const QString bundle = folderFor(roots, parts.at(0)) + QLatin1Char('/') + parts.at(1);
    const QString entries = parts.mid(2).join(QLatin1Char('|'));
    // A name without the .vst3 suffix is taken as an application folder. The bin subfolder is
    // always made, and Info.json only when entries is not "-".
    if (!bundle.endsWith(QLatin1String(".vst3"))) {
        QVERIFY(QDir().mkpath(bundle + QStringLiteral("/bin")));
        // "-" means a folder without a description file.
        if (entries != QLatin1String("-"))
            QVERIFY(writeFile(bundle + QStringLiteral("/Info.json"), infoJson(entries)));
        // Application folders need nothing more. QVERIFY failures in this helper return from the
        // helper only, and the test records them as failures.
        return;
    }
    // Contents is made even for "-", so a bundle without any metadata still exists as a folder.
    QVERIFY(QDir().mkpath(bundle + QStringLiteral("/Contents")));
    // mid(7) strips the seven characters of "module:", leaving the raw text written as
    // moduleinfo.json under Contents/Resources.
    if (entries.startsWith(QLatin1String("module:")))
        QVERIFY(writeFile(bundle + QStringLiteral("/Contents/Resources/moduleinfo.json"), entries.mid(7).toUtf8()));
    else if (entries.startsWith(QLatin1String("module-top:")))
        QVERIFY(writeFile(bundle + QStringLiteral("/Contents/moduleinfo.json"), entries.mid(11).toUtf8()));
    else if (entries != QLatin1String("-"))
        QVERIFY(writeFile(bundle + QStringLiteral("/Contents/Info.plist"), plist(entries).toUtf8()));
}

// Runs `read` on a worker and waits at most three seconds. A read stuck on a
// named pipe is let go by opening `pipe` for writing, so the test ends.
template<typename Read>
auto readWithin(Read read, const QString &pipe, bool *ended)
{
    // The read runs on a thread-pool thread, so a read stuck on a pipe blocks that thread and not
    // the test's own loop. qWaitFor keeps processing events while it polls for up to 3000 ms.
    auto reading = QtConcurrent::run(read);
    *ended = QTest::qWaitFor([&] { return reading.isFinished(); }, 3000);
    // Opening a FIFO for reading waits until a writer appears. Opening and closing a non-blocking
    // writer lets that open return and the read see end of file. When no reader holds the pipe
    // open, this open fails and nothing is closed.
    if (!*ended) {
        // O_NONBLOCK keeps the test thread from waiting here itself, since a blocking write-open
        // would wait for a reader.
        const int writer = ::open(QFile::encodeName(pipe).constData(), O_WRONLY | O_NONBLOCK);
        if (writer >= 0)
            ::close(writer);
    }
    // result() waits for the worker to finish, so the value is returned even after a timeout.
    // *ended tells the caller whether it came in time.
    return reading.result();
}

// One CFBundleShortVersionString entry with v as a string value; v is not trimmed, so blank and
// padded values reach the reader as written.
QString shortVersion(const QString &v) { return QStringLiteral("<key>CFBundleShortVersionString</key><string>") + v + QStringLiteral("</string>"); }
// The same for CFBundleVersion, the build value that the tables combine with or fall back to.
QString build(const QString &v) { return QStringLiteral("<key>CFBundleVersion</key><string>") + v + QStringLiteral("</string>"); }

// A moduleinfo.json as the VST3 SDK writes it, with a comment as someone
// editing it by hand might leave.
QByteArray sdkModuleInfo(const char *version)
{
    return QByteArray("{\n"
                      "  // written by moduleinfotool\n"
                      "  \"Name\": \"Kimbet PANDU\",\n"
                      "  \"Version\": \"")
        + version
        + "\",\n"
          "  \"Factory Info\": {\n"
          "    \"Vendor\": \"Kimbet DSP\",\n"
          "    \"URL\": \"https://kimbet.test/path//not-a-comment\",\n"
          "    \"E-Mail\": \"mailto:dev@kimbet.test\",\n"
          "    \"Flags\": {\n"
          "      \"Unicode\": true,\n"
          "      \"Classes Discardable\": false, /* the SDK's default */\n"
          "      \"Component Non Discardable\": false,\n"
          "    },\n"
          "  },\n"
          "  \"Compatibility\": [\n"
          "  ],\n"
          "  \"Classes\": [\n"
          "    {\n"
          "      \"CID\": \"5C4F4D7B3C1E4B8E9E2A6F0D1B2C3D4E\",\n"
          "      \"Category\": \"Audio Module Class\",\n"
          "      \"Name\": \"Kimbet PANDU\",\n"
          "      \"Sub Categories\": [\n"
          "        \"Fx\",\n"
          "        \"Delay\",\n"
          "      ],\n"
          "    },\n"
          "  ],\n"
          "}\n";
}

} // namespace

// The private slots are Qt Test functions. Each name_data slot fills the table that the slot of
// the same name reads with QFETCH, one run per row.
class TestInstallationInventory : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test calls init before each test function and each data row, so every run starts with an
    // empty log. The line-count comparisons in scan depend on this.
    void init() { hubtest::clearLog(); }

    // Rows give an id, a name, an optional override and the exact ordered list of names that will
    // be looked for.
    void candidates_data()
    {
        QTest::addColumn<QString>("id");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("override");
        QTest::addColumn<QStringList>("expected");
        // Without an override, the vendor-prefixed name comes first and the bare name second.
        QTest::newRow("canonical second") << QStringLiteral("vostra") << QStringLiteral("Vostra") << QString()
                                          << QStringList{"Kimbet Vostra", "Vostra"};
        // The override leads, and the vendor-prefixed name is not listed again because it differs
        // from the override only in case. That leaves two candidates.
        QTest::newRow("override differs only in case") << QStringLiteral("morvane") << QStringLiteral("Kimbet MORVANE")
                                                        << QStringLiteral("kimbet morvane")
                                                        << QStringList{"kimbet morvane", "MORVANE"};
        // Whitespace is trimmed, so " Over " becomes "Over". A name that is only whitespace adds
        // nothing, and the candidates come from the upper-cased id instead.
        QTest::newRow("trimmed, empty skipped") << QStringLiteral("two words") << QStringLiteral("  \n")
                                                << QStringLiteral(" Over ")
                                                << QStringList{"Over", "Kimbet TWO WORDS", "TWO WORDS"};
        // Here the upper-cased id comes before its vendor-prefixed form.
        QTest::newRow("tassik") << QStringLiteral("Tassik") << QStringLiteral("Tassik") << QString()
                                << QStringList{"TASSIK", "Kimbet TASSIK"};
    }

    void candidates()
    {
        QFETCH(QString, id);
        QFETCH(QString, name);
        QFETCH(QString, override);
        QFETCH(QStringList, expected);
        // A null QString in the table means no override. An empty but non-null string would still
        // be passed as a value.
        const std::optional<QString> given = override.isNull() ? std::nullopt : std::optional(override);
        QCOMPARE(InstallationInventory::installNameCandidates(id, name, given), expected);
    }

    // Fixture bundles in the Linux folders, each row scanned once.
    void scan_data()
    {
        QTest::addColumn<QString>("id");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("override");
        QTest::addColumn<QStringList>("bundles");
        QTest::addColumn<int>("probed");
        QTest::addColumn<QString>("installName");
        // The summary is the first log line without its "[Scan] <id>: " prefix.
        QTest::addColumn<QString>("summary"); // after "[Scan] <id>: "
        // Each entry is "KIND/domain key": the expected kind label and domain, then the folderFor
        // key of the folder the component lies in. The list order is the expected order of
        // state.components.
        QTest::addColumn<QStringList>("components"); // "LABEL/domain folder-key"

        // An em dash stands for a missing version or an empty format list in the summary line.
        const QString dash = QStringLiteral("\u2014");
        // Probes are locations times candidates: with 5 locations and 3 candidates, 15 paths are
        // probed. With nothing found, the install name is the first candidate, the override.
        QTest::newRow("nothing installed") << QStringLiteral("morvane") << QStringLiteral("MORVANE") << QStringLiteral("Kimbet Morvane FX")
                                           << QStringList{} << 5 * 3 << QStringLiteral("Kimbet Morvane FX")
                                           << QStringLiteral("probed=15 found=0 name=Kimbet Morvane FX version=") + dash + QStringLiteral(" formats=") + dash
                                           << QStringList{};
        // The override matches the name except for case, so one candidate is dropped and 5 x 2 =
        // 10 paths are probed.
        QTest::newRow("override equal but for case: one candidate less")
            << QStringLiteral("morvane") << QStringLiteral("Kimbet MORVANE") << QStringLiteral("kimbet morvane")
            << QStringList{} << 5 * 2 << QStringLiteral("kimbet morvane")
            << QStringLiteral("probed=10 found=0 name=kimbet morvane version=") + dash + QStringLiteral(" formats=") + dash
            << QStringList{};
        // The system application holds 2.0 and the user VST3 holds 1.5.0, yet the version is 1.5.0
        // because the VST3 copy ranks first. Components are ordered by kind, VST3 before APP,
        // whatever their domain, and formats are joined with a middle dot.
        QTest::newRow("user VST3 and system app, sorted by kind")
            << QStringLiteral("vostra") << QStringLiteral("Vostra") << QString()
            << QStringList{"sa|Kimbet Vostra|" + shortVersion("2.0"), "uv|Kimbet Vostra.vst3|" + shortVersion("1.5.0")}
            << 5 * 2 << QStringLiteral("Kimbet Vostra")
            << QStringLiteral("probed=10 found=2 name=Kimbet Vostra version=1.5.0 formats=VST3 \u00B7 APP")
            << QStringList{"VST3/user uv", "APP/system sa"};
        // A VST3 without any Info.plist has no version, so the application's build value 77
        // becomes the product's version.
        QTest::newRow("VST3 without a version, app with one")
            << QStringLiteral("talvo") << QStringLiteral("Talvo") << QString()
            << QStringList{"uv|Kimbet TALVO.vst3|-", "ua|Kimbet TALVO|" + build("77")}
            << 5 * 2 << QStringLiteral("Kimbet TALVO")
            << QStringLiteral("probed=10 found=2 name=Kimbet TALVO version=77 formats=VST3 \u00B7 APP")
            << QStringList{"VST3/user uv", "APP/user ua"};
        // Three VST3 copies are listed user first, then the system folders in their order. The
        // version 3 comes from the copy in the second system folder, the newest of the three.
        QTest::newRow("system VST3 in both folders, user first")
            << QStringLiteral("pandu") << QStringLiteral("Pandu") << QString()
            << QStringList{"sv2|Pandu.vst3|" + shortVersion("3"), "sv|Kimbet PANDU.vst3|" + shortVersion("1"), "uv|Pandu.vst3|" + shortVersion("2")}
            << 5 * 2 << QStringLiteral("Kimbet PANDU")
            << QStringLiteral("probed=10 found=3 name=Kimbet PANDU version=3 formats=VST3")
            << QStringList{"VST3/user uv", "VST3/system sv", "VST3/system sv2"};
        // An empty short version counts as missing, and the build " 9.1 " is used, trimmed to 9.1.
        QTest::newRow("blank short version, build set")
            << QStringLiteral("tulk") << QStringLiteral("Tulk") << QString()
            << QStringList{"uv|Kimbet TULK.vst3|" + shortVersion("") + build(" 9.1 ")}
            << 5 * 2 << QStringLiteral("Kimbet TULK")
            << QStringLiteral("probed=10 found=1 name=Kimbet TULK version=9.1 formats=VST3")
            << QStringList{"VST3/user uv"};
        // A short version of blanks reads as an empty version: the summary shows "version=" with
        // no dash, and the build 9 is not used.
        QTest::newRow("short version of blanks reads empty")
            << QStringLiteral("tulk") << QStringLiteral("Tulk") << QString()
            << QStringList{"uv|Kimbet TULK.vst3|" + shortVersion("  ") + build("9")}
            << 5 * 2 << QStringLiteral("Kimbet TULK")
            << QStringLiteral("probed=10 found=1 name=Kimbet TULK version= formats=VST3")
            << QStringList{"VST3/user uv"};
        // For this application the short version 1.4 and build 212 join as 1.4.212.
        // orselBundleVersion tests the same rule directly.
        QTest::newRow("orsel app: short version with build")
            << QStringLiteral("orsel") << QStringLiteral("Orsel") << QString()
            << QStringList{"ua|Kimbet ORSEL|" + shortVersion("1.4") + build("212")}
            << 5 * 2 << QStringLiteral("Kimbet ORSEL")
            << QStringLiteral("probed=10 found=1 name=Kimbet ORSEL version=1.4.212 formats=APP")
            << QStringList{"APP/user ua"};
        // The Resources copy reads " 2.1.0 ", trimmed to 2.1.0. The other bundle's top-level
        // moduleinfo.json reads 1.9.0, and the newer 2.1.0 becomes the version.
        QTest::newRow("moduleinfo.json in Resources wins")
            << QStringLiteral("morvane") << QStringLiteral("Morvane") << QString()
            << QStringList{R"(sv|Kimbet MORVANE.vst3|module:{"Name": "Kimbet MORVANE", "Version": " 2.1.0 "})",
                           R"(sv2|Kimbet MORVANE.vst3|module-top:{"Version": "1.9.0"})"}
            << 5 * 2 << QStringLiteral("Kimbet MORVANE")
            << QStringLiteral("probed=10 found=2 name=Kimbet MORVANE version=2.1.0 formats=VST3")
            << QStringList{"VST3/system sv", "VST3/system sv2"};
        // A numeric Version member is not taken: the bundle is found, but its version is missing.
        QTest::newRow("moduleinfo.json without a text version")
            << QStringLiteral("morvane") << QStringLiteral("Morvane") << QString()
            << QStringList{R"(uv|Kimbet MORVANE.vst3|module:{"Version": 2})"}
            << 5 * 2 << QStringLiteral("Kimbet MORVANE")
            << QStringLiteral("probed=10 found=1 name=Kimbet MORVANE version=") + dash + QStringLiteral(" formats=VST3")
            << QStringList{"VST3/user uv"};
        // As the VST3 SDK's module info tool writes it: trailing commas after
        // the last member of every object and list, and comments.
        QTest::newRow("SDK moduleinfo.json: trailing commas and comments")
            << QStringLiteral("pandu") << QStringLiteral("Pandu") << QString()
            << QStringList{QStringLiteral("sv|Kimbet PANDU.vst3|module:") + QString::fromUtf8(sdkModuleInfo("1.0.4"))}
            << 5 * 2 << QStringLiteral("Kimbet PANDU")
            << QStringLiteral("probed=10 found=1 name=Kimbet PANDU version=1.0.4 formats=VST3")
            << QStringList{"VST3/system sv"};
        // A comment that is never closed makes the whole file unreadable, so the bundle counts as
        // installed without a version.
        QTest::newRow("SDK moduleinfo.json: unclosed comment reads no version")
            << QStringLiteral("pandu") << QStringLiteral("Pandu") << QString()
            << QStringList{"uv|Kimbet PANDU.vst3|module:{\"Version\": \"1.0.4\", /* never closed }"}
            << 5 * 2 << QStringLiteral("Kimbet PANDU")
            << QStringLiteral("probed=10 found=1 name=Kimbet PANDU version=") + dash + QStringLiteral(" formats=VST3")
            << QStringList{"VST3/user uv"};
        // An application folder counts only with an Info.json, so a bare folder gives found=0
        // while the probe count stays at 10.
        QTest::newRow("application folder without Info.json is not installed")
            << QStringLiteral("talvo") << QStringLiteral("Talvo") << QString()
            << QStringList{"sa|Kimbet TALVO|-"}
            << 5 * 2 << QStringLiteral("Kimbet TALVO")
            << QStringLiteral("probed=10 found=0 name=Kimbet TALVO version=") + dash + QStringLiteral(" formats=") + dash
            << QStringList{};
        // A binary property list is not read, but the bundle folder still counts, so found=1 with
        // no version.
        QTest::newRow("binary property list: no version")
            << QStringLiteral("brimet") << QStringLiteral("Brimet") << QString()
            << QStringList{"uv|Kimbet BRIMET.vst3|BINARY"}
            << 5 * 2 << QStringLiteral("Kimbet BRIMET")
            << QStringLiteral("probed=10 found=1 name=Kimbet BRIMET version=") + dash + QStringLiteral(" formats=VST3")
            << QStringList{"VST3/user uv"};
        // A plain file bearing the bundle's name is not counted: found=0.
        QTest::newRow("a file is not a bundle")
            << QStringLiteral("brimet") << QStringLiteral("Brimet") << QString()
            << QStringList{"FILE|uv|Kimbet BRIMET.vst3"}
            << 5 * 2 << QStringLiteral("Kimbet BRIMET")
            << QStringLiteral("probed=10 found=0 name=Kimbet BRIMET version=") + dash + QStringLiteral(" formats=") + dash
            << QStringList{};
    }

    void scan()
    {
        QFETCH(QString, id);
        QFETCH(QString, name);
        QFETCH(QString, override);
        QFETCH(QStringList, bundles);
        QFETCH(int, probed);
        QFETCH(QString, installName);
        QFETCH(QString, summary);
        QFETCH(QStringList, components);

        // The temporary folder and every fixture in it are removed when root goes out of scope at
        // the end of the row.
        QTemporaryDir root;
        // Roots::under gives the five locations below the temporary path that folderFor picks
        // from.
        const auto roots = InstallationInventory::Roots::under(root.path());
        for (const QString &entry : bundles) {
            // "FILE|key|name" writes a plain file where a bundle would be. These entries use their
            // own layout, so makeBundle never sees them.
            if (entry.startsWith(QLatin1String("FILE|"))) {
                const QStringList parts = entry.split(QLatin1Char('|'));
                QVERIFY(writeFile(folderFor(roots, parts.at(1)) + QLatin1Char('/') + parts.at(2), "not a bundle"));
            } else if (entry.endsWith(QLatin1String("|BINARY"))) {
                const QStringList parts = entry.split(QLatin1Char('|'));
                QVERIFY(writeFile(folderFor(roots, parts.at(0)) + QLatin1Char('/') + parts.at(1) + QStringLiteral("/Contents/Info.plist"),
                                  QByteArray("bplist00\xd1\x01\x02", 11)));
            } else {
                makeBundle(roots, entry);
            }
        }
        InstallationInventory inventory(roots);
        // Five locations, matching the 5 x candidates products in the probed column.
        QCOMPARE(inventory.locationCount(), 5);
        const InstallationState state =
            inventory.scan(id, name, override.isNull() ? std::nullopt : std::optional(override));
        QCOMPARE(state.productId, id);
        QCOMPARE(state.probedPathCount, probed);
        QCOMPARE(state.installName, installName);

        const QStringList lines = hubtest::logLines();
        // One summary line plus one line per component, in that order.
        QCOMPARE(lines.size(), 1 + components.size());
        QCOMPARE(lines.first(), QStringLiteral("[Scan] ") + id + QStringLiteral(": ") + summary);
        QCOMPARE(state.components.size(), components.size());
        for (int i = 0; i < components.size(); ++i) {
            const QStringList expected = components.at(i).split(QLatin1Char(' '));
            const InstalledComponent &c = state.components.at(i);
            // The kind label and domain string are compared together against the first half of the
            // expected entry, such as "VST3/user".
            QCOMPARE(installedComponentKindLabel(c.kind) + QLatin1Char('/') + installDomainString(c.domain), expected.at(0));
            // The component's parent folder must be the folder its key names, which also checks
            // which of the two system VST3 folders a copy came from.
            QCOMPARE(QFileInfo(c.path).absolutePath(), folderFor(roots, expected.at(1)));
            // Each component line is the prefix, the label/domain pair, an arrow and the full
            // path.
            QCOMPARE(lines.at(1 + i), QStringLiteral("[Scan] ") + id + QStringLiteral(": ") + expected.at(0)
                                          + QStringLiteral(" \u2192 ") + c.path);
        }
        // systemComponents must hold as many entries as the expected list has entries with
        // "/system" in them.
        QCOMPARE(state.systemComponents().size(), int(std::count_if(components.begin(), components.end(),
                                                                    [](const QString &c) { return c.contains("/system"); })));
    }

    // Only a plain file of bounded size is read for the version: a FIFO in
    // its place would block the scan, an oversized file is not parsed.
    void moduleInfoReadOnlyFromPlainBoundedFiles()
    {
        // The bundle sits directly under the temporary folder, since version is called with a
        // bundle path rather than through a scan.
        QTemporaryDir root;
        const QString bundle = root.filePath(QStringLiteral("Kimbet PANDU.vst3"));
        const QString info = bundle + QStringLiteral("/Contents/Resources/moduleinfo.json");
        QVERIFY(writeFile(info, sdkModuleInfo("1.0.4")));
        // The readable file gives "1.0.4" as the first reference point.
        QCOMPARE(InstallationInventory::version(bundle), std::optional(QStringLiteral("1.0.4")));

        QByteArray large = sdkModuleInfo("1.0.5");
        // A one-mebibyte line comment right after the opening brace makes the file far larger
        // while keeping it readable, so the nullopt below can only come from its size.
        large.insert(1, "\n//" + QByteArray(1 << 20, 'x') + "\n");
        QVERIFY(writeFile(info, large));
        QCOMPARE(InstallationInventory::version(bundle), std::nullopt);

        // The file is swapped for a FIFO at the same path. No writer ever opens it, so a reader
        // that opened it for reading would never return.
        QVERIFY(QFile::remove(info));
        QCOMPARE(::mkfifo(QFile::encodeName(info).constData(), 0600), 0);
        QElapsedTimer timer;
        timer.start();
        QCOMPARE(InstallationInventory::version(bundle), std::nullopt);
        // Finishing within two seconds shows the FIFO was passed over rather than opened and
        // waited on.
        QVERIFY(timer.elapsed() < 2000);
    }

    // A copy left in ~/.vst3 beside the system's package: the newest copy's
    // version is the product's, wherever it stands, compared as versions
    // (1.10 after 1.9, a release after its pre-release).
    void newestCopyGivesTheVersion_data()
    {
        // Rows give the version of the copy under the home folder and of the system copy, and the
        // version the scan must report.
        QTest::addColumn<QString>("user");   // ~/.vst3's copy; "-": one without a version
        QTest::addColumn<QString>("system"); // the system folder's copy
        QTest::addColumn<QString>("version");
        QTest::newRow("older copy at home, system updated") << "1.0.4" << "1.1.0" << "1.1.0";
        QTest::newRow("newer copy at home") << "2.0.0" << "1.1.0" << "2.0.0";
        // Compared as text, "1.9" would come after "1.10", so this row shows that the parts are
        // compared as numbers.
        QTest::newRow("by number, not by letter") << "1.9" << "1.10" << "1.10";
        // 1.1.0-rc1 ranks below 1.1.0, so the system's release wins.
        QTest::newRow("pre-release at home, release in the system") << "1.1.0-rc1" << "1.1.0" << "1.1.0";
        // A copy without a version loses to any copy that has one.
        QTest::newRow("copy at home without a version") << "-" << "1.1.0" << "1.1.0";
    }

    void newestCopyGivesTheVersion()
    {
        QFETCH(QString, user);
        QFETCH(QString, system);
        QFETCH(QString, version);
        QTemporaryDir home;
        QTemporaryDir systemRoot;
        QVERIFY(home.isValid() && systemRoot.isValid());
        InstallationInventory::Roots roots = InstallationInventory::Roots::under(home.path());
        // The user VST3 folder is replaced by home/.vst3 and the system VST3 folder by a path
        // under a second temporary folder, each holding a single location.
        roots.userVst3 = {home.filePath(QStringLiteral(".vst3"))};
        roots.systemVst3 = {systemRoot.filePath(QStringLiteral("usr/lib/vst3"))};
        const QString name = QStringLiteral("/Kimbet PANDU.vst3/Contents/Resources/moduleinfo.json");
        QVERIFY(writeFile(roots.userVst3.first() + name,
                          user == QLatin1String("-") ? QByteArray("{\"Name\": \"Kimbet PANDU\",}")
                                                     : sdkModuleInfo(user.toUtf8().constData())));
        QVERIFY(writeFile(roots.systemVst3.first() + name, sdkModuleInfo(system.toUtf8().constData())));

        const InstallationState state =
            InstallationInventory(roots).scan(QStringLiteral("pandu"), QStringLiteral("PANDU"), std::nullopt);
        // Both copies count as installed, whatever their versions.
        QCOMPARE(state.components.size(), 2);
        // The user copy is listed first even when the system copy supplies the version.
        QCOMPARE(state.components.first().domain, InstallDomain::user);
        QCOMPARE(state.version(), std::optional(version));
        // The spaces on both sides keep a longer value from matching: " version=1.1.0 " does not
        // occur in a line reading "version=1.1.0-rc1 ".
        QVERIFY(hubtest::logLines().first().contains(QStringLiteral(" version=") + version + QStringLiteral(" ")));
    }

    // The state is filled by hand, with no scan, to test the readings derived from its components.
    // Each entry is kind, domain, path and an optional version.
    void derivedReadings()
    {
        InstallationState state;
        state.components = {
            {InstalledComponentKind::maxPackage, InstallDomain::user, QStringLiteral("/m"), QStringLiteral("4")},
            {InstalledComponentKind::audioUnit, InstallDomain::system, QStringLiteral("/a"), QStringLiteral("2")},
            {InstalledComponentKind::vst3, InstallDomain::user, QStringLiteral("/v"), std::nullopt},
        };
        // VST3 has none, so the Audio Unit's version wins over the package's.
        QCOMPARE(state.version(), std::optional(QStringLiteral("2")));
        // The formats follow kind order VST3, AU, MAX PACKAGE rather than list order, which here
        // is package, Audio Unit, VST3.
        QCOMPARE(state.formatsText(), QStringLiteral("VST3 \u00B7 AU \u00B7 MAX PACKAGE"));
        // Only the Audio Unit is in the system domain.
        QCOMPARE(state.systemComponents().size(), 1);
        QCOMPARE(state.systemComponents().first().path, QStringLiteral("/a"));
        // With the Audio Unit gone and VST3 still without a version, the package's "4" is next in
        // line.
        state.components.removeAt(1);
        QCOMPARE(state.version(), std::optional(QStringLiteral("4")));
        // A state without components gives an empty string; the em dash belongs to the log line
        // only.
        QCOMPARE(InstallationState{}.formatsText(), QString());
    }

    void devicePackage_data()
    {
        // Each row gives the product id, the description file's content, the expected version and
        // whether the package counts as present.
        QTest::addColumn<QString>("id");
        QTest::addColumn<QByteArray>("info"); // empty: no package folder; "-": folder without a description
        QTest::addColumn<std::optional<QString>>("version");
        QTest::addColumn<bool>("present");
        QTest::newRow("installed") << QStringLiteral("brell") << QByteArray(R"({"name":"Kimbet QUARLO","version":"1.2.3"})")
                                   << std::optional(QStringLiteral("1.2.3")) << true;
        // The id matches in any case, and a four-part version is accepted.
        QTest::newRow("id in another case") << QStringLiteral("BRELL") << QByteArray(R"({"name":"Kimbet QUARLO","version":"10.0.0.7"})")
                                            << std::optional(QStringLiteral("10.0.0.7")) << true;
        QTest::newRow("folder without description") << QStringLiteral("Brell") << QByteArray("-") << std::optional<QString>() << true;
        // A description naming another product leaves the package present but without a version.
        QTest::newRow("foreign description") << QStringLiteral("brell") << QByteArray(R"({"name":"Other","version":"1.0"})")
                                             << std::optional<QString>() << true;
        // "1.02" has a part with a leading zero, which isWellFormedVersion rejects, so the version
        // is dropped while the package stays present.
        QTest::newRow("malformed version") << QStringLiteral("brell") << QByteArray(R"({"name":"Kimbet QUARLO","version":"1.02"})")
                                           << std::optional<QString>() << true;
        QTest::newRow("absent") << QStringLiteral("brell") << QByteArray() << std::optional<QString>() << false;
    }

    void devicePackage()
    {
        QFETCH(QString, id);
        QFETCH(QByteArray, info);
        QFETCH(std::optional<QString>, version);
        QFETCH(bool, present);
        QTemporaryDir root;
        const auto roots = InstallationInventory::Roots::under(root.path());
        // The package folder is named with the vendor-prefixed name under the roots' maxPackages
        // folder.
        const QString folder = roots.maxPackages + QStringLiteral("/Kimbet QUARLO");
        // An empty info means no folder at all; "-" means a folder with no package-info.json.
        if (!info.isEmpty())
            QVERIFY(QDir().mkpath(folder));
        if (!info.isEmpty() && info != "-")
            QVERIFY(writeFile(folder + QStringLiteral("/package-info.json"), info));
        const InstallationState state = InstallationInventory(roots).scan(id, QStringLiteral("QUARLO"), std::nullopt);
        QCOMPARE(state.productId, id);
        QCOMPARE(state.installName, QStringLiteral("Kimbet QUARLO"));
        // Only a single path is probed for a device package, unlike the 5 x candidates of the
        // bundle scan.
        QCOMPARE(state.probedPathCount, 1);
        QCOMPARE(state.components.size(), present ? 1 : 0);
        if (present) {
            QCOMPARE(state.components.first().kind, InstalledComponentKind::maxPackage);
            QCOMPARE(state.components.first().domain, InstallDomain::user);
            QCOMPARE(state.components.first().version, version);
        }
        // Exactly one log line. A missing version is shown as "-" here, not as the em dash of the
        // scan summary.
        QCOMPARE(hubtest::logLines(),
                 QStringList{QStringLiteral("[Scan] ") + id + QStringLiteral(": max package ")
                             + (present ? QStringLiteral("present") : QStringLiteral("absent")) + QStringLiteral(" version=")
                             + version.value_or(QStringLiteral("-")) + QStringLiteral(" at ") + folder});
    }

    void versionPattern_data()
    {
        QTest::addColumn<QString>("version");
        QTest::addColumn<bool>("wellFormed");
        // Accepted: one to four dot-separated parts of plain digits without leading zeros, a lone
        // "0", and parts as long as six digits.
        for (const char *ok : {"1", "1.2.3", "10.0.0.7", "0", "999999.0"})
            QTest::newRow(ok) << QString::fromLatin1(ok) << true;
        // Rejected, in order: a leading zero, five parts, a seven-digit part, a suffix, empty
        // text, a trailing dot, a leading space, a trailing newline and a digit outside ASCII. Row
        // names get a "bad " prefix so the empty value still has a readable name.
        for (const char *bad : {"01.2", "1.2.3.4.5", "1234567", "1.2-beta", "", "1.", " 1", "1\n", "\u0661"})
            QTest::newRow(qPrintable(QStringLiteral("bad ") + QString::fromUtf8(bad))) << QString::fromUtf8(bad) << false;
    }

    void versionPattern()
    {
        QFETCH(QString, version);
        QFETCH(bool, wellFormed);
        QCOMPARE(BrellPackage::isWellFormedVersion(version), wellFormed);
    }

    // The rows pair Info.json entries with the version HubOrsel::bundleVersion must build from
    // them.
    void orselBundleVersion_data()
    {
        QTest::addColumn<QString>("entries");
        QTest::addColumn<std::optional<QString>>("version");
        // A short version with fewer than three parts gets the build appended as one more part:
        // "3" and "45" give "3.45".
        QTest::newRow("3 + 45") << shortVersion("3") + build("45") << std::optional(QStringLiteral("3.45"));
        QTest::newRow("1.4 + 212") << shortVersion("1.4") + build("212") << std::optional(QStringLiteral("1.4.212"));
        // With three parts already present, the build 45 is left out.
        QTest::newRow("three parts stay") << shortVersion("3.1.0") + build("45") << std::optional(QStringLiteral("3.1.0"));
        // Without a short version there is no version at all, even with a build.
        QTest::newRow("no short version") << build("45") << std::optional<QString>();
        // The short version is trimmed to "2.0", and a blank build adds nothing.
        QTest::newRow("blank build") << shortVersion(" 2.0 ") + build("  ") << std::optional(QStringLiteral("2.0"));
        // An integer short version is not text, so no version is read.
        QTest::newRow("short version not text") << QStringLiteral("<key>CFBundleShortVersionString</key><integer>3</integer>")
                                                << std::optional<QString>();
        // Empty pieces are not counted: "1.." has only one non-empty part, so the build is
        // appended with a dot to the unchanged text, giving "1...7".
        QTest::newRow("empty pieces dropped") << shortVersion("1..") + build("7") << std::optional(QStringLiteral("1...7"));
    }

    void orselBundleVersion()
    {
        QFETCH(QString, entries);
        QFETCH(std::optional<QString>, version);
        QTemporaryDir root;
        const QString bundle = root.filePath(QStringLiteral("Kimbet ORSEL"));
        // The Info.json goes straight into a folder under the temporary root, which is enough for
        // bundleVersion.
        QVERIFY(writeFile(bundle + QStringLiteral("/Info.json"), infoJson(entries)));
        QCOMPARE(HubOrsel::bundleVersion(bundle), version);
        // A folder that does not exist gives no version.
        QVERIFY(!HubOrsel::bundleVersion(root.filePath(QStringLiteral("Missing.app"))));
    }

    // A catalogue name that climbs out of the folder searched finds nothing
    // there, even where a folder stands that another user could have made.
    void installNameStaysInItsFolder_data()
    {
        // Each override is a name that leads out of, or deeper into, the user application folder.
        QTest::addColumn<QString>("override");
        QTest::newRow("climbs out") << "../../shared/kimbet-orsel";
        QTest::newRow("absolute") << "/shared/kimbet-orsel";
        QTest::newRow("into a folder") << "sub/kimbet-orsel";
        QTest::newRow("dot dot") << "..";
        QTest::newRow("dot") << ".";
    }

    void installNameStaysInItsFolder()
    {
        QFETCH(QString, override);
        QTemporaryDir root;
        const auto roots = InstallationInventory::Roots::under(root.path());
        // The same override is turned into a real folder: "../../" is resolved from the user
        // application folder, an absolute path is placed under the temporary root, and anything
        // else lies inside the user application folder.
        QString planted = override;
        if (planted.startsWith(QLatin1String("../../")))
            planted = QDir::cleanPath(roots.userApplications.first() + QLatin1Char('/') + planted);
        else if (planted.startsWith(QLatin1Char('/')))
            planted = root.path() + planted;
        else
            planted = roots.userApplications.first() + QLatin1Char('/') + planted;
        planted = QDir::cleanPath(planted);
        // The planted folder gets an Info.json with version 9.9 and, below, a bin/orsel program,
        // so a scan that followed the override would find a complete application there.
        QVERIFY(writeFile(planted + QStringLiteral("/Info.json"), infoJson(shortVersion("9.9"))));
        // The system application folder exists during the scan too.
        QVERIFY(QDir().mkpath(roots.systemApplications.first()));
        QVERIFY(writeFile(planted + QStringLiteral("/bin/orsel"), "#!/bin/sh\n"));
        // Each of these overrides fails isPlainInstallName.
        QVERIFY(!InstallationInventory::isPlainInstallName(override));
        // None of them appears among the candidates, even though the override is normally the
        // first candidate.
        QVERIFY(!InstallationInventory::installNameCandidates("orsel", std::nullopt, override).contains(override));
        const InstallationState state = InstallationInventory(roots).scan("orsel", "Orsel", override);
        QVERIFY2(state.components.isEmpty(), qPrintable(state.components.value(0).path));
        // The install name does not take the override either.
        QVERIFY(state.installName != override);
        // A name with a space but no separators or dots counts as plain.
        QVERIFY(InstallationInventory::isPlainInstallName(QStringLiteral("Kimbet ORSEL")));
    }

    // The program OPEN runs is this user's or root's, and no one else may
    // change it or the folders it lies in.
    void programIsTrusted_data()
    {
        QTest::addColumn<QString>("change");
        QTest::addColumn<bool>("runs");
        QTest::newRow("own program") << "" << true;
        QTest::newRow("program others may write") << "program-o+w" << false;
        QTest::newRow("program the group may write") << "program-g+w" << false;
        QTest::newRow("bin others may write") << "bin-o+w" << false;
        QTest::newRow("folder others may write") << "folder-o+w" << false;
        QTest::newRow("program of another user") << "program-owner" << false;
        QTest::newRow("folder of another user") << "folder-owner" << false;
    }

    void programIsTrusted()
    {
        QFETCH(QString, change);
        QFETCH(bool, runs);
        // Handing a file to another owner needs root, so those rows are skipped for other users.
        if (change.endsWith(QLatin1String("-owner")) && ::geteuid() != 0)
            QSKIP("needs root to make files of another user");
        QTemporaryDir root;
        const QString app = root.filePath(QStringLiteral("Kimbet ORSEL"));
        const QString program = app + QStringLiteral("/bin/orsel");
        QVERIFY(writeFile(program, "#!/bin/sh\n"));
        // The application folder, bin and the program all get 0755, so the base case has no group
        // or other write bit, whatever the umask.
        for (const QString &path : {app, app + QStringLiteral("/bin")})
            QCOMPARE(::chmod(QFile::encodeName(path).constData(), 0755), 0);
        QCOMPARE(::chmod(QFile::encodeName(program).constData(), 0755), 0);
        // The row's prefix picks what to change: the program, the bin folder or the application
        // folder.
        const QString target = change.startsWith(QLatin1String("program")) ? program
                             : change.startsWith(QLatin1String("bin"))   ? app + QStringLiteral("/bin")
                                                                         : app;
        // 0757 adds other-write, and 0775 below adds group-write.
        if (change.endsWith(QLatin1String("o+w")))
            QCOMPARE(::chmod(QFile::encodeName(target).constData(), 0757), 0);
        else if (change.endsWith(QLatin1String("g+w")))
            QCOMPARE(::chmod(QFile::encodeName(target).constData(), 0775), 0);
        else if (change.endsWith(QLatin1String("-owner")))
            QCOMPARE(::chown(QFile::encodeName(target).constData(), 65534, 65534), 0);
        // The program path comes back only in the base case; each single change gives nullopt.
        QCOMPARE(InstallationInventory::applicationExecutable(app), runs ? std::optional(program) : std::nullopt);
    }

    // Odd files in a bundle neither hold the scan up nor bring it down: a
    // named pipe is not read, a list nested deeper than any real one is
    // refused, an oversized file is not read.
    void oddFilesInBundles_data()
    {
        // Each row gives a file's path inside the bundle, what to put there and the version the
        // scan must still report.
        QTest::addColumn<QString>("file"); // in the bundle
        QTest::addColumn<QString>("kind"); // "pipe", "deep", "huge"
        QTest::addColumn<std::optional<QString>>("version");
        const std::optional<QString> fromList(QStringLiteral("2.0"));
        // With moduleinfo.json replaced by a pipe, the version 2.0 comes from the bundle's
        // Info.plist.
        QTest::newRow("pipe at moduleinfo.json") << "Contents/Resources/moduleinfo.json" << "pipe" << fromList;
        QTest::newRow("pipe at the top moduleinfo.json") << "Contents/moduleinfo.json" << "pipe" << fromList;
        // With the Info.plist itself a pipe, no version is left to read.
        QTest::newRow("pipe at Info.plist") << "Contents/Info.plist" << "pipe" << std::optional<QString>();
        QTest::newRow("deeply nested Info.plist") << "Contents/Info.plist" << "deep" << std::optional<QString>();
        // A moduleinfo.json over the size bound is skipped even though it names 6.6, and the
        // Info.plist's 2.0 is used instead.
        QTest::newRow("huge moduleinfo.json") << "Contents/Resources/moduleinfo.json" << "huge" << fromList;
        QTest::newRow("pipe at an application's Info.json") << "Info.json" << "pipe" << std::optional<QString>();
    }

    void oddFilesInBundles()
    {
        QFETCH(QString, file);
        QFETCH(QString, kind);
        QFETCH(std::optional<QString>, version);
        QTemporaryDir root;
        const auto roots = InstallationInventory::Roots::under(root.path());
        // Only the Info.json row concerns an application folder; all others build a VST3 bundle.
        const bool application = file == QLatin1String("Info.json");
        const QString bundle = application ? roots.userApplications.first() + QStringLiteral("/Kimbet VOSTRA")
                                           : roots.userVst3.first() + QStringLiteral("/Kimbet Vostra.vst3");
        const QString path = bundle + QLatin1Char('/') + file;
        QVERIFY(QDir().mkpath(QFileInfo(path).absolutePath()));
        // VST3 rows that do not replace Info.plist get a valid one with 2.0, so a readable
        // fallback is always present.
        if (!application && file != QLatin1String("Contents/Info.plist"))
            QVERIFY(writeFile(bundle + QStringLiteral("/Contents/Info.plist"), plist(shortVersion("2.0")).toUtf8()));
        if (kind == QLatin1String("pipe")) {
            QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0644), 0);
        } else if (kind == QLatin1String("deep")) {
            // 200000 nested arrays, far past the forty that propertyListReader already finds too
            // deep.
            const int depth = 200000;
            QByteArray deep = "<plist><dict><key>a</key>";
            deep += QByteArray("<array>").repeated(depth);
            deep += QByteArray("</array>").repeated(depth);
            deep += "</dict></plist>";
            QVERIFY(writeFile(path, deep));
            // The parser itself refuses this document, so the missing version does not depend on
            // the scan catching the nesting.
            QVERIFY(!platform::PropertyList::parseDictionary(deep));
        } else {
            // 3 << 20 is 3145728 spaces after a valid JSON object. The content stays readable, so
            // only its size can keep it from being parsed.
            QByteArray huge(3 << 20, ' ');
            huge.prepend(R"({"Version": "6.6"})");
            QVERIFY(writeFile(path, huge));
        }
        bool ended = false;
        if (application) {
            // The scan passes over a folder whose Info.json is not a plain
            // file; the readers themselves do not wait on one either.
            const auto read = readWithin(
                [bundle] {
                    // The three readers' results are joined, so the empty comparison below
                    // requires each of them to give nothing for a folder whose Info.json is a
                    // pipe.
                    return InstallationInventory::applicationVersion(bundle).value_or(QString())
                           + HubOrsel::bundleVersion(bundle).value_or(QString())
                           + InstallationInventory::applicationExecutable(bundle).value_or(QString());
                },
                path, &ended);
            QVERIFY2(ended, "reading Info.json blocked on a pipe");
            QCOMPARE(read, QString());
            return;
        }
        // The scan runs on a worker with the roots captured by value, so it can be cut loose if
        // the pipe holds it.
        const InstallationState state = readWithin(
            [roots] { return InstallationInventory(roots).scan("vostra", "Vostra", std::nullopt); }, path, &ended);
        QVERIFY2(ended, "the scan blocked on a pipe");
        // The odd file never stops the bundle from being found.
        QCOMPARE(state.components.size(), 1);
        QCOMPARE(state.components.first().version, version);
    }

    void propertyListReader_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<bool>("readable");
        // Every value kind the reader accepts appears in one dictionary, and the test checks that
        // each arrives typed as its tag says.
        QTest::newRow("all value kinds")
            << plist("<key>s</key><string>x</string><key>i</key><integer>-4</integer><key>r</key><real>1.5</real>"
                     "<key>t</key><true/><key>f</key><false/><key>d</key><date>2024-01-02T03:04:05Z</date>"
                     "<key>b</key><data>aGk=</data><key>a</key><array><string>1</string><integer>2</integer></array>"
                     "<key>n</key><dict><key>k</key><string>v</string></dict>").toUtf8()
            << true;
        // Binary property lists are not read.
        QTest::newRow("binary") << QByteArray("bplist00\x00\x01", 10) << false;
        // The root has to be a dictionary.
        QTest::newRow("root is an array") << QByteArray("<plist><array/></plist>") << false;
        // A value must follow a key.
        QTest::newRow("value without key") << QByteArray("<plist><dict><string>x</string></dict></plist>") << false;
        // A document cut off mid-tag is refused as a whole.
        QTest::newRow("cut short") << QByteArray("<plist><dict><key>a</key><string>x</str") << false;
        // The integer must be digits throughout.
        QTest::newRow("bad integer") << plist("<key>i</key><integer>12x</integer>").toUtf8() << false;
        // JSON text is not a property list.
        QTest::newRow("not xml") << QByteArray("{\"a\":1}") << false;
        // Forty nested arrays under the root dictionary already exceed the nesting limit.
        QTest::newRow("nested past the limit")
            << plist("<key>a</key>" + QString("<array>").repeated(40) + QString("</array>").repeated(40)).toUtf8() << false;
    }

    void propertyListReader()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(bool, readable);
        const auto list = platform::PropertyList::parseDictionary(bytes);
        QCOMPARE(list.has_value(), readable);
        if (readable) {
            QCOMPARE(list->value("s").toString(), QStringLiteral("x"));
            QCOMPARE(list->value("i").toLongLong(), -4);
            QCOMPARE(list->value("r").toDouble(), 1.5);
            QCOMPARE(list->value("t").toBool(), true);
            // The false value must stay a typed Bool, since toBool would also give false for a
            // missing key.
            QCOMPARE(list->value("f").typeId(), QMetaType::Bool);
            // The date is read as UTC.
            QCOMPARE(list->value("d").toDateTime(), QDateTime(QDate(2024, 1, 2), QTime(3, 4, 5), Qt::UTC));
            // The base64 text is decoded into bytes.
            QCOMPARE(list->value("b").toByteArray(), QByteArray("hi"));
            // The array keeps both items, a string and an integer.
            QCOMPARE(list->value("a").toList().size(), 2);
            QCOMPARE(list->value("n").toMap().value("k").toString(), QStringLiteral("v"));
        }
    }
};

HUB_TEST_MAIN(TestInstallationInventory)
#include "tst_installationinventory.moc"
