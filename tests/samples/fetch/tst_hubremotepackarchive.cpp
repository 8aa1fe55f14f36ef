#include <atomic>
#include <mutex>

#include <QCoreApplication>
#include <QRandomGenerator>
#include <QtTest>

#include "../data/ZipWriter.h"
#include "FetchRig.h"
#include "HubTestHome.h"
#include "HubTestLog.h"
#include "ScriptedHttpServer.h"
#include "core/Cancellation.h"
#include "core/NetworkWait.h"

using hubtest::FetchRig;

// A pack archive behind a scripted backend and CDN: the answers the dev
// backend never gives (a range ignored, flipped bytes, a republished archive).
class TestHubRemotePackArchive : public QObject
{
    Q_OBJECT

    enum class Mode { honest, ignoreRange, flipByte, truncateEntryReads };

    std::unique_ptr<hubtest::ScriptedHttpServer> m_server;
    std::mutex m_lock;
    QByteArray m_zip;
    Mode m_mode = Mode::honest;
    qint64 m_flipAt = -1;
    // A large archive without the memory: `m_pad` zero bytes are served
    // in place at `m_split` of the zip.
    qint64 m_split = 0;
    qint64 m_pad = 0;
    // Ranges longer than this are not served (and noted), so a test that
    // fails never pulls hundreds of megabytes.
    static constexpr qint64 largestServed = 1 << 20;
    std::atomic<int> m_oversized{0};
    // The CDN request (counted from 0) that stalls, for thirty seconds or
    // until the test ends; -1: none.
    std::atomic<int> m_stallAt{-1};
    std::atomic<int> m_cdnRequests{0};

    void serve(const QByteArray &zip, Mode mode = Mode::honest, qint64 flipAt = -1)
    {
        std::lock_guard<std::mutex> lock(m_lock);
        m_zip = zip;
        m_mode = mode;
        m_flipAt = flipAt;
        m_split = 0;
        m_pad = 0;
        m_oversized = 0;
        m_stallAt = -1;
        m_cdnRequests = 0;
    }

    void pad(qint64 at, qint64 bytes)
    {
        std::lock_guard<std::mutex> lock(m_lock);
        m_split = at;
        m_pad = bytes;
    }

    static void put32At(QByteArray &zip, qint64 at, quint32 value)
    {
        for (int i = 0; i < 4; ++i)
            zip[at + i] = char((value >> (8 * i)) & 0xFF);
    }

    static quint32 read32At(const QByteArray &zip, qint64 at)
    {
        quint32 value = 0;
        for (int i = 0; i < 4; ++i)
            value |= quint32(quint8(zip[at + i])) << (8 * i);
        return value;
    }

    static qint64 endRecordOf(const QByteArray &zip) { return zip.lastIndexOf(QByteArray("PK\x05\x06", 4)); }

    // The "Range" values the CDN received since `from`.
    QStringList rangesSince(size_t from) const
    {
        QStringList ranges;
        const auto seen = m_server->requests();
        for (size_t i = from; i < seen.size(); ++i) {
            if (seen[i].path.rfind("/cdn/", 0) != 0)
                continue;
            const auto found = seen[i].headers.find("Range");
            ranges << (found == seen[i].headers.end() ? QString() : QString::fromStdString(found->second));
        }
        return ranges;
    }

    std::unique_ptr<FetchRig> rig()
    {
        auto made = std::make_unique<FetchRig>(m_server->baseUrl());
        SamplePackIndex pack;
        pack.id = "scripted";
        pack.name = "SCRIPTED";
        pack.downloadEndpoint = "/api/downloadPack?product=scripted";
        made->directory.apply({pack}, "test");
        return made;
    }

