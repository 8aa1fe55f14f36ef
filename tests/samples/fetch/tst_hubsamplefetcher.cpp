/*
 * Checks the sample fetcher against a local development backend, judging both what it returns and
 * the network traffic it causes. Each test builds a FetchRig that is signed in and has its
 * directory loaded. It then marks the end of the backend's output, runs fetches or listening
 * reads, and counts the address requests and pack range reads the backend logged after the mark.
 * init empties the pack library and the preview cache before each test, so every test starts cold.
 * The `together` helper starts many coroutine calls at once, so tests can check that callers share
 * transfers, answers and errors.
 */
#include <QCoreApplication>
#include <QDirIterator>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QtTest>

#include "FetchRig.h"
#include "HubTestHome.h"
#include "HubTestLog.h"
#include "core/HubPackArchive.h"

using hubtest::FetchRig;

namespace {

// Path of the sample inside its pack archive. The pack id is passed separately, and the fetcher's
// key joins the lower-cased pack id and this path, as in "quon/" + kick.
const QString kick = QStringLiteral("QUON/Drums/Kick_Deep_01.wav");

// Request counts taken from the backend log between markWire and wire.
struct Wire
{
    // GET /api/downloadPack lines, one per pack address the backend was asked to sign.
    int sign = 0;
    // GET lines under /cdn/packs/, one per range read of a pack archive.
    int ranges = 0;
};

// Runs `count` calls side by side and waits for all of them.
template<typename T, typename Make>
QList<std::exception_ptr> together(int count, Make make, QList<T> *results)
{
    // The counter and the error list live on the heap and are shared by every coroutine frame, so
    // each frame holds its own reference to them.
    auto left = std::make_shared<int>(count);
    auto errors = std::make_shared<QList<std::exception_ptr>>();
    QEventLoop loop;
    for (int i = 0; i < count; ++i) {
        // A captureless coroutine lambda, called at once, takes everything by value. Its frame
        // therefore never refers to the loop variable. Results are appended in completion order,
        // not start order.
        [](QCoro::Task<T> task, std::shared_ptr<int> left, std::shared_ptr<QList<std::exception_ptr>> errors,
           QList<T> *results, QEventLoop *loop) -> QCoro::Task<void> {
            try {
                // Only successes land in results and only failures in errors, so when all calls
                // end the two sizes add up to count.
                results->append(co_await std::move(task));
            } catch (...) {
                errors->append(std::current_exception());
            }
            // Runs after either branch, so the last call to finish, whether it succeeded or
            // failed, quits the loop.
            if (--*left == 0)
                loop->quit();
        }(make(), left, errors, results, &loop);
    }
    // If every call finished before this point, quit was called while the loop was not running, so
    // the loop is not entered at all. Otherwise the 20 s timer bounds the wait, and calls still
    // running at the timeout add nothing to errors.
    if (*left > 0) {
        QTimer::singleShot(20000, &loop, &QEventLoop::quit);
        loop.exec();
    }
    return *errors;
}

} // namespace

class TestHubSampleFetcher : public QObject
{
    Q_OBJECT

    std::unique_ptr<hubtest::DevBackend> m_backend;
    // Byte offset into the backend's output; wire counts only the text after it.
    qsizetype m_mark = 0;

    // The backend logs each answer just after sending it: let the lines of
    // what came before arrive, so none of them falls into the next count.
    void markWire()
    {
        QTest::qWait(150);
        // Everything logged so far, including late lines of earlier answers, falls before the
        // mark.
        m_mark = m_backend->output().size();
    }
    // Requests the backend logged since the mark: address requests and
    // range reads of pack archives.
    Wire wire()
    {
        QTest::qWait(150); // the backend logs each answer just after sending it
        Wire counted;
        // Splits the text after the mark into lines and matches by prefix, so requests to other
        // endpoints are not counted.
        for (const QByteArray &line : m_backend->output().mid(m_mark).split('\n')) {
            if (line.startsWith("[dev-backend] GET /api/downloadPack "))
                ++counted.sign;
            else if (line.startsWith("[dev-backend] GET /cdn/packs/"))
                ++counted.ranges;
        }
        return counted;
    }

