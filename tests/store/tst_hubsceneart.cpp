/*
 * Tests the scene-picture cache HubSceneArt against a scripted local HTTP server and a development
 * backend. Each test registers products with scene URLs, then polls the returned future until it
 * finishes. It then checks the picture and JSON record pair in the cache folder, the shared
 * revision counter, the "[Scene]" log lines, and the in-memory image and veil caches. Routes are
 * set once in initTestCase. init clears the class state, points the package folder at ":/scenes"
 * and empties the cache folder, so tests never see each other's files. Helpers build PNG and TIFF
 * files whose headers state huge sizes while staying small, and read /proc to bound memory while
 * such pictures are refused.
 */
#include <cstring>

#include <QBuffer>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QImageReader>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <zlib.h>

#include "DevBackend.h"
#include "HubTestHome.h"
#include "HubTestLog.h"
#include "ScriptedHttpServer.h"
#include "StoreTestSupport.h"
#include "core/HubNetwork.h"
#include "core/Product.h"
#include "store/HubSceneArt.h"

namespace {

// A Product whose name is its id and which carries the given optional scene URL; every other field
// keeps its default.
Product product(const QString &id, const std::optional<QUrl> &scene)
{
    Product p;
    p.id = id;
    p.name = id;
    p.sceneURL = scene;
    return p;
}

// Polls every 5 ms through QTest::qWait so queued events keep being delivered while the pass runs.
// Gives up after 15 seconds and reports whether the future finished, so a stuck pass fails the
// check instead of hanging the run.
bool waitFor(QFuture<void> future)
{
    QDeadlineTimer deadline(15000);
    while (!future.isFinished() && !deadline.hasExpired())
        QTest::qWait(5);
    return future.isFinished();
}

// `height` copies of `row` deflated one at a time, so making them takes no
// more memory than a row; zlib's own wrapping around them.
QByteArray deflatedRows(QByteArray row, int height, int strategy)
{
    // Zero-initialised so the allocator fields are null and zlib uses its own allocator.
    z_stream stream{};
    // Window bits of 15 give a zlib-wrapped stream (header and Adler-32 trailer), the form PNG
    // IDAT data and TIFF deflate strips carry.
    deflateInit2(&stream, Z_DEFAULT_COMPRESSION, Z_DEFLATED, 15, 8, strategy);
    QByteArray deflated;
    char out[65536];
    for (int y = 0; y < height; ++y) {
        stream.next_in = reinterpret_cast<Bytef *>(row.data());
        stream.avail_in = uInt(row.size());
        // Only the last row is fed with Z_FINISH, so the stream is closed exactly once; earlier
        // rows may leave output buffered inside zlib.
        const int flush = y + 1 == height ? Z_FINISH : Z_NO_FLUSH;
        // Keeps calling deflate while it fills the whole 64 KB buffer, a sign more output may be
        // waiting, and on the final row while input remains.
        do {
            stream.next_out = reinterpret_cast<Bytef *>(out);
            stream.avail_out = sizeof out;
            deflate(&stream, flush);
            // Appends only what this call produced: the buffer size minus the space deflate left
            // unused.
            deflated.append(out, qsizetype(sizeof out - stream.avail_out));
        } while (stream.avail_out == 0 || (flush == Z_FINISH && stream.avail_in > 0));
    }
    deflateEnd(&stream);
    return deflated;
}

// A real PNG of one colour whose header states `width` x `height` pixels of
// `bitDepth` bits a channel, RGB or RGBA: 10000 x 10000 RGB of 8 bits comes
// to some 330 KB.
QByteArray onePNGColour(int width, int height, int bitDepth = 8, bool alpha = false)
{
    // PNG stores lengths, dimensions and CRCs with the most significant byte first.
    auto bigEndian = [](QByteArray &out, quint32 value) {
        for (int shift = 24; shift >= 0; shift -= 8)
            out.append(char((value >> shift) & 0xff));
    };
    // A PNG chunk is the data length, the 4-byte type, the data, then a CRC-32 over type and data
    // but not the length; that is why the typed bytes are built first.
    auto chunk = [&bigEndian](QByteArray &out, const char *type, const QByteArray &data) {
        const QByteArray typed = QByteArray(type, 4) + data;
        bigEndian(out, quint32(data.size()));
        out += typed;
        bigEndian(out, quint32(crc32(0, reinterpret_cast<const Bytef *>(typed.constData()), uInt(typed.size()))));
    };
    // IHDR data: width, height, bit depth, colour type, then the compression, filter and interlace
    // bytes.
    QByteArray header;
    bigEndian(header, quint32(width));
    bigEndian(header, quint32(height));
    header += char(bitDepth);
    header += char(alpha ? 6 : 2); // RGBA or RGB
    header += QByteArray(3, '\0'); // deflate, no filter, not interlaced

    // Each row filtered by its left neighbour: the first pixel, then zeros,
    // which run-length deflating packs some thousand to one.
    const int pixelBytes = (alpha ? 4 : 3) * bitDepth / 8;
    // One filter-type byte, then the pixels; for example 10000 RGB pixels of 8 bits make 1 + 30000
    // = 30001 bytes a row.
    QByteArray row(1 + pixelBytes * width, '\0');
    // Filter type 1 stores each byte as its difference from the same byte one pixel to the left,
    // so a single colour leaves only zeros after the first pixel.
    row[0] = char(1);
    for (int i = 0; i < pixelBytes; ++i)
        row[1 + i] = char(0x20 + 0x30 * i);

    // The fixed 8-byte PNG signature that every reader checks first.
    QByteArray png("\x89PNG\r\n\x1a\n", 8);
    chunk(png, "IHDR", header);
    // All rows go into one IDAT chunk; the run-length strategy suits the long zero runs.
    chunk(png, "IDAT", deflatedRows(row, height, Z_RLE));
    // An empty IEND chunk ends the file.
    chunk(png, "IEND", {});
    return png;
}

// A real TIFF of one colour, `width` x `height` pixels of four 32-bit
// floating-point samples (RGB and alpha), in one deflated strip.
QByteArray oneFloatTIFFColour(int width, int height)
{
    // The "II" byte order declares little-endian, so each value is written least significant byte
    // first over the given number of bytes.
    auto little = [](QByteArray &out, quint32 value, int bytes) {
        for (int i = 0; i < bytes; ++i)
            out.append(char((value >> (8 * i)) & 0xff));
    };
    // Sixteen bytes a pixel, four 4-byte floats; 4600 pixels make a 73600-byte row.
    QByteArray row(16 * width, '\0');
    const float colour[4] = {0.25f, 0.5f, 0.75f, 1.0f};
    for (int x = 0; x < width; ++x)
        std::memcpy(row.data() + 16 * x, colour, sizeof colour);
    // One strip holds every row; the default strategy is used because the float bytes repeat every
    // 16 bytes rather than in runs.
    const QByteArray strip = deflatedRows(row, height, Z_DEFAULT_STRATEGY);

    // One 12-byte directory entry: tag, field type, count, and either the value itself or the
    // offset where the values lie.
    struct Entry
    {
        quint16 tag;
        quint16 type; // 3 a 16-bit value, 4 a 32-bit one
        quint32 count;
        quint32 value;
    };
    // The directory starts right after the 8-byte header.
    constexpr quint32 directoryAt = 8;
    constexpr quint32 entries = 12;
    // Past the directory's 2-byte entry count, 12 bytes for each entry and the 4-byte
    // next-directory offset: 8 + 2 + 144 + 4 = 158.
    constexpr quint32 bitsAt = directoryAt + 2 + entries * 12 + 4;
    // Four 16-bit bits-per-sample values take 8 bytes, so the format values start at 166 and the
    // strip at 174.
    constexpr quint32 formatsAt = bitsAt + 8;
    constexpr quint32 stripAt = formatsAt + 8;
    // Entries are listed in ascending tag order, as TIFF readers expect. The two entries with a
    // count of 4 hold offsets, because four 16-bit values do not fit in the 4-byte value field.
    const Entry directory[entries] = {
        {256, 4, 1, quint32(width)},        {257, 4, 1, quint32(height)},
        {258, 3, 4, bitsAt},                {259, 3, 1, 8}, // deflate
        {262, 3, 1, 2},                     {273, 4, 1, stripAt}, // RGB
        {277, 3, 1, 4},                     {278, 4, 1, quint32(height)},
        {279, 4, 1, quint32(strip.size())}, {284, 3, 1, 1}, // samples interleaved
        {338, 3, 1, 2},                     {339, 3, 4, formatsAt}, // plain alpha; floating point
    };
    // The little-endian mark and the magic number 42 ('*'), followed by the directory's offset.
    QByteArray tiff("II*\0", 4);
    little(tiff, directoryAt, 4);
    little(tiff, entries, 2);
    for (const Entry &entry : directory) {
        little(tiff, entry.tag, 2);
        little(tiff, entry.type, 2);
        little(tiff, entry.count, 4);
        // A single 16-bit value fills only the first half of the value field; the next line pads
        // it so every entry stays 12 bytes.
        little(tiff, entry.value, entry.type == 3 && entry.count == 1 ? 2 : 4);
        if (entry.type == 3 && entry.count == 1)
            little(tiff, 0, 2);
    }
    little(tiff, 0, 4); // no further directory
    // These arrays and the strip after them must land exactly at bitsAt, formatsAt and stripAt,
    // because the directory points there.
    for (int i = 0; i < 4; ++i)
        little(tiff, 32, 2); // bits a sample
    for (int i = 0; i < 4; ++i)
        little(tiff, 3, 2); // IEEE floating point
    return tiff + strip;
}

// This process's resident memory (kB) and the most it held since
// resetPeakMemory().
qint64 statusKB(const char *field)
{
    // Linux only; returns -1 when the status file cannot be read or has no such field.
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n'))
        if (line.startsWith(field))
            return line.mid(qsizetype(qstrlen(field))).trimmed().split(' ').first().toLongLong();
    return -1;
}

// On Linux, writing "5" to clear_refs resets the peak resident size (VmHWM) to the current one.
// Returns false where the file cannot be written, and the memory test reports that as its failure.
bool resetPeakMemory()
{
    QFile clear(QStringLiteral("/proc/self/clear_refs"));
    return clear.open(QIODevice::WriteOnly) && clear.write("5") == 1;
}

// The scene cache's own log lines in order, each stripped of the 8-character "[Scene] " prefix.
QStringList sceneLines()
{
    QStringList lines;
    for (const QString &line : hubtest::logLines())
        if (line.startsWith("[Scene] "))
            lines << line.mid(8);
    return lines;
}

} // namespace

