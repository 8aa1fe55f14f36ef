#include <mutex>

#include <QCoreApplication>
#include <QtTest>

#include "../data/ZipWriter.h"
#include "FetchRig.h"
#include "HubTestHome.h"
#include "HubTestLog.h"
#include "ScriptedHttpServer.h"

using hubtest::FetchRig;

// A pack archive behind a scripted backend and CDN: the answers the dev
// backend never gives (a range ignored, flipped bytes, a republished archive).
class TestHubRemotePackArchive : public QObject
{
    Q_OBJECT

    enum class Mode { honest, ignoreRange, flipByte };

    std::unique_ptr<hubtest::ScriptedHttpServer> m_server;
    std::mutex m_lock;
    QByteArray m_zip;
    Mode m_mode = Mode::honest;
    qint64 m_flipAt = -1;

    void serve(const QByteArray &zip, Mode mode = Mode::honest, qint64 flipAt = -1)
    {
        std::lock_guard<std::mutex> lock(m_lock);
        m_zip = zip;
        m_mode = mode;
        m_flipAt = flipAt;
    }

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
            std::lock_guard<std::mutex> lock(m_lock);
            QByteArray zip = m_zip;
            if (m_flipAt >= 0 && m_mode == Mode::flipByte)
                zip[m_flipAt] = char(zip[m_flipAt] ^ 0x5A);
            if (m_mode == Mode::ignoreRange) {
                res.status = 200;
                res.set_content(zip.toStdString(), "application/zip");
                return;
            }
            const std::string range = req.get_header_value("Range");
            qint64 first = 0, last = zip.size() - 1;
            if (range.rfind("bytes=-", 0) == 0) {
                first = qMax<qint64>(0, zip.size() - std::stoll(range.substr(7)));
            } else {
                const auto dash = range.find('-');
                first = std::stoll(range.substr(6, dash - 6));
                last = qMin<qint64>(last, std::stoll(range.substr(dash + 1)));
            }
            if (first >= zip.size()) {
                res.status = 416;
                res.set_header("Content-Range", "bytes */" + std::to_string(zip.size()));
                return;
            }
            res.status = 206;
            res.set_header("Content-Range", "bytes " + std::to_string(first) + "-" + std::to_string(last) + "/"
                                                + std::to_string(zip.size()));
            res.set_content(zip.mid(first, last - first + 1).toStdString(), "application/zip");
        });
        m_server->start();
    }

    void cleanupTestCase() { m_server->stop(); }

    void init()
    {
        QDir(HubPackLibrary::rootURL()).removeRecursively();
        QDir(HubPreviewCache::directory()).removeRecursively();
        hubtest::clearLog();
    }

    // The zip64 end record is read between the tail and the directory.
    void zip64ArchiveTakesFiveReadsInOrder()
    {
        const QByteArray sound = QByteArray("RIFF") + QByteArray(5000, 'w');
        ziptest::Options options;
        options.zip64End = true;
        const QByteArray zip =
            ziptest::build({ziptest::file("S/a.wav", sound, 8), ziptest::file("S/b.wav", "bb", 0)}, options);
        serve(zip);
        auto r = rig();
        const size_t mark = m_server->requests().size();
        const auto got = hubtest::await(r->archive.data("scripted", "S/a.wav", "/api/downloadPack?product=scripted",
                                                        r->client.client.get(), PackAddressIntent::download));
        QCOMPARE(got.bytes, sound);
        const QStringList ranges = rangesSince(mark);
        QCOMPARE(ranges.size(), 5);
        QCOMPARE(ranges[0], QString("bytes=-65557"));
        const auto length = [](const QString &range) {
            const QStringList bounds = range.mid(6).split('-');
            return bounds[1].toLongLong() - bounds[0].toLongLong() + 1;
        };
        QCOMPARE(length(ranges[1]), 56);
        QCOMPARE(length(ranges[3]), 30);
        QCOMPARE(ranges[3], QString("bytes=0-29")); // the first entry's local header
        QVERIFY(!r->archive.lastLegs().directoryWasCached);
    }

    // A flipped byte in an entry's data is a failure (after one fresh try),
    // and no file appears in the library.
    void flippedByteFailsAndWritesNothing()
    {
        const QByteArray sound = QByteArray("RIFF") + QByteArray(3000, 's');
        const QByteArray zip = ziptest::build({ziptest::file("S/a.wav", sound, 0)});
        serve(zip, Mode::flipByte, offsetOf(zip, sound) + 100);
        auto r = rig();
        const size_t mark = m_server->requests().size();
        const auto error = hubtest::awaitError(r->fetcher.file("scripted", "S/a.wav"));
        QVERIFY(error);
        const auto phase = r->fetcher.phase("scripted", "S/a.wav");
        QVERIFY(phase && phase->kind == HubSampleFetcher::Phase::Kind::failed);
        QVERIFY2(phase->message.contains("CRC-32 tutmuyor"), qPrintable(phase->message));
        QVERIFY(!QFileInfo::exists(HubPackLibrary::fileURL("scripted", "S/a.wav")));
        QVERIFY(hubtest::hiddenFilesBelow(HubPackLibrary::rootURL()).isEmpty());
        QCOMPARE(rangesSince(mark).size(), 8); // tail, directory, header, data; once more after dropping the caches
        QCOMPARE(hubtest::logLines().filter("dizin ve adresler birakildi").size(), 1);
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
        liar.declaredCompressed = 0x7FFFFFF0u;
        serve(ziptest::build({liar}));
        auto r = rig();
        const size_t mark = m_server->requests().size();
        const auto error = hubtest::awaitError(r->archive.data("scripted", "S/a.wav", "/api/downloadPack?product=scripted",
                                                               r->client.client.get(), PackAddressIntent::preview));
        QVERIFY(error);
        QVERIFY(HubSampleFetcher::message(error).startsWith("arsiv bozuk: girdi verisi araligi"));
        for (const QString &range : rangesSince(mark))
            QVERIFY2(!range.endsWith(QString::number(0x7FFFFFF0u + 29)), qPrintable(range));
        QCOMPARE(rangesSince(mark).size(), 6); // tail, directory, header; again once
    }

    void emptyEntryNeedsNoDataRead()
    {
        serve(ziptest::build({ziptest::file("S/empty.wav", QByteArray(), 0)}));
        auto r = rig();
        const size_t mark = m_server->requests().size();
        const auto got = hubtest::await(r->archive.data("scripted", "S/empty.wav", "/api/downloadPack?product=scripted",
                                                        r->client.client.get(), PackAddressIntent::preview));
        QVERIFY(got.bytes.isEmpty());
        QCOMPARE(rangesSince(mark).size(), 3);
    }

    void pathsAreCaseSensitive()
    {
        serve(ziptest::build({ziptest::file("S/a.wav", "abc", 0)}));
        auto r = rig();
        const auto error = hubtest::awaitError(r->archive.data("scripted", "s/A.wav", "/api/downloadPack?product=scripted",
                                                               r->client.client.get(), PackAddressIntent::preview));
        QCOMPARE(HubSampleFetcher::message(error), QString("s/A.wav pack arsivinde yok"));
    }
};

HUB_TEST_MAIN(TestHubRemotePackArchive)
#include "tst_hubremotepackarchive.moc"