    // Signs in with the given account unless the email is empty. An empty email leaves the rig
    // signed out, which the 401 case relies on. The directory is loaded in both cases.
    std::unique_ptr<FetchRig> rig(const QString &email = QStringLiteral("dev@kimbet.test"))
    {
        auto made = std::make_unique<FetchRig>(m_backend->baseUrl());
        if (!email.isEmpty())
            made->signIn(email);
        made->loadDirectory();
        return made;
    }

    // Lists the pack's directory through the archive, using the pack's download endpoint and the
    // rig's client. A path that is not in the pack yields a default entry, so size and CRC
    // comparisons against it fail.
    static HubPackEntry entryOf(FetchRig &r, const QString &pack, const QString &path)
    {
        for (const HubPackEntry &entry : hubtest::await(r.archive.entries(pack, "/api/downloadPack?product=" + pack,
                                                                          r.client.client.get()))) {
            if (entry.path == path)
                return entry;
        }
        return {};
    }

    // Reads the account's download history. Records that carry a sampleID are per-sample and are
    // skipped; a pack with no record counts 0.
    int packDownloadCount(FetchRig &r, const QString &pack)
    {
        for (const auto &record : hubtest::await(r.client.client->getPackDownloads("dev@kimbet.test")))
            if (record.product == pack && !record.sampleID)
                return int(record.downloadCount);
        return 0;
    }

private slots:
    void initTestCase()
    {
        // One backend serves the whole test case. If it does not start, initTestCase fails and the
        // case stops.
        m_backend = std::make_unique<hubtest::DevBackend>();
        QVERIFY2(m_backend->isRunning(), qPrintable(m_backend->errorString()));
    }

    void init()
    {
        // Without this, a library file or a listened copy from an earlier test would answer a
        // fetch without any request.
        QDir(HubPackLibrary::rootURL()).removeRecursively();
        QDir(HubPreviewCache::directory()).removeRecursively();
        hubtest::clearLog();
    }