// The scripted server and its routes live as long as the test object, so they serve every test in
// the run.
class TestHubSceneArt : public QObject
{
    Q_OBJECT

private:
    hubtest::ScriptedHttpServer m_server;
    // The bytes /same.png answers with, always under the same ETag.
    QByteArray m_picture = storetest::pictureBytes(Qt::darkCyan, 80, 50);
    // Read by the /huge.png route at request time, so each row of the memory test sets it before
    // registering.
    QByteArray m_huge; // what /huge.png answers
    // Handed to HubSceneArt in initTestCase, before any test registers products.
    HubNetwork m_network{QUrl()};

    // Counts the GETs of path the dev backend has logged; the short wait is needed because the
    // backend writes its line only after the answer is sent.
    int devRequests(hubtest::DevBackend &backend, const QByteArray &path)
    {
        QTest::qWait(50); // its line follows the answer
        return int(backend.output().count("GET " + path + " -> "));
    }

    // Counts requests for path over the whole run, so tests compare counts taken before and after
    // rather than absolute values.
    int count(const std::string &path) const
    {
        int n = 0;
        for (const auto &seen : m_server.requests())
            n += seen.path == path ? 1 : 0;
        return n;
    }

private slots:
    // Routes cover each kind of answer the cache must handle: a picture with a fixed ETag, 204
    // with no body, text that is no picture, 503, 304 with no body, and whatever m_huge holds.
    void initTestCase()
    {
        HubSceneArt::setNetwork(&m_network);
        m_server.server().Get("/same.png", [this](const httplib::Request &, httplib::Response &res) {
            res.set_header("ETag", "\"same\"");
            res.set_content(m_picture.toStdString(), "image/png");
        });
        m_server.server().Get("/empty.png", [](const httplib::Request &, httplib::Response &res) { res.status = 204; });
        m_server.server().Get("/text.png", [](const httplib::Request &, httplib::Response &res) {
            res.set_content("just words", "text/plain");
        });
        m_server.server().Get("/busy.png", [](const httplib::Request &, httplib::Response &res) { res.status = 503; });
        m_server.server().Get("/unmodified.png", [](const httplib::Request &, httplib::Response &res) { res.status = 304; });
        m_server.server().Get("/huge.png", [this](const httplib::Request &, httplib::Response &res) {
            res.set_content(m_huge.toStdString(), "image/png");
        });
        m_server.start();
    }