    static qint64 offsetOf(const QByteArray &zip, const QByteArray &content)
    {
        return zip.indexOf(content);
    }

private slots:
    void initTestCase()
    {
        m_server = std::make_unique<hubtest::ScriptedHttpServer>();
        m_server->server().Get("/api/downloadPack", [](const httplib::Request &, httplib::Response &res) {
            res.status = 302;
            res.set_header("Location", "/cdn/scripted.zip?expires=1&sig=abc");
        });
        m_server->server().Get("/cdn/scripted.zip", [this](const httplib::Request &req, httplib::Response &res) {
            const_cast<httplib::Request &>(req).ranges.clear();
            const int index = m_cdnRequests++;
            if (index == m_stallAt)
                m_server->stall(30000);
            std::lock_guard<std::mutex> lock(m_lock);
            QByteArray zip = m_zip;
            if (m_flipAt >= 0 && m_mode == Mode::flipByte)
                zip[m_flipAt] = char(zip[m_flipAt] ^ 0x5A);
            if (m_mode == Mode::ignoreRange) {
                res.status = 200;
                res.set_content(zip.toStdString(), "application/zip");
                return;
            }
            const qint64 size = zip.size() + m_pad;
            const std::string range = req.get_header_value("Range");
            qint64 first = 0, last = size - 1;
            if (range.rfind("bytes=-", 0) == 0) {
                first = qMax<qint64>(0, size - std::stoll(range.substr(7)));
            } else {
                const auto dash = range.find('-');
                first = std::stoll(range.substr(6, dash - 6));
                last = qMin<qint64>(last, std::stoll(range.substr(dash + 1)));
            }
            if (first >= size) {
                res.status = 416;
                res.set_header("Content-Range", "bytes */" + std::to_string(size));
                return;
            }
            if (last - first + 1 > largestServed) {
                ++m_oversized;
                res.status = 500;
                return;
            }
            QByteArray body;
            for (qint64 at = first; at <= last; ++at)
                body.append(at < m_split ? zip[at] : at < m_split + m_pad ? '\0' : zip[at - m_pad]);
            // The answer claims the whole range but its body stops halfway.
            if (m_mode == Mode::truncateEntryReads && range.rfind("bytes=-", 0) != 0)
                body.truncate(body.size() / 2);
            res.status = 206;
            res.set_header("Content-Range", "bytes " + std::to_string(first) + "-" + std::to_string(last) + "/"
                                                + std::to_string(size));
            res.set_content(body.toStdString(), "application/zip");
        });
        m_server->start();
    }

    void cleanupTestCase() { m_server->stop(); }
    void cleanup() { m_server->releaseStalls(); }

    void init()
    {
        QDir(HubPackLibrary::rootURL()).removeRecursively();
        QDir(HubPreviewCache::directory()).removeRecursively();
        hubtest::clearLog();
    }

    // Many entries with long names: a central directory larger than the tail.
    static QList<ziptest::Item> manyEntries(int count)
    {
        QList<ziptest::Item> items;
        for (int i = 0; i < count; ++i)
            items << ziptest::file(QByteArray("S/filler/a-rather-long-name-for-entry-") + QByteArray::number(i) + ".wav",
                                   QByteArray::number(i), 0);
        return items;
    }

    static qint64 lengthOf(const QString &range)
    {
        const QStringList bounds = range.mid(6).split('-');
        return bounds[1].toLongLong() - bounds[0].toLongLong() + 1;
    }

    // What the tail holds is not read again: a small archive's zip64 record
    // and directory come with the tail; behind a long comment both need
    // their reads. The entry's header and data come in one read.
    void coldReadsFoldWhatTheTailHolds_data()
    {
        QTest::addColumn<bool>("longestComment");
        QTest::addColumn<bool>("bigDirectory");
        QTest::addColumn<QStringList>("reads"); // after the tail: what each read is
        QTest::newRow("small") << false << false << QStringList{"entry"};
        QTest::newRow("directory past the tail") << false << true << QStringList{"directory", "entry"};
        QTest::newRow("long comment") << true << false << QStringList{"zip64", "directory", "entry"};
    }