    // Three fetches in one pack: a cold one, a second sample that reuses the cached address and
    // directory, and a repeat that the library file answers.
    void coldThenWarmFetch()
    {
        auto r = rig();
        const int downloadsBefore = packDownloadCount(*r, "quon");
        QList<HubSampleFetcher::Phase> seen;
        // The signal carries only the key, so the phase is read back at once and recorded as it
        // stands at that signal.
        connect(&r->fetcher, &HubSampleFetcher::phaseChanged, this, [&](const QString &key) {
            if (key != "quon/" + kick)
                return;
            if (const auto phase = r->fetcher.phase("quon", kick))
                seen.append(*phase);
        });

        markWire();
        // The pack id is given in upper case, yet the key, the library path and the log all use
        // "quon".
        const QString path = hubtest::await(r->fetcher.file("QUON", kick));
        Wire cold = wire();
        QCOMPARE(cold.sign, 2);   // preview for the directory, download for the entry
        // The tail (the small pack's directory lies in it), then the local
        // header and the data in one read.
        QCOMPARE(cold.ranges, 2);
        QCOMPARE(path, HubPackLibrary::fileURL("quon", kick));
        const HubPackEntry entry = entryOf(*r, "quon", kick);
        const QByteArray bytes = hubtest::fileBytes(path);
        // Size and CRC must match the directory entry, so the written file is the complete,
        // unpacked sample.
        QCOMPARE(bytes.size(), entry.bytes);
        QCOMPARE(hubtest::crcOf(bytes), entry.crc32);
        QVERIFY(r->contents.materialised().contains("quon/" + kick));
        QCOMPARE(r->fetcher.fetchedOverWire(), 1);
        // A finished fetch leaves no phase behind.
        QVERIFY(!r->fetcher.phase("quon", kick));
        QVERIFY(!seen.isEmpty());
        // Progress counts compressed bytes: with compressedBytes = N, the phases go from
        // fetching(0, 0) to fetching(N, N).
        QCOMPARE(seen.first(), HubSampleFetcher::Phase::fetching(0, 0));
        QCOMPARE(seen.last(), HubSampleFetcher::Phase::fetching(entry.compressedBytes, entry.compressedBytes));
        // No hidden files, such as temporary files, are left below the library root.
        QVERIFY(hubtest::hiddenFilesBelow(HubPackLibrary::rootURL()).isEmpty());

        const QStringList lines = hubtest::logLines();
        // The timing line must name the archive-wire door, mark both the directory and the address
        // as read from the wire, and end with the entry's uncompressed byte count.
        const QRegularExpression timing(
            "^\\[Get\\] quon / Kick_Deep_01\\.wav: door=archive-wire, tikdan sonra \\d+ ms \\| kuyruk \\d+ "
            "\\| dizin \\d+ \\(telden\\) \\| imza \\d+ \\(telden\\) \\| baslik \\d+ \\| el sikisma \\d+ "
            "\\| ilk bayt \\d+ \\| son bayt \\d+ \\| acma \\d+ \\| yazma \\d+, " + QString::number(entry.bytes) + " bayt$");
        QVERIFY2(!lines.filter(timing).isEmpty(), qPrintable(lines.join('\n')));
        QVERIFY(!lines.filter(QRegularExpression("^\\[SampleFetch\\] quon / Kick_Deep_01\\.wav: \\d+ bayt telden \\d+ ms'de indi$")).isEmpty());
        QVERIFY(!lines.filter(QRegularExpression("^\\[Get\\] quon/QUON/Drums/Kick_Deep_01\\.wav: satir IN LIBRARY \\(DRAG\\), tikdan sonra \\d+ ms$")).isEmpty());
        QVERIFY(!lines.filter(QRegularExpression("^\\[RemoteArchive\\] quon: \\d+ baytlik arsivin dizini \\d+ ms'de okundu, \\d+ girdi$")).isEmpty());

        // A second sample within the windows: its header and data in one read.
        QString second;
        // An empty endpoint and a null client are enough here, because the cold fetch left the
        // directory cached. The last .wav other than kick is picked.
        for (const HubPackEntry &candidate : hubtest::await(r->archive.entries("quon", "", nullptr)))
            if (candidate.path != kick && candidate.path.endsWith(".wav"))
                second = candidate.path;
        markWire();
        // Clearing the log lets the cached-address check below see only this fetch's lines.
        hubtest::clearLog();
        hubtest::await(r->fetcher.file("quon", second));
        const Wire warm = wire();
        // No new address and no directory read: only one range read, for the header and the data.
        QCOMPARE(warm.sign, 0);
        QCOMPARE(warm.ranges, 1);
        QVERIFY(r->archive.lastLegs().directoryWasCached);
        QVERIFY(r->archive.lastLegs().addressWasCached);
        QVERIFY(!hubtest::logLines().filter("(onbellek) | imza").isEmpty());

        // Door 1 now: no request, no phase, no log.
        markWire();
        hubtest::clearLog();
        seen.clear();
        // Same key again: the path is returned without any range read, phase or log line.
        QCOMPARE(hubtest::await(r->fetcher.file("quon", kick)), path);
        QCOMPARE(wire().ranges, 0);
        QVERIFY(seen.isEmpty());
        QVERIFY(hubtest::logLines().isEmpty());

        // Single samples never count as a pack download.
        QCOMPARE(packDownloadCount(*r, "quon"), downloadsBefore);
    }

    // A listening read asks for a preview address only, then reads the tail and the entry. It
    // returns the bytes, writes nothing to the library and counts as streamed, not fetched.
    void listeningReadSignsForPreviewOnly()
    {
        auto r = rig();
        markWire();
        const QByteArray bytes = hubtest::await(r->fetcher.audioForListening("quon", kick));
        const Wire counted = wire();
        QCOMPARE(counted.sign, 1);
        QCOMPARE(counted.ranges, 2);
        QCOMPARE(hubtest::crcOf(bytes), entryOf(*r, "quon", kick).crc32);
        QCOMPARE(r->fetcher.streamedForListening(), 1);
        QCOMPARE(r->fetcher.fetchedOverWire(), 0);
        QVERIFY(r->fetcher.phases().isEmpty());
        QVERIFY(!QFileInfo::exists(HubPackLibrary::packFolder("quon")));
        QVERIFY(!hubtest::logLines().filter(QRegularExpression("^\\[Listen\\] quon / Kick_Deep_01\\.wav: \\d+ bayt telden \\d+ ms'de dinlemek icin okundu \\(kutuphaneye yazilmadi\\)$")).isEmpty());
    }