    // Resets the class's memory first, then points packages at the ":/scenes" resource, then
    // deletes the cache folder, so every test starts with no copy on disk and an empty log.
    void init()
    {
        HubSceneArt::resetForTesting();
        HubSceneArt::setPackageFolderForTesting(":/scenes");
        QDir(HubSceneArt::cacheDirectory()).removeRecursively();
        hubtest::clearLog();
    }

    // Runs against a real backend serving a 480 x 300 scene.
    void againstDevBackend()
    {
        hubtest::DevBackend backend;
        QVERIFY2(backend.isRunning(), qPrintable(backend.errorString()));
        const QUrl url = backend.url("/media/art/scene-morvane.png");
        QSignalSpy revision(&HubSceneRevision::shared(), &HubSceneRevision::valueChanged);
        const int before = HubSceneRevision::shared().value();

        // Ids differing only in case share one pair of files.
        QVERIFY(waitFor(HubSceneArt::registerProducts({product("Morvane", url), product("MORVANE", url)})));
        // One pass that writes a picture bumps the revision exactly once, though two ids named it.
        QCOMPARE(HubSceneRevision::shared().value(), before + 1);
        QCOMPARE(revision.count(), 1);
        const QString folder = HubSceneArt::cacheDirectory();
        // Files are named from the lowercased id; the picture is stored as .jpg whatever the URL's
        // extension is.
        QCOMPARE(QDir(folder).entryList(QDir::Files, QDir::Name), (QStringList{"scene_morvane.jpg", "scene_morvane.json"}));
        const auto copy = HubSceneArt::validCachedData("morvane", url);
        QVERIFY(copy);
        QCOMPARE(copy->second.url, url.toString());
        QVERIFY(copy->second.etag);
        QCOMPARE(copy->second.bytes, copy->first.size());
        // The digest is stored as hex: 32 bytes give 64 characters.
        QCOMPARE(copy->second.sha256.size(), 64);
        QVERIFY(sceneLines().first().startsWith("morvane scene-morvane.png HTTP 200 "));
        QVERIFY(sceneLines().first().endsWith(" -- written"));
        QCOMPARE(devRequests(backend, "/media/art/scene-morvane.png"), 1);
        // Lookups ignore case too, so "MorVane" finds the copy written for "Morvane".
        const auto image = HubSceneArt::sceneImage("MorVane");
        QVERIFY(image);
        QCOMPARE(image->size(), QSize(480, 300));
        QVERIFY(HubSceneArt::hasScene("morvane"));

        // A second registration in the run sends nothing.
        QVERIFY(waitFor(HubSceneArt::registerProducts({product("morvane", url)})));
        // The count is still one: an id already fetched in this run is not asked for again.
        QCOMPARE(devRequests(backend, "/media/art/scene-morvane.png"), 1);

        // A new run asks again, gets 304 and keeps the copy.
        HubSceneArt::resetForTesting();
        // With the memory reset, only the disk pair remains, so the next pass sends a conditional
        // request.
        hubtest::clearLog();
        QVERIFY(waitFor(HubSceneArt::registerProducts({product("morvane", url)})));
        QCOMPARE(devRequests(backend, "/media/art/scene-morvane.png"), 2);
        QCOMPARE(sceneLines(), QStringList{"morvane scene-morvane.png HTTP 304 not modified"});
        // A 304 leaves the stored record exactly as it was and bumps no revision.
        QCOMPARE(HubSceneArt::validCachedData("morvane", url)->second, copy->second);
        QCOMPARE(HubSceneRevision::shared().value(), before + 1);
    }