    void coldReadsFoldWhatTheTailHolds()
    {
        QFETCH(bool, longestComment);
        QFETCH(bool, bigDirectory);
        QFETCH(QStringList, reads);
        const QByteArray sound = QByteArray("RIFF") + QByteArray(5000, 'w');
        ziptest::Options options;
        options.zip64End = true;
        // The longest comment that leaves the zip64 locator in the tail (the
        // record and the directory before it are not).
        if (longestComment)
            options.comment = QByteArray(65557 - 22 - 20, 'c');
        QList<ziptest::Item> items{ziptest::file("S/a.wav", sound, 8), ziptest::file("S/b.wav", "bb", 0)};
        if (bigDirectory)
            items += manyEntries(1200);
        const QByteArray zip = ziptest::build(items, options);
        serve(zip);
        auto r = rig();
        const size_t mark = m_server->requests().size();
        const auto got = hubtest::await(r->archive.data("scripted", "S/a.wav", "/api/downloadPack?product=scripted",
                                                        r->client.client.get(), PackAddressIntent::download));
        QCOMPARE(got.bytes, sound);
        const QStringList ranges = rangesSince(mark);
        QCOMPARE(ranges.size(), 1 + reads.size());
        QCOMPARE(ranges[0], QString("bytes=-65557"));
        for (int i = 0; i < reads.size(); ++i) {
            if (reads[i] == "zip64")
                QCOMPARE(lengthOf(ranges[1 + i]), 56);
        }
        // The first entry's local header onwards: 30 bytes, its name, the
        // margin for the extra field (no central extra: the slack alone) and the data.
        const qint64 compressed = got.entry.compressedBytes;
        QCOMPARE(ranges.last(), QString("bytes=0-%1").arg(30 + 7 + HubRemotePackArchive::localExtraSlack + compressed - 1));
        QCOMPARE(r->archive.counters().rangeReads, ranges.size());
        QVERIFY(!r->archive.lastLegs().directoryWasCached);

        // Warm: one read, no signing.
        const size_t warmMark = m_server->requests().size();
        QCOMPARE(hubtest::await(r->archive.data("scripted", "S/b.wav", "/api/downloadPack?product=scripted",
                                                r->client.client.get(), PackAddressIntent::download))
                     .bytes,
                 QByteArray("bb"));
        QCOMPARE(rangesSince(warmMark).size(), 1);
        QCOMPARE(r->archive.counters().signRequests, 2);
    }

    // The local extra field is usually what the central one says, give or
    // take a few bytes; a longer one costs one more read for the rest of
    // the data, from where the first read ended (or from the data's start
    // when the field runs past it).
    void localExtraLongerThanTheMarginTakesASecondRead_data()
    {
        QTest::addColumn<int>("localExtra");
        QTest::addColumn<int>("entryReads");
        QTest::newRow("none") << 0 << 1;
        QTest::newRow("within the slack") << int(HubRemotePackArchive::localExtraSlack) << 1;
        QTest::newRow("a byte past the margin") << int(HubRemotePackArchive::localExtraSlack) + 1 << 2;
        QTest::newRow("past the margin and the data") << 20000 << 2;
    }

    void localExtraLongerThanTheMarginTakesASecondRead()
    {
        QFETCH(int, localExtra);
        QFETCH(int, entryReads);
        QByteArray sound = QByteArray("RIFF");
        for (int i = 0; i < 3000; ++i)
            sound += QByteArray::number(i * 7919 % 1000);
        ziptest::Item item = ziptest::file("S/a.wav", sound, 8);
        // A well-formed extra block (one field of unknown id) of the length asked.
        QByteArray extra;
        if (localExtra >= 4) {
            const int body = localExtra - 4;
            extra = QByteArray("\xfe\xca", 2) + char(body & 0xFF) + char(body >> 8) + QByteArray(body, 'x');
        } else {
            extra = QByteArray(localExtra, 'x');
        }
        item.localExtra = extra;
        item.centralExtra = QByteArray();
        const QByteArray zip = ziptest::build({item, ziptest::file("S/b.wav", "bb", 0)});
        serve(zip);
        auto r = rig();
        const QString endpoint = "/api/downloadPack?product=scripted";
        (void)hubtest::await(r->archive.entries("scripted", endpoint, r->client.client.get()));
        const size_t mark = m_server->requests().size();
        const auto got = hubtest::await(
            r->archive.data("scripted", "S/a.wav", endpoint, r->client.client.get(), PackAddressIntent::preview));
        QCOMPARE(got.bytes, sound);
        const QStringList ranges = rangesSince(mark);
        QCOMPARE(ranges.size(), entryReads);
        const qint64 compressed = got.entry.compressedBytes;
        const qint64 firstSpan = 30 + 7 + HubRemotePackArchive::localExtraSlack + compressed;
        QCOMPARE(ranges[0], QString("bytes=0-%1").arg(firstSpan - 1));
        if (entryReads == 2) {
            const qint64 dataStart = 30 + 7 + localExtra;
            QCOMPARE(ranges[1], QString("bytes=%1-%2").arg(qMax(firstSpan, dataStart)).arg(dataStart + compressed - 1));
        }
        // Saved to a file alike.
        const QString folder = HubPackLibrary::packFolder("scripted");
        const auto saved = hubtest::await(r->archive.save("scripted", "S/a.wav", endpoint, r->client.client.get(),
                                                          PackAddressIntent::download, folder));
        QCOMPARE(hubtest::fileBytes(saved.file), sound);
    }