    // Reuse windows on the injected clock: 225 s for preview, 2700 s for download.
    void addressWindows()
    {
        // 224 s after the first read, the preview address is still reused. One more second, 225 s
        // in all, brings a new request, so reuse holds only below 225 s. Download addresses work
        // the same way, with 2699 s reused and 2700 s renewed.
        auto r = rig();
        hubtest::await(r->fetcher.audioForListening("quon", kick));
        r->clock.advance(std::chrono::seconds(224));
        markWire();
        hubtest::await(r->fetcher.audioForListening("quon", kick));
        QCOMPARE(wire().sign, 0);
        r->clock.advance(std::chrono::seconds(1));
        markWire();
        hubtest::await(r->fetcher.audioForListening("quon", kick));
        QCOMPARE(wire().sign, 1);

        const QString other = QStringLiteral("QUON/Drums/Kick_Deep_01.wav");
        hubtest::await(r->archive.data("quon", other, "/api/downloadPack?product=quon", r->client.client.get(),
                                       PackAddressIntent::download));
        r->clock.advance(std::chrono::seconds(2699));
        markWire();
        hubtest::await(r->archive.data("quon", other, "/api/downloadPack?product=quon", r->client.client.get(),
                                       PackAddressIntent::download));
        QCOMPARE(wire().sign, 0);
        r->clock.advance(std::chrono::seconds(1));
        markWire();
        hubtest::await(r->archive.data("quon", other, "/api/downloadPack?product=quon", r->client.client.get(),
                                       PackAddressIntent::download));
        QCOMPARE(wire().sign, 1);
    }

    // Twenty callers of one key share one transfer and one answer.
    void concurrentCallsShareOneTransfer()
    {
        auto r = rig();
        markWire();
        QList<QString> paths;
        // Each call of the lambda starts a new file() task for the same key.
        const auto errors = together<QString>(20, [&] { return r->fetcher.file("quon", kick); }, &paths);
        QVERIFY(errors.isEmpty());
        QCOMPARE(paths.size(), 20);
        // All 20 callers got the same path, from one wire fetch with the cold fetch's two
        // addresses and two range reads.
        QCOMPARE(QSet<QString>(paths.begin(), paths.end()).size(), 1);
        QCOMPARE(r->fetcher.fetchedOverWire(), 1);
        const Wire counted = wire();
        QCOMPARE(counted.ranges, 2);
        QCOMPARE(counted.sign, 2);

        // Listening reads of one key, likewise.
        QString other;
        for (const HubPackEntry &candidate : hubtest::await(r->archive.entries("quon", "", nullptr)))
            if (candidate.path != kick && candidate.path.endsWith(".wav"))
                other = candidate.path;
        markWire();
        QList<QByteArray> sounds;
        // The directory and the preview address from the fetch above are reused, so 20 listeners
        // of a new key cost one range read.
        QVERIFY((together<QByteArray>(20, [&] { return r->fetcher.audioForListening("quon", other); }, &sounds)).isEmpty());
        QCOMPARE(sounds.size(), 20);
        QCOMPARE(QSet<QByteArray>(sounds.begin(), sounds.end()).size(), 1);
        QCOMPARE(r->fetcher.streamedForListening(), 1);
        QCOMPARE(wire().ranges, 1);

        // Twenty callers that all fail get the same error.
        QList<QString> none;
        // The path does not exist in the pack. All 20 callers fail, and each gets the same
        // message.
        const auto failures = together<QString>(20, [&] { return r->fetcher.file("quon", "QUON/nope.wav"); }, &none);
        QCOMPARE(failures.size(), 20);
        for (const auto &error : failures)
            QCOMPARE(HubSampleFetcher::message(error), QString("QUON/nope.wav pack arsivinde yok"));
    }