    void changedAddressAndBadRecord()
    {
        hubtest::DevBackend backend;
        QVERIFY(backend.isRunning());
        const QUrl first = backend.url("/media/art/scene-pandu.png");
        QVERIFY(waitFor(HubSceneArt::registerProducts({product("pandu", first)})));
        QCOMPARE(HubSceneArt::sceneImage("pandu")->size(), QSize(480, 300));
        // Called only so the veil cache holds an entry that the change of address must drop.
        HubSceneArt::labelVeilOpacity("pandu");
        QVERIFY(HubSceneArt::hasCachedImageForTesting("pandu"));
        QVERIFY(HubSceneArt::hasCachedVeilForTesting("pandu"));

        // A changed address drops memory at once; the package picture shows
        // until the new one is written.
        const QUrl second = m_server.url("/busy.png");
        // registerProducts returns at once, so the in-memory state can be checked while the
        // request to the busy address is still pending.
        auto pass = HubSceneArt::registerProducts({product("pandu", second)});
        QVERIFY(!HubSceneArt::hasCachedImageForTesting("pandu"));
        QVERIFY(!HubSceneArt::hasCachedVeilForTesting("pandu"));
        // While nothing is written for the new address, the 1600 x 1000 package picture is shown
        // instead of the old copy.
        QCOMPARE(HubSceneArt::sceneImage("pandu")->size(), QSize(1600, 1000));
        QVERIFY(waitFor(pass));
        // A 503 is logged as not fetched.
        QVERIFY(sceneLines().contains("pandu busy.png HTTP 503 -- not fetched"));

        // Back to the first address, whose record is then spoiled.
        HubSceneArt::resetForTesting();
        // A fresh run asks the first address again and writes a valid pair.
        QVERIFY(waitFor(HubSceneArt::registerProducts({product("pandu", first)})));
        QCOMPARE(HubSceneArt::sceneImage("pandu")->size(), QSize(480, 300));
        QFile record(QDir(HubSceneArt::cacheDirectory()).filePath("scene_pandu.json"));
        QVERIFY(record.open(QIODevice::ReadOnly));
        QByteArray json = record.readAll();
        record.close();
        // Inserting a digit turns, say, "bytes":52000 into "bytes":152000, so the record no longer
        // matches the file's size.
        json.replace("\"bytes\":", "\"bytes\":1");
        QVERIFY(record.open(QIODevice::WriteOnly | QIODevice::Truncate));
        record.write(json);
        record.close();
        HubSceneArt::resetForTesting();
        auto again = HubSceneArt::registerProducts({product("pandu", first)});
        // During the refetch the package picture shows, so the spoiled pair is never used as a
        // copy.
        QCOMPARE(HubSceneArt::sceneImage("pandu")->size(), QSize(1600, 1000));
        // The spoiled pair counts as no copy: the picture is fetched again.
        QVERIFY(waitFor(again));
        // The pass wrote a new pair that matches its record again.
        QVERIFY(HubSceneArt::validCachedData("pandu", first));
    }