    // Damage found while the entry streams in (a flipped byte, a wrong
    // CRC-32 in the directory, an answer that stops halfway) is a failure
    // after one fresh try, and nothing is left in the library: the entries
    // are large enough for the decoder to have written part of them.
    void damageWhileStreamingWritesNothing_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<int>("method");
        QTest::addColumn<QString>("message");
        QTest::newRow("flipped byte, stored") << 0 << 0 << "CRC-32 tutmuyor";
        QTest::newRow("flipped byte, small") << 3 << 0 << "CRC-32 tutmuyor";
        QTest::newRow("wrong CRC-32, DEFLATE") << 1 << 8 << "CRC-32 tutmuyor";
        QTest::newRow("wrong CRC-32, stored") << 1 << 0 << "CRC-32 tutmuyor";
        QTest::newRow("truncated answer") << 2 << 8 << "bayt istendi";
    }

    void damageWhileStreamingWritesNothing()
    {
        QFETCH(int, kind);
        QFETCH(int, method);
        QFETCH(QString, message);
        QByteArray sound = QByteArray("RIFF");
        if (kind == 3) {
            sound += QByteArray(3000, 's');
        } else {
            QRandomGenerator random(11);
            // Half noise, half silence: about 600 KB that DEFLATE cannot shrink to nothing.
            for (int i = 0; i < 75000; ++i) {
                const quint32 word = random.generate();
                sound.append(reinterpret_cast<const char *>(&word), 4);
                sound.append(QByteArray(4, '\0'));
            }
        }
        ziptest::Item item = ziptest::file("S/a.wav", sound, quint16(method));
        if (kind == 1)
            item.crc = ziptest::crcOf(sound) ^ 0x1u;
        const QByteArray zip = ziptest::build({item});
        if (kind == 0 || kind == 3)
            serve(zip, Mode::flipByte, offsetOf(zip, sound) + sound.size() - 100);
        else if (kind == 2)
            serve(zip, Mode::truncateEntryReads);
        else
            serve(zip);
        auto r = rig();
        const size_t mark = m_server->requests().size();
        const auto error = hubtest::awaitError(r->fetcher.file("scripted", "S/a.wav"));
        QVERIFY(error);
        const auto phase = r->fetcher.phase("scripted", "S/a.wav");
        QVERIFY(phase && phase->kind == HubSampleFetcher::Phase::Kind::failed);
        QVERIFY2(phase->message.contains(message), qPrintable(phase->message));
        QVERIFY(!QFileInfo::exists(HubPackLibrary::fileURL("scripted", "S/a.wav")));
        QVERIFY(hubtest::hiddenFilesBelow(HubPackLibrary::rootURL()).isEmpty());
        QCOMPARE(rangesSince(mark).size(), 4); // tail, entry; once more after dropping the caches
        QCOMPARE(hubtest::logLines().filter("dizin ve adresler birakildi").size(), 1);

        // The listening read fails alike.
        const auto heard = hubtest::awaitError(r->archive.data("scripted", "S/a.wav", "/api/downloadPack?product=scripted",
                                                               r->client.client.get(), PackAddressIntent::preview));
        QVERIFY(heard);
        QVERIFY2(HubSampleFetcher::message(heard).contains(message), qPrintable(HubSampleFetcher::message(heard)));
    }

    // An archive republished under the same address: the cached directory
    // points at the wrong bytes; the pack is read afresh once and succeeds.
    void republishedArchiveIsReadAgain()
    {
        const QByteArray a1 = QByteArray("RIFF-a1") + QByteArray(400, '1');
        const QByteArray b1 = QByteArray("RIFF-b1") + QByteArray(400, '2');
        serve(ziptest::build({ziptest::file("S/a.wav", a1, 8), ziptest::file("S/b.wav", b1, 8)}));
        auto r = rig();
        QCOMPARE(hubtest::fileBytes(hubtest::await(r->fetcher.file("scripted", "S/a.wav"))), a1);

        const QByteArray b2 = QByteArray("RIFF-b2") + QByteArray(900, '3');
        serve(ziptest::build({ziptest::file("S/new.wav", QByteArray(777, 'n'), 0), ziptest::file("S/a.wav", a1, 8),
                              ziptest::file("S/b.wav", b2, 8)}));
        const QString path = hubtest::await(r->fetcher.file("scripted", "S/b.wav"));
        QCOMPARE(hubtest::fileBytes(path), b2);
        QCOMPARE(hubtest::logLines().filter("[RemoteArchive] scripted: dizin ve adresler birakildi").size(), 1);
    }

    void rangeIgnoredIsRefused()
    {
        serve(ziptest::build({ziptest::file("S/a.wav", "abc", 0)}), Mode::ignoreRange);
        auto r = rig();
        QVERIFY(hubtest::awaitError(r->fetcher.file("scripted", "S/a.wav")));
        QCOMPARE(r->fetcher.phase("scripted", "S/a.wav"),
                 std::optional(HubSampleFetcher::Phase::failed("sunucu menzil istegini karsilamadi (200)")));
    }

    // A directory whose sizes run past the archive is damage: the range is
    // never asked for and no buffer is sized from it.
    void rangePastTheArchiveIsNeverRequested()
    {
        ziptest::Item liar = ziptest::file("S/a.wav", "abcdef", 0);
        // Under the ceiling for one sample, far past this small archive.
        const quint32 declared = 100u * 1024 * 1024;
        QVERIFY(declared < HubRemotePackArchive::maximumSampleBytes);
        liar.declaredCompressed = declared;
        serve(ziptest::build({liar}));
        auto r = rig();
        const size_t mark = m_server->requests().size();
        const auto error = hubtest::awaitError(r->archive.data("scripted", "S/a.wav", "/api/downloadPack?product=scripted",
                                                               r->client.client.get(), PackAddressIntent::preview));
        QVERIFY(error);
        QVERIFY(HubSampleFetcher::message(error).startsWith("arsiv bozuk: girdi verisi araligi"));
        for (const QString &range : rangesSince(mark))
            QVERIFY2(range == "bytes=-65557", qPrintable(range));
        QCOMPARE(rangesSince(mark).size(), 2); // the tail (holding the directory); again once
    }

    // An end record may claim any directory size: one larger than its
    // entries can fill, or than the ceiling, is refused before it is read.
    void lyingDirectorySizeIsNeverRead_data()
    {
        QTest::addColumn<quint32>("count");
        QTest::addColumn<quint32>("size");
        QTest::newRow("one entry, 384 MiB") << 1u << 384u * 1024 * 1024;
        QTest::newRow("one entry, a byte past its most")
            << 1u << quint32(HubRemotePackArchive::directoryEntryMaximumBytes + 1);
        QTest::newRow("many entries, past the ceiling")
            << 65534u << quint32(HubRemotePackArchive::maximumDirectoryBytes + 1);
    }

    void lyingDirectorySizeIsNeverRead()
    {
        QFETCH(quint32, count);
        QFETCH(quint32, size);
        QByteArray zip = ziptest::build({ziptest::file("S/a.wav", "abc", 0)});
        const qint64 end = endRecordOf(zip);
        const qint64 padding = 512LL * 1024 * 1024;
        // The directory claimed ends where the end record starts.
        zip[end + 8] = char(count & 0xFF);
        zip[end + 9] = char(count >> 8);
        zip[end + 10] = char(count & 0xFF);
        zip[end + 11] = char(count >> 8);
        put32At(zip, end + 12, size);
        put32At(zip, end + 16, quint32(end + padding - size));
        serve(zip);
        pad(end, padding);
        auto r = rig();
        const size_t mark = m_server->requests().size();
        const auto error = hubtest::awaitError(r->archive.data("scripted", "S/a.wav", "/api/downloadPack?product=scripted",
                                                               r->client.client.get(), PackAddressIntent::preview));
        QVERIFY(error);
        QVERIFY2(HubSampleFetcher::message(error).contains("merkezi dizin"), qPrintable(HubSampleFetcher::message(error)));
        QCOMPARE(m_oversized.load(), 0);
        QCOMPARE(rangesSince(mark), QStringList{"bytes=-65557"}); // the tail only, and no second try
    }

    // An entry may claim any compressed size that fits the archive: a sample
    // past the ceiling is refused before its data is read.
    void oversizedSampleIsNeverRead()
    {
        ziptest::Item liar = ziptest::file("S/a.wav", "abcdef", 0);
        liar.declaredCompressed = quint32(HubRemotePackArchive::maximumSampleBytes + 1);
        QByteArray zip = ziptest::build({liar, ziptest::file("S/b.wav", "bb", 0)});
        const qint64 end = endRecordOf(zip);
        const quint32 directoryOffset = read32At(zip, end + 16);
        const qint64 padding = 512LL * 1024 * 1024;
        put32At(zip, end + 16, quint32(directoryOffset + padding));
        serve(zip);
        pad(directoryOffset, padding);
        auto r = rig();
        const QString endpoint = "/api/downloadPack?product=scripted";
        // The archive is sound otherwise: its other entry reads.
        QCOMPARE(hubtest::await(r->archive.data("scripted", "S/b.wav", endpoint, r->client.client.get(),
                                                PackAddressIntent::preview))
                     .bytes,
                 QByteArray("bb"));
        const size_t mark = m_server->requests().size();
        const auto error = hubtest::awaitError(
            r->archive.data("scripted", "S/a.wav", endpoint, r->client.client.get(), PackAddressIntent::preview));
        QVERIFY(error);
        QVERIFY2(HubSampleFetcher::message(error).contains("fazla buyuk"), qPrintable(HubSampleFetcher::message(error)));
        QCOMPARE(m_oversized.load(), 0);
        QCOMPARE(rangesSince(mark).size(), 0);
    }

    // Quitting while a read waits: the archive (and the fetcher) go first,
    // then the network. Every waiting coroutine ends as cancelled without
    // touching what was deleted (the checking build reports any such use).
    void archiveDeletedWhileAReadWaits_data()
    {
        QTest::addColumn<int>("stallAt");
        QTest::addColumn<bool>("throughFetcher");
        QTest::newRow("tail, archive") << 0 << false;
        QTest::newRow("directory, archive") << 1 << false;
        QTest::newRow("entry data, archive") << 2 << false;
        QTest::newRow("tail, fetcher") << 0 << true;
        QTest::newRow("entry data, fetcher") << 2 << true;
    }

    void archiveDeletedWhileAReadWaits()
    {
        QFETCH(int, stallAt);
        QFETCH(bool, throughFetcher);
        // A directory larger than the tail, so that it has a read of its own.
        serve(ziptest::build(QList<ziptest::Item>{ziptest::file("S/a.wav", QByteArray("RIFF") + QByteArray(3000, 'q'), 8)}
                             + manyEntries(1200)));
        m_stallAt = stallAt;
        auto client = std::make_unique<hubtest::ClientRig>(m_server->baseUrl());
        TestClock clock;
        auto archive = std::make_unique<HubRemotePackArchive>(&client->network, &clock);
        HubPackContents contents;
        HubPackDirectory directory;
        SamplePackIndex pack;
        pack.id = "scripted";
        pack.name = "SCRIPTED";
        pack.downloadEndpoint = "/api/downloadPack?product=scripted";
        directory.apply({pack}, "test");
        auto fetcher = std::make_unique<HubSampleFetcher>(archive.get());
        fetcher->setStores(&contents, &directory);
        fetcher->setClient(client->client.get());

        QTimer::singleShot(600, [&] {
            fetcher.reset();
            archive.reset();
        });
        QTimer::singleShot(800, [&] { client.reset(); });
        QElapsedTimer timer;
        timer.start();
        const auto error = throughFetcher
                               ? hubtest::awaitError(fetcher->file("scripted", "S/a.wav"))
                               : hubtest::awaitError(archive->data("scripted", "S/a.wav",
                                                                   "/api/downloadPack?product=scripted",
                                                                   client->client.get(), PackAddressIntent::preview));
        QVERIFY(error);
        QVERIFY(!archive && !client);
        bool cancelled = isOperationCancelled(error);
        try {
            std::rethrow_exception(error);
        } catch (const TransportError &transport) {
            cancelled = transport.kind() == TransportError::Kind::cancelled;
        } catch (...) {
        }
        QVERIFY2(cancelled, qPrintable(HubSampleFetcher::describe(error)));
        // Soon after the archive and the network went, not at the stalled answer.
        QVERIFY2(timer.elapsed() < 5000, qPrintable(QString::number(timer.elapsed())));
        QCOMPARE(m_cdnRequests.load(), stallAt + 1);
    }

    // An empty entry: its local header is still read and checked; the file is made.
    void emptyEntryReadsItsHeaderOnly()
    {
        serve(ziptest::build({ziptest::file("S/empty.wav", QByteArray(), 0), ziptest::file("S/b.wav", "bb", 0)}));
        auto r = rig();
        const size_t mark = m_server->requests().size();
        const auto got = hubtest::await(r->archive.data("scripted", "S/empty.wav", "/api/downloadPack?product=scripted",
                                                        r->client.client.get(), PackAddressIntent::preview));
        QVERIFY(got.bytes.isEmpty());
        const QStringList ranges = rangesSince(mark);
        QCOMPARE(ranges.size(), 2);
        QCOMPARE(ranges[1], QString("bytes=0-%1").arg(30 + 11 + HubRemotePackArchive::localExtraSlack - 1));
        const QString path = hubtest::await(r->fetcher.file("scripted", "S/empty.wav"));
        QVERIFY(QFileInfo(path).isFile());
        QCOMPARE(QFileInfo(path).size(), 0);
    }

    void pathsAreCaseSensitive()
    {
        serve(ziptest::build({ziptest::file("S/a.wav", "abc", 0)}));
        auto r = rig();
        const auto error = hubtest::awaitError(r->archive.data("scripted", "s/A.wav", "/api/downloadPack?product=scripted",
                                                               r->client.client.get(), PackAddressIntent::preview));
        QCOMPARE(HubSampleFetcher::message(error), QString("s/A.wav pack arsivinde yok"));
    }

    // A path that the directory lists twice names its first entry, as the
    // archive's own listing does.
    void repeatedPathTakesTheFirstEntry()
    {
        serve(ziptest::build({ziptest::file("S/b.wav", "other", 0), ziptest::file("S/a.wav", "first", 0),
                              ziptest::file("S/a.wav", "second", 8)}));
        auto r = rig();
        const auto got = hubtest::await(r->archive.data("scripted", "S/a.wav", "/api/downloadPack?product=scripted",
                                                        r->client.client.get(), PackAddressIntent::preview));
        QCOMPARE(got.bytes, QByteArray("first"));
        QCOMPARE(got.entry.method, 0);
    }
};

HUB_TEST_MAIN(TestHubRemotePackArchive)
#include "tst_hubremotepackarchive.moc"