    // A burst of first plays of different samples reads the directory once.
    void burstOfFirstPlaysReadsTheDirectoryOnce()
    {
        auto r = rig();
        QStringList paths;
        // Only rows that come from a pack file are used; the first four are taken.
        for (const auto &row : hubtest::await(r->client.client->getPackSamples("quon")))
            if (row.origin.kind() == SampleRow::Origin::Case::packFile)
                paths << row.origin.path;
        QVERIFY(paths.size() >= 4);
        paths = paths.mid(0, 4);
        markWire();
        QList<QByteArray> sounds;
        int next = 0;
        // next++ gives each of the four calls a different path, since make is called once per call
        // in order.
        const auto errors = together<QByteArray>(4, [&] { return r->fetcher.audioForListening("quon", paths[next++]); }, &sounds);
        QVERIFY(errors.isEmpty());
        const Wire counted = wire();
        // The four first plays share one address request and one tail read for the directory, then
        // read each entry once.
        QCOMPARE(counted.sign, 1);
        QCOMPARE(counted.ranges, 1 + 4); // the tail holds the directory; one read per sample
    }

    // A drop target that stops waiting never cancels the fetch.
    void abandonedWaitKeepsTheFetch()
    {
        auto r = rig();
        {
            // The task is destroyed unawaited at the end of this scope.
            auto dropped = r->fetcher.file("quon", kick);
        }
        // The fetch is still registered after the waiter is gone, and it completes within 10 s and
        // writes the file.
        QVERIFY(r->fetcher.isFetching("quon/" + kick));
        QTRY_VERIFY_WITH_TIMEOUT(!r->fetcher.isFetching("quon/" + kick), 10000);
        QVERIFY(QFileInfo::exists(HubPackLibrary::fileURL("quon", kick)));
        QCOMPARE(r->fetcher.fetchedOverWire(), 1);
        QVERIFY(!r->fetcher.phase("quon", kick));
    }

    void listeningAndFetchingStayApart()
    {
        auto r = rig();
        // Both kinds of work on one key run at once and are tracked apart: each is counted once
        // and neither joins the other.
        auto listening = r->fetcher.audioForListening("quon", kick);
        auto fetching = r->fetcher.file("quon", kick);
        QVERIFY(r->fetcher.isListening("quon/" + kick));
        QVERIFY(r->fetcher.isFetching("quon/" + kick));
        hubtest::await(std::move(fetching));
        hubtest::await(std::move(listening));
        QCOMPARE(r->fetcher.fetchedOverWire(), 1);
        QCOMPARE(r->fetcher.streamedForListening(), 1);
    }

    void listenedCopyIsCopiedWithoutNetwork()
    {
        auto r = rig();
        const QByteArray sound("RIFF-listened-copy");
        // Fake bytes in the preview cache, under the name the cache derives from the pack and the
        // path.
        HubPreviewCache::store(sound, HubPreviewCache::entryName("quon", kick));
        markWire();
        // The mixed-case pack id folds to the same key. The library file is copied from the
        // listened bytes, so it equals them and not the archive entry.
        const QString path = hubtest::await(r->fetcher.file("Quon", kick));
        QCOMPARE(wire().sign + wire().ranges, 0);
        QCOMPARE(hubtest::fileBytes(path), sound);
        QCOMPARE(r->fetcher.fetchedOverWire(), 0);
        QVERIFY(hubtest::hiddenFilesBelow(HubPackLibrary::rootURL()).isEmpty());
        QVERIFY(!hubtest::logLines().filter("[SampleFetch] quon / Kick_Deep_01.wav: dinlenen kopyadan alindi, tel yok").isEmpty());
    }