    // Answers that bring no usable picture: each gives one log line and writes no file.
    void answers_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("line");
        QTest::addColumn<bool>("written");
        QTest::newRow("204 empty") << "/empty.png" << "x empty.png HTTP 204 0 bytes -- not a picture, kept what was here" << false;
        QTest::newRow("text") << "/text.png" << "x text.png HTTP 200 10 bytes -- not a picture, kept what was here" << false;
        QTest::newRow("503") << "/busy.png" << "x busy.png HTTP 503 -- not fetched" << false;
        QTest::newRow("304 without copy") << "/unmodified.png" << "x unmodified.png HTTP 304 not modified" << false;
    }

    void answers()
    {
        QFETCH(QString, path);
        QFETCH(QString, line);
        QFETCH(bool, written);
        QVERIFY(waitFor(HubSceneArt::registerProducts({product("x", m_server.url(path))})));
        QCOMPARE(sceneLines(), QStringList{line});
        QCOMPARE(QFile::exists(QDir(HubSceneArt::cacheDirectory()).filePath("scene_x.jpg")), written);
        // A registered id still counts as having a scene even though no picture exists for it
        // anywhere, while sceneImage gives nothing.
        QVERIFY(HubSceneArt::hasScene("x"));
        QVERIFY(!HubSceneArt::sceneImage("x"));
    }

    void unchangedBytesKeepTheRecord()
    {
        const QUrl url = m_server.url("/same.png");
        QVERIFY(waitFor(HubSceneArt::registerProducts({product("same", url)})));
        const auto copy = HubSceneArt::validCachedData("same", url);
        QVERIFY(copy);
        // The stored validators are spoiled on purpose: a 200 with the same
        // bytes must leave the record as it is.
        HubSceneArt::Meta meta = copy->second;
        // A stale ETag lets the test see whether the 200 that follows rewrites the record.
        meta.etag = QStringLiteral("\"older\"");
        QFile record(QDir(HubSceneArt::cacheDirectory()).filePath("scene_same.json"));
        QVERIFY(record.open(QIODevice::WriteOnly | QIODevice::Truncate));
        record.write(meta.toJson());
        record.close();
        const int revision = HubSceneRevision::shared().value();
        // A reset is needed because the id was already fetched in this run and would not be asked
        // again.
        HubSceneArt::resetForTesting();
        hubtest::clearLog();
        QVERIFY(waitFor(HubSceneArt::registerProducts({product("same", url)})));
        QCOMPARE(sceneLines().size(), 1);
        QVERIFY(sceneLines().first().endsWith(" -- unchanged"));
        // The record keeps the stale ETag, though the server's answer carried "same", because the
        // bytes and their digest did not change.
        QCOMPARE(HubSceneArt::validCachedData("same", url)->second.etag, std::optional<QString>("\"older\""));
        QCOMPARE(HubSceneRevision::shared().value(), revision);
        // The conditional header carried the stored validator.
        const auto seen = m_server.requests().back();
        // The scripted server ignores If-None-Match and answers 200 regardless, which is what
        // drives the unchanged-bytes path.
        QCOMPARE(QString::fromStdString(seen.headers.find("If-None-Match")->second), QStringLiteral("\"older\""));
    }

    // A path that climbs out of the cache folder, and an id with an embedded NUL character.
    void unusableIdsNeverNameAFile_data()
    {
        QTest::addColumn<QString>("id");
        QTest::newRow("slash") << "../../evil";
        QTest::newRow("nul") << QString("ab") + QChar(u'\0') + "c";
    }

    void unusableIdsNeverNameAFile()
    {
        QFETCH(QString, id);
        const int before = count("/same.png");
        QVERIFY(waitFor(HubSceneArt::registerProducts({product(id, m_server.url("/same.png"))})));
        // Registered twice, yet neither pass may request the picture or write anything.
        QVERIFY(waitFor(HubSceneArt::registerProducts({product(id, m_server.url("/same.png"))})));
        QCOMPARE(count("/same.png"), before);
        // One log line for both passes: the refusal is reported once per run.
        QCOMPARE(sceneLines().size(), 1);
        QVERIFY(sceneLines().first().endsWith(" -- the id cannot name a file, no copy on disk"));
        QVERIFY(!QDir(HubSceneArt::cacheDirectory()).exists()
                || QDir(HubSceneArt::cacheDirectory()).entryList(QDir::Files).isEmpty());
        QVERIFY(!HubSceneArt::sceneImage(id));
    }

    // Every expected value equals 1 - 60/luma, floored at zero: 120 gives 0.5, 255 gives about
    // 0.765, and 60 or less gives 0.
    void veil_data()
    {
        QTest::addColumn<QColor>("colour");
        QTest::addColumn<double>("veil");
        QTest::newRow("black") << QColor(0, 0, 0) << 0.0;
        QTest::newRow("white") << QColor(255, 255, 255) << 1.0 - 60.0 / 255.0;
        QTest::newRow("luma 120") << QColor(120, 120, 120) << 0.5;
        QTest::newRow("luma 60") << QColor(60, 60, 60) << 0.0;
    }

    void veil()
    {
        QFETCH(QColor, colour);
        QFETCH(double, veil);
        QTemporaryDir package;
        QImage picture(1600, 1000, QImage::Format_RGB32);
        picture.fill(colour);
        // Saved at quality 100 so the decoded colour stays close enough for the 0.01 tolerance
        // below.
        QVERIFY(picture.save(package.filePath("scene_grey.jpg"), "JPG", 100));
        HubSceneArt::setPackageFolderForTesting(package.path());
        // Read from the package file under an uppercase id, so it also covers case-blind lookup.
        QVERIFY(qAbs(HubSceneArt::labelVeilOpacity("GREY") - veil) < 0.01);
        // The in-memory measure is exact, so the tolerance here is far tighter.
        QVERIFY(qAbs(HubSceneArt::measureVeil(picture) - veil) < 1e-9);
        QVERIFY(HubSceneArt::hasScene("grey"));
    }

    // A scene is decoded into memory of its own (on huge pages where the
    // system allows), named by its first bytes whatever its file is called:
    // the same pixels an ordinary decode gives.
    void decodedIntoItsOwnMemory_data()
    {
        QTest::addColumn<QImage::Format>("format");
        QTest::addColumn<QSize>("size");
        QTest::addColumn<QByteArray>("fileFormat");
        QTest::addColumn<bool>("ownMemory");
        // Rows marked true must decode into memory aligned on a 2 MiB boundary; the BMP and WebP
        // rows only need to decode the same pixels.
        QTest::newRow("colour JPEG") << QImage::Format_RGB32 << QSize(1600, 1000) << QByteArray("JPG") << true;
        QTest::newRow("grey JPEG") << QImage::Format_Grayscale8 << QSize(2400, 1500) << QByteArray("JPG") << true;
        QTest::newRow("PNG of 16 bits a channel") << QImage::Format_RGBA64 << QSize(1600, 1000) << QByteArray("PNG")
                                                  << true;
        QTest::newRow("PNG in a .jpg file") << QImage::Format_RGB32 << QSize(1600, 1000) << QByteArray("PNG") << true;
        QTest::newRow("BMP: the reader finds it") << QImage::Format_RGB32 << QSize(300, 200) << QByteArray("BMP")
                                                  << false;
        // A reader that states no format before it reads (it decodes into
        // four bytes a pixel): a picture a little over 4K is a scene all the
        // same.
        QTest::newRow("WebP at 4096 x 2304") << QImage::Format_RGB32 << QSize(4096, 2304) << QByteArray("WEBP")
                                             << false;
    }

    // Each row saves a picture as scene_mapped.jpg whatever its real format, so the loader must go
    // by content and not by the extension.
    void decodedIntoItsOwnMemory()
    {
        QFETCH(QImage::Format, format);
        QFETCH(QSize, size);
        QFETCH(QByteArray, fileFormat);
        QFETCH(bool, ownMemory);
        QTemporaryDir package;
        QImage picture(size, format);
        // Colours vary with x and y, so a decode that shifts or swaps pixels would show. Only
        // every seventh column is set, which keeps filling the larger pictures quick.
        for (int y = 0; y < picture.height(); ++y)
            for (int x = 0; x < picture.width(); x += 7)
                picture.setPixelColor(x, y, QColor::fromHsv((x + y) % 360, 200, (x * y) % 256));
        const QString file = package.filePath("scene_mapped.jpg");
        QVERIFY(picture.save(file, fileFormat.constData(), 90));
        HubSceneArt::setPackageFolderForTesting(package.path());
        const auto image = HubSceneArt::sceneImage("mapped");
        QVERIFY(image);
        QImageReader plainReader(file);
        // The plain reader also decides by content, so a PNG in a .jpg file is compared with its
        // PNG decode.
        plainReader.setDecideFormatFromContent(true);
        const QImage plain = plainReader.read();
        QCOMPARE(image->format(), plain.format());
        QCOMPARE(*image, plain);
        if (ownMemory)
            QCOMPARE(quintptr(image->constBits()) % (quintptr(2) << 20), quintptr(0));
    }

    // A picture larger than a scene may be is refused before anything is
    // made for it, whether it arrives or an older version kept it on disk; a
    // kept copy is removed, so no later start reads it. A scene may take the
    // image reader's own limit, 128 MB, counted in the format the reader
    // decodes into: a header stating more pixels than any screen shows (a
    // 10000 x 10000 PNG of one colour, some 330 KB), and fewer pixels of 8
    // or 16 bytes each (16 bits a channel, floating-point samples).
    void picturesLargerThanAScreenAreRefused_data()
    {
        // Decoded sizes against the 128 MB limit (134,217,728 bytes). 10000 x 10000 in 4-byte
        // RGB32 is 400,000,000 bytes. 4600 x 4600 is 21,160,000 pixels: 8-byte RGBA64 makes
        // 169,280,000 and 16-byte float makes 338,560,000. The same pixels in RGB32 would be
        // 84,640,000, under the limit.
        QTest::addColumn<QByteArray>("picture");
        QTest::addColumn<QSize>("size");
        QTest::addColumn<QImage::Format>("format");
        QTest::addColumn<bool>("keptOnDisk");
        const struct
        {
            const char *name;
            QByteArray picture;
            QSize size;
            QImage::Format format;
        } pictures[] = {
            {"10000 x 10000 PNG", onePNGColour(10000, 10000), QSize(10000, 10000), QImage::Format_RGB32},
            {"4600 x 4600 PNG of 16 bits a channel", onePNGColour(4600, 4600, 16, true), QSize(4600, 4600),
             QImage::Format_RGBA64},
            {"4600 x 4600 TIFF of floating-point samples", oneFloatTIFFColour(4600, 4600), QSize(4600, 4600),
             QImage::Format_RGBA32FPx4},
        };
        // Each picture is tried twice: once as it arrives from the server and once already on
        // disk.
        for (const auto &picture : pictures) {
            for (const bool kept : {false, true}) {
                QTest::addRow("%s, %s", picture.name, kept ? "kept on disk" : "arriving")
                    << picture.picture << picture.size << picture.format << kept;
            }
        }
    }

    void picturesLargerThanAScreenAreRefused()
    {
        QFETCH(QByteArray, picture);
        QFETCH(QSize, size);
        QFETCH(QImage::Format, format);
        QFETCH(bool, keptOnDisk);
        // Set before anything else, so /huge.png serves this row's bytes.
        m_huge = picture;
        QBuffer bytes(&m_huge);
        QImageReader reader(&bytes);
        // The reader parses only the header, confirming the stated size and format without
        // decoding.
        QCOMPARE(reader.size(), size);
        QCOMPARE(reader.imageFormat(), format);
        // Under 1 MB, so any large growth of the peak could only come from decoding.
        QVERIFY(m_huge.size() < 1024 * 1024);
        // A kept copy is paired with /unmodified.png, which answers 304, so the only bytes the
        // cache sees are those on disk.
        const QUrl url = m_server.url(keptOnDisk ? "/unmodified.png" : "/huge.png");
        const QDir folder(HubSceneArt::cacheDirectory());
        if (keptOnDisk) {
            QVERIFY(folder.mkpath("."));
            QFile file(folder.filePath("scene_huge.jpg"));
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(m_huge);
            file.close();
            HubSceneArt::Meta meta;
            // The record is written in the same form as a real one; the check below proves the
            // pair counts as a valid copy before the pass runs.
            meta.url = url.toString(QUrl::FullyEncoded);
            meta.sha256 = QString::fromLatin1(QCryptographicHash::hash(m_huge, QCryptographicHash::Sha256).toHex());
            meta.bytes = m_huge.size();
            QFile record(folder.filePath("scene_huge.json"));
            QVERIFY(record.open(QIODevice::WriteOnly));
            record.write(meta.toJson());
            record.close();
            QVERIFY(HubSceneArt::validCachedData("huge", url));
        }

        // Resetting the peak makes VmHWM after the pass reflect only this pass.
        QVERIFY2(resetPeakMemory(), "this system does not let a process reset its peak memory");
        const qint64 before = statusKB("VmRSS:");
        // The pass asks for a busy address first: the picture is read while
        // its own refresh still waits, as a start's prefetch reads it.
        auto pass = HubSceneArt::registerProducts({product("first", m_server.url("/busy.png")), product("huge", url)});
        // Checked before the pass finishes, while the prefetch may already be reading the kept
        // copy.
        QVERIFY(!HubSceneArt::sceneImage("huge"));
        QVERIFY(waitFor(pass));
        QVERIFY(!HubSceneArt::sceneImage("huge"));
        const qint64 grown = statusKB("VmHWM:") - before;
        // 32 MB is far below the 160 MB or more that decoding any of these pictures would need.
        QVERIFY2(grown < 32 * 1024, qPrintable(QStringLiteral("the peak grew by %1 MB").arg(grown / 1024)));

        // Neither file may exist afterwards: an arriving picture is never written, and a kept one
        // is removed.
        QVERIFY(!QFile::exists(folder.filePath("scene_huge.jpg")));
        QVERIFY(!QFile::exists(folder.filePath("scene_huge.json")));
        const QString refused = keptOnDisk
            ? QStringLiteral("huge unmodified.png -- not a picture a scene may be, the copy on disk removed")
            : QStringLiteral("huge huge.png HTTP 200 %1 bytes -- %2 x %3 pixels, larger than a scene may be, "
                             "kept what was here")
                  .arg(m_huge.size())
                  .arg(size.width())
                  .arg(size.height());
        QVERIFY2(sceneLines().contains(refused), qPrintable(sceneLines().join(u'\n')));
    }

    void veilAskedBeforeThePictureStaysZero()
    {
        const QUrl url = m_server.url("/same.png");
        QImage white(1600, 1000, QImage::Format_RGB32);
        white.fill(Qt::white);
        // Registered, not yet arrived: no picture, veil 0 (and remembered).
        auto pass = HubSceneArt::registerProducts({product("late", url)});
        // Asked before the picture arrives, the veil is 0, and that answer is cached.
        QCOMPARE(HubSceneArt::labelVeilOpacity("late"), 0.0);
        QVERIFY(HubSceneArt::hasCachedVeilForTesting("late"));
        QVERIFY(waitFor(pass));
        // Written: the veil entry was dropped and is measured anew.
        QVERIFY(!HubSceneArt::hasCachedVeilForTesting("late"));
        QVERIFY(HubSceneArt::sceneImage("late"));
    }

    void prefetchFillsTheCache()
    {
        // Every id in the prefetch list must have its picture in memory once the prefetch future
        // finishes.
        QVERIFY(waitFor(HubSceneArt::prefetchAll()));
        for (const QString &id : HubSceneArt::prefetchList())
            QVERIFY2(HubSceneArt::hasCachedImageForTesting(id), qPrintable(id));
    }

    void metaRoundTrip()
    {
        // Fields in order: url, etag (absent here), lastModified, sha256 and bytes.
        HubSceneArt::Meta meta{"https://a.test/x.png", std::nullopt, QStringLiteral("Tue, 01 Jan 2030 00:00:00 GMT"),
                               QString(64, 'a'), 12};
        // An absent ETag is left out of the JSON entirely, and keys follow the field order.
        QCOMPARE(meta.toJson(), QByteArray("{\"url\":\"https://a.test/x.png\",\"lastModified\":\"Tue, 01 Jan 2030 00:00:00 GMT\",\"sha256\":\""
                                           + QByteArray(64, 'a') + "\",\"bytes\":12}"));
        QCOMPARE(*HubSceneArt::Meta::fromJson(meta.toJson()), meta);
        // A record without a byte count is rejected rather than filled with a default.
        QVERIFY(!HubSceneArt::Meta::fromJson("{\"url\":\"x\",\"sha256\":\"y\"}"));
    }
};

HUB_TEST_GUI_MAIN(TestHubSceneArt)
#include "tst_hubsceneart.moc"