    // Door 3: the downloaded zip, once listed; before that, the network.
    void downloadedZipIsUsedOnceListed()
    {
        auto r = rig();
        const int before = packDownloadCount(*r, "quon");
        // The whole archive through a download address: the history counts it.
        const QUrl address = hubtest::await(r->client.client->resolvePackDownloadURL("/api/downloadPack?product=quon",
                                                                                      PackAddressIntent::download));
        QNetworkAccessManager manager;
        QNetworkReply *reply = manager.get(QNetworkRequest(address));
        QSignalSpy done(reply, &QNetworkReply::finished);
        QVERIFY(done.wait(10000));
        const QByteArray zip = reply->readAll();
        reply->deleteLater();
        QVERIFY(zip.size() > 1000);
        QTRY_COMPARE(packDownloadCount(*r, "quon"), before + 1);
        QDir().mkpath(HubPackLibrary::packFolder("quon"));
        QFile out(HubPackLibrary::packFolder("quon") + "/quon.zip");
        QVERIFY(out.open(QIODevice::WriteOnly));
        out.write(zip);
        out.close();

        // Listing not finished: the network door.
        markWire();
        hubtest::await(r->fetcher.file("quon", kick));
        // The zip is on disk but its listing is not loaded yet, so the fetch still reads ranges
        // from the network.
        QVERIFY(wire().ranges > 0);
        // Removed so that the next fetch cannot be answered by the library file.
        QFile::remove(HubPackLibrary::fileURL("quon", kick));

        // Polls until the zip's contents are loaded; after that the file comes out of the zip with
        // no range reads. fetchedOverWire stays at 1, from the network fetch.
        QTRY_COMPARE(r->contents.state("quon"), HubPackContents::State::loaded());
        markWire();
        hubtest::clearLog();
        const QString path = hubtest::await(r->fetcher.file("quon", kick));
        QCOMPARE(wire().ranges, 0);
        QCOMPARE(hubtest::crcOf(hubtest::fileBytes(path)), entryOf(*r, "quon", kick).crc32);
        QCOMPARE(r->fetcher.fetchedOverWire(), 1);
        QVERIFY(!hubtest::logLines().filter(QRegularExpression("^\\[SampleFetch\\] quon / Kick_Deep_01\\.wav: arsivden \\d+ ms'de cikti$")).isEmpty());
        // Listening from the zip writes nothing.
        QFile::remove(path);
        // With the library file removed, listening reads the bytes from the zip and does not write
        // the file again.
        const QByteArray bytes = hubtest::await(r->fetcher.audioForListening("quon", kick));
        QCOMPARE(hubtest::crcOf(bytes), entryOf(*r, "quon", kick).crc32);
        QVERIFY(!QFileInfo::exists(path));
    }

    // Drop targets read a file:// address naming a complete file.
    void coldDragOfANameWithBlankAndAccent()
    {
        auto r = rig();
        QString accented;
        for (const HubPackEntry &entry : hubtest::await(r->archive.entries("dust-tape", "/api/downloadPack?product=dust-tape",
                                                                           r->client.client.get())))
            if (entry.path.contains(QChar(0xE9)) && entry.path.contains(' '))
                accented = entry.path;
        QVERIFY2(!accented.isEmpty(), "the dust-tape fixture has a name with a blank and an accent");
        const QString path = hubtest::await(r->fetcher.file("DUST-TAPE", accented));
        const QUrl url = QUrl::fromLocalFile(path);
        QVERIFY(url.toString(QUrl::FullyEncoded).startsWith("file:///"));
        QVERIFY(QFileInfo(url.toLocalFile()).isFile());
        QCOMPARE(QFileInfo(url.toLocalFile()).size(), entryOf(*r, "dust-tape", accented).bytes);
    }

    void failuresGiveTheirMessages()
    {
        // Not on the account: the download address is refused with 403.
        {
            // Each failure below leaves a failed phase whose message reflects its cause.
            auto r = rig("stranger@kimbet.test");
            QVERIFY(hubtest::awaitError(r->fetcher.file("quon", kick)));
            QCOMPARE(r->fetcher.phase("quon", kick),
                     std::optional(HubSampleFetcher::Phase::failed("This pack is not on your account any more.")));
            QVERIFY(!QFileInfo::exists(HubPackLibrary::fileURL("quon", kick)));
            QVERIFY(!hubtest::logLines().filter("[SampleFetch] quon / Kick_Deep_01.wav: alinamadi: ").isEmpty());
        }
        // Signed out: 401.
        {
            auto r = rig(QString());
            QVERIFY(hubtest::awaitError(r->fetcher.file("quon", kick)));
            QCOMPARE(r->fetcher.phase("quon", kick),
                     std::optional(HubSampleFetcher::Phase::failed("Sign in again to download this sample.")));
        }
        // No backend client.
        {
            auto r = rig();
            // With no client, no address can be asked for, and the failure message says so.
            r->fetcher.setClient(nullptr);
            QVERIFY(hubtest::awaitError(r->fetcher.file("quon", kick)));
            QCOMPARE(r->fetcher.phase("quon", kick),
                     std::optional(HubSampleFetcher::Phase::failed("quon icin yetkili indirme adresi yayinlanmamis")));
            QVERIFY(hubtest::awaitError(r->fetcher.audioForListening("quon", kick)));
            // The listening failure neither sets nor clears the phase left by the failed fetch.
            QVERIFY(r->fetcher.phase("quon", kick)); // listening never touches phases

            // clearFailure removes a failure, never a running fetch.
            r->fetcher.clearFailure("QUON", kick);
            QVERIFY(!r->fetcher.phase("quon", kick));
            r->fetcher.setClient(r->client.client.get());
            auto running = r->fetcher.file("quon", kick);
            r->fetcher.clearFailure("quon", kick);
            // Right after the start, the running fetch shows fetching(0, 0), and clearFailure
            // leaves that phase in place.
            QCOMPARE(r->fetcher.phase("quon", kick), std::optional(HubSampleFetcher::Phase::fetching(0, 0)));
            hubtest::await(std::move(running));
        }
    }

    // Paths differing in case are different samples; pack ids are not.
    void keysFoldThePackOnly()
    {
        auto r = rig();
        // The pack id is folded to lower case while the path keeps its case, so a and b are two
        // keys. The lower-cased path is not in the pack, so b fails and only a goes over the wire.
        auto a = r->fetcher.file("QUON", kick);
        QVERIFY(r->fetcher.isFetching("quon/" + kick));
        auto b = r->fetcher.file("quon", kick.toLower());
        QVERIFY(r->fetcher.isFetching("quon/" + kick.toLower()));
        hubtest::await(std::move(a));
        QVERIFY(hubtest::awaitError(std::move(b)));
        QCOMPARE(r->fetcher.fetchedOverWire(), 1);
    }

    // A new sign-in state drops every address and directory.
    void signInChangeDropsTheCaches()
    {
        auto r = rig();
        hubtest::await(r->fetcher.audioForListening("quon", kick));
        // Changing the sign-in version drops the cached addresses and directories, so the next
        // read asks for an address and reads the tail again.
        r->version = 2;
        markWire();
        hubtest::await(r->fetcher.audioForListening("quon", kick));
        const Wire counted = wire();
        QCOMPARE(counted.sign, 1);
        QCOMPARE(counted.ranges, 2); // the tail with the directory, the entry
    }

    // What was asked for under the previous sign-in is used for its own call but never kept.
    void resultsOfAnOlderSignInAreNotKept()
    {
        auto r = rig();
        auto first = r->fetcher.audioForListening("quon", kick);
        r->version = 3; // signed in again while the address and directory are on their way
        hubtest::await(std::move(first));
        markWire();
        // This read happens after the first read finished under version 3.
        hubtest::await(r->fetcher.audioForListening("quon", kick));
        const Wire counted = wire();
        // The directory read that began before the change is read again; the
        // entry's address was signed after it, for the current sign-in, and stays.
        QCOMPARE(counted.ranges, 2); // the tail with the directory, the entry
        QCOMPARE(counted.sign, 0);
    }

    // An address that expires before its window (--url-lifetime 1) is
    // answered 403 by the CDN: the pack's caches are dropped and the read
    // runs once more.
    void expiredAddressIsRenewedOnce()
    {
        // A backend whose addresses last 1 s, far shorter than the 225 s reuse window.
        hubtest::DevBackend shortLived({"--url-lifetime", "1"});
        QVERIFY(shortLived.isRunning());
        FetchRig r(shortLived.baseUrl());
        r.signIn("dev@kimbet.test");
        r.loadDirectory();
        hubtest::await(r.fetcher.audioForListening("quon", kick));
        // Waits past the address lifetime while staying inside the reuse window. The next read
        // therefore reuses an address the CDN refuses with 403; the pack's caches are dropped, the
        // read is retried once, and the retry still returns the right bytes.
        QTest::qWait(2100);
        const QByteArray bytes = hubtest::await(r.fetcher.audioForListening("quon", kick));
        QCOMPARE(hubtest::crcOf(bytes), entryOf(r, "quon", kick).crc32);
        QVERIFY(!hubtest::logLines().filter("[RemoteArchive] quon: dizin ve adresler birakildi, bir kez daha deneniyor: sunucu menzil istegini karsilamadi (403)").isEmpty());
    }
};

HUB_TEST_MAIN(TestHubSampleFetcher)
#include "tst_hubsamplefetcher.moc"
