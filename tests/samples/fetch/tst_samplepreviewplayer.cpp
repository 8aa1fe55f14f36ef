#include <algorithm>

#include <QElapsedTimer>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QtTest>

#include "FetchRig.h"
#include "HubTestHome.h"
#include "HubTestLog.h"
#include "PreviewRig.h"
#include "platform/MediaPlayback.h"
#include "samples/fetch/HubSamplePeaks.h"
#include "samples/fetch/SamplePreviewPlayer.h"

using hubtest::FetchRig;

namespace {

const QString bass = QStringLiteral("QUON/Bass/Bass_Round_C_94bpm.wav");
const QString previewText = QStringLiteral("This preview could not be reached. Check your connection.");

SampleRow packRow(const QString &pack, const QString &path, std::optional<qint64> durationMs = std::nullopt)
{
    SampleRow row;
    row.id = pack + QLatin1Char(':') + path;
    row.title = path.section(QLatin1Char('/'), -1);
    row.packID = pack;
    row.origin = SampleRow::Origin::packFile(path);
    row.durationMs = durationMs;
    row.seconds = 1;
    return row;
}

SampleRow storeRow(const QString &id, std::optional<QUrl> preview, std::optional<qint64> durationMs = std::nullopt)
{
    SampleRow row;
    row.id = id;
    row.title = QStringLiteral("Render ") + id;
    row.packID = QStringLiteral("store");
    row.origin = SampleRow::Origin::storeRender();
    row.previewURL = preview;
    row.durationMs = durationMs;
    return row;
}

QString cacheFile(const QString &name)
{
    return QDir(HubPreviewCache::directory()).filePath(name);
}

template<typename E>
E thrown(QCoro::Task<QString> task)
{
    try {
        hubtest::await(std::move(task));
    } catch (const E &e) {
        return e;
    }
    throw std::runtime_error("no error of the expected type");
}

} // namespace

class TestSamplePreviewPlayer : public QObject
{
    Q_OBJECT

    std::unique_ptr<hubtest::DevBackend> m_backend;
    qsizetype m_mark = 0;

    void mark() { m_mark = m_backend->output().size(); }
    // Request lines the backend printed since the mark.
    QList<QByteArray> requestLines()
    {
        QTest::qWait(150); // the backend logs each answer just after sending it
        QList<QByteArray> lines;
        for (const QByteArray &line : m_backend->output().mid(m_mark).split('\n'))
            if (line.startsWith("[dev-backend] GET ") || line.startsWith("[dev-backend] POST "))
                lines << line;
        return lines;
    }

    std::unique_ptr<FetchRig> rig()
    {
        auto made = std::make_unique<FetchRig>(m_backend->baseUrl());
        made->signIn(QStringLiteral("dev@kimbet.test"));
        made->loadDirectory();
        return made;
    }

    static SamplePreviewPlayer::Services services(FetchRig &r)
    {
        return {&r.fetcher, &r.client.network, &r.contents, nullptr};
    }

    // The stand-in engine: the scripted playback of the last file handed over.
    struct Scripted
    {
        QPointer<platform::ScriptedPlayback> last;
        int made = 0;
        platform::MediaPlaybackFactory factory()
        {
            return [this](const QString &file) -> std::unique_ptr<platform::MediaPlayback> {
                auto playback = std::make_unique<platform::ScriptedPlayback>(file);
                last = playback.get();
                ++made;
                return playback;
            };
        }
    };

private slots:
    void initTestCase()
    {
        m_backend = std::make_unique<hubtest::DevBackend>();
        QVERIFY2(m_backend->isRunning(), qPrintable(m_backend->errorString()));
    }

    void init()
    {
        QDir(HubPackLibrary::rootURL()).removeRecursively();
        QDir(HubPreviewCache::directory()).removeRecursively();
        hubtest::clearLog();
        SamplePreviewPlayer::soundingFile.reset();
    }

    // --- real playback through GStreamer ------------------------------------

    void playsForReal()
    {
        auto r = rig();
        SamplePreviewPlayer player(services(*r));
        const SampleRow row = packRow("quon", bass, 1500);
        QList<SampleRow> finished;
        player.didFinish = [&](const SampleRow &done) { finished << done; };
        QList<double> times;
        QList<qint64> stamps;
        QElapsedTimer clock;
        clock.start();
        connect(&player, &SamplePreviewPlayer::currentTimeChanged, this, [&] {
            times << player.currentTime();
            stamps << clock.elapsed();
        });

        mark();
        player.play(row);
        QVERIFY(player.isLoading());
        QTRY_VERIFY_WITH_TIMEOUT(player.isPlaying(), 10000);
        QVERIFY(!player.isLoading());
        // Read out of the remote archive for listening and kept as a listened copy.
        const QString copy = cacheFile(HubPreviewCache::entryName("quon", bass));
        QVERIFY(QFileInfo::exists(copy));
        QCOMPARE(SamplePreviewPlayer::soundingFile, std::make_optional(copy));
        QVERIFY(!QFileInfo::exists(HubPackLibrary::fileURL("quon", bass)));
        QCOMPARE(player.waveform().size(), 200);
        QCOMPARE(player.duration(), 1.5);

        QTRY_COMPARE_WITH_TIMEOUT(finished.size(), 1, 10000);
        QCOMPARE(finished.first().id, row.id);
        QVERIFY(!player.isPlaying());
        QCOMPARE(player.currentTime(), player.duration());
        // The position advanced in ticks of 0.05 s: forwards, about twenty a
        // second (a late tick may come closer to the next one), told apart
        // from frames (16 ms) and from the player's own second-long position
        // updates.
        QVERIFY2(times.size() >= 5, qPrintable(QString::number(times.size())));
        for (qsizetype i = 1; i + 1 < times.size(); ++i)
            QVERIFY(times[i] >= times[i - 1]);
        // Counted from the first advance: before it the position stood at the
        // start while the engine readied itself, which is no tick. The last
        // change is the end's, no tick either.
        const qsizetype first = std::find_if(times.cbegin(), times.cend(), [](double t) { return t > 0; }) - times.cbegin();
        QVERIFY2(stamps.size() - 2 - first >= 3, qPrintable(QString::number(stamps.size() - 2 - first)));
        QList<qint64> gaps;
        for (qsizetype i = first + 1; i <= stamps.size() - 2; ++i)
            gaps << stamps[i] - stamps[i - 1];
        const double mean = double(stamps[stamps.size() - 2] - stamps[first]) / double(gaps.size());
        // Not frames: the mean gap. Not second-long updates: the middle gap.
        // On a loaded two-processor machine under the sanitizers the engine
        // has now and then not moved between two ticks, so the change comes a
        // tick later (0.1 s) or, rarely, later still (0.25 s seen): the mean
        // went to 0.09-0.15 s there, while the middle gap stays at 0.05-0.1 s.
        QVERIFY2(mean >= 45, qPrintable(QString::number(mean)));
        std::sort(gaps.begin(), gaps.end());
        QVERIFY2(gaps.at(gaps.size() / 2) < 300, qPrintable(QString::number(gaps.at(gaps.size() / 2))));

        // Looping: the sound starts again and nothing finishes.
        player.setLoops(true);
        times.clear();
        mark();
        player.play(row);
        QTRY_VERIFY_WITH_TIMEOUT(player.isPlaying(), 10000);
        QTRY_VERIFY_WITH_TIMEOUT(std::any_of(times.begin(), times.end(), [](double t) { return t > 1.2; }), 10000);
        QTRY_VERIFY_WITH_TIMEOUT(times.last() < 0.6, 10000);
        QVERIFY(player.isPlaying());
        QCOMPARE(finished.size(), 1);
        QVERIFY(requestLines().isEmpty()); // the listened copy needs no network

        // Playing from the middle: the engine starts there.
        player.setLoops(false);
        player.play(row, 0.5);
        QTRY_VERIFY_WITH_TIMEOUT(player.isPlaying(), 10000);
        QCOMPARE(player.currentTime(), 0.75);
        // The first tick after the start (the last 0.75 s of the sound may
        // give only one on a loaded machine) is past the middle.
        times.clear();
        QTRY_VERIFY_WITH_TIMEOUT(!times.isEmpty(), 10000);
        QVERIFY2(times.first() >= 0.7, qPrintable(QString::number(times.first())));
        player.stop();
        QVERIFY(!SamplePreviewPlayer::soundingFile);
    }

    // Junk bytes named .wav: the engine's error is the player's failure. A
    // listened copy that cannot be played goes; a library file stays.
    void unplayableFileFails()
    {
        auto r = rig();
        SamplePreviewPlayer player(services(*r));
        const QByteArray junk(4096, 'j');
        const SampleRow inLibrary = packRow("junk", "J/Junk_Library.wav");
        const SampleRow listened = packRow("junk", "J/Junk_Copy.wav");
        QVERIFY(hubtest::writeBytes(HubPackLibrary::fileURL("junk", inLibrary.origin.path), junk));
        QByteArray noise(4096, Qt::Uninitialized);
        for (qsizetype i = 0; i < noise.size(); ++i)
            noise[i] = char((i * 7919 + 13) % 251);
        QVERIFY(hubtest::writeBytes(cacheFile(HubPreviewCache::entryName("junk", listened.origin.path)), noise));

        // The engine answers junk with an error at once on a quiet machine; on
        // a loaded one the player's own bound on an answer may be what ends it.
        constexpr int failureWaitMs = platform::systemPlaybackAnswerMs + 5000;
        player.play(inLibrary);
        QTRY_VERIFY_WITH_TIMEOUT(player.failure().has_value(), failureWaitMs);
        QVERIFY(!player.isPlaying());
        QVERIFY(!player.isLoading());
        QCOMPARE(*player.failure(), QStringLiteral("This sound could not be reached. Check your connection."));
        QVERIFY(QFileInfo::exists(HubPackLibrary::fileURL("junk", inLibrary.origin.path)));
        const QStringList failures =
            hubtest::logLines().filter(QRegularExpression("^\\[Samples\\] ses acilamadi Junk_Library\\.wav: .+"));
        QVERIFY(!failures.isEmpty());
        qInfo().noquote() << "engine on junk bytes:" << failures.first();
        QVERIFY(!SamplePreviewPlayer::soundingFile);

        player.play(listened);
        QTRY_VERIFY_WITH_TIMEOUT(player.failure().has_value(), failureWaitMs);
        QVERIFY(!player.isPlaying());
        QVERIFY(!QFileInfo::exists(cacheFile(HubPreviewCache::entryName("junk", listened.origin.path))));
        const QStringList noisy =
            hubtest::logLines().filter(QRegularExpression("^\\[Samples\\] ses acilamadi Junk_Copy\\.wav: .+"));
        QVERIFY(!noisy.isEmpty());
        qInfo().noquote() << "engine on binary noise:" << noisy.first();
        // The next play fetches afresh: the copy is gone, the archive has no such pack.
        player.play(listened);
        QTRY_VERIFY_WITH_TIMEOUT(player.failure().has_value(), failureWaitMs);
        QVERIFY(!player.playback());
    }

    // --- the state table on the stand-in engine -----------------------------

    void states_data()
    {
        QTest::addColumn<QString>("scenario");
        QTest::newRow("measured library length") << "measured";
        QTest::newRow("store preview off its length") << "store-off";
        QTest::newRow("store preview within its length") << "store-within";
        QTest::newRow("resume at 9.96 restarts") << "resume-996";
        QTest::newRow("resume at 9.94 continues") << "resume-994";
        QTest::newRow("seek -0.2 clamps to 0") << "seek-low";
        QTest::newRow("seek 1.7 clamps to the end") << "seek-high";
        QTest::newRow("end without loops") << "end";
        QTest::newRow("end with loops") << "end-loops";
        QTest::newRow("stop keeps duration and loops") << "stop";
        QTest::newRow("toggle pauses and resumes") << "toggle";
        QTest::newRow("store render without preview fails") << "no-preview";
        QTest::newRow("superseded load") << "superseded";
    }

    void states()
    {
        QFETCH(QString, scenario);
        HubPackContents contents;
        Scripted engine;
        SamplePreviewPlayer player({nullptr, nullptr, &contents, nullptr});
        player.setPlaybackFactory(engine.factory());
        QList<SampleRow> finished;
        player.didFinish = [&](const SampleRow &done) { finished << done; };

        const SampleRow tone = packRow("tones", "T/Tone_10.wav", 10000);
        QVERIFY(hubtest::writeTone(HubPackLibrary::fileURL("tones", tone.origin.path), 10.0));
        const auto playing = [&](const SampleRow &row, double from = 0) {
            player.play(row, from);
            QTRY_VERIFY(player.isPlaying());
            QVERIFY(engine.last);
            QCOMPARE(engine.last->isPlaying(), true);
        };
        const auto at = [&](qint64 ms) {
            engine.last->advanceTo(ms);
            QTRY_COMPARE(player.currentTime(), double(ms) / 1000.0);
        };

        if (scenario == "measured") {
            const SampleRow row = packRow("tones", "T/Tone_99.wav", 10000);
            QVERIFY(hubtest::writeTone(HubPackLibrary::fileURL("tones", row.origin.path), 9.9));
            player.play(row, 0.5);
            // The published length stands until the file is measured; a fast
            // worker may have drawn the bars before play() returns, and then
            // the measured length is there already.
            if (player.isLoading())
                QCOMPARE(player.duration(), 10.0);
            QTRY_VERIFY(player.isPlaying());
            QCOMPARE(player.duration(), 9.9);
            QCOMPARE(engine.last->seeks(), QList<qint64>({4950}));
            QCOMPARE(player.currentTime(), 4.95);
            QCOMPARE(player.waveform().size(), 200);
            QCOMPARE(contents.seconds("tones", row.origin.path), std::optional<double>(9.9));
            QCOMPARE(contents.bins("tones", row.origin.path)->size(), 200);
        } else if (scenario == "store-off" || scenario == "store-within") {
            const QUrl address("http://127.0.0.1:9/media/store/r1.wav");
            const SampleRow row = storeRow("r1", address, 10000);
            const double seconds = scenario == "store-off" ? 9.7 : 9.8;
            QVERIFY(hubtest::writeTone(cacheFile(SamplePreviewPlayer::previewName(address)), seconds));
            playing(row);
            if (scenario == "store-off") {
                QCOMPARE(player.duration(), 10.0);
                QVERIFY(player.waveform().isEmpty());
                QVERIFY(!contents.bins("store", "r1"));
            } else {
                QCOMPARE(player.duration(), 9.8);
                QCOMPARE(player.waveform().size(), 200);
            }
        } else if (scenario.startsWith("resume")) {
            playing(tone);
            at(scenario == "resume-996" ? 9960 : 9940);
            QVERIFY(player.isTicking());
            player.pause();
            QVERIFY(!player.isPlaying());
            QVERIFY(!engine.last->isPlaying());
            // Paused, nothing moves: the position is no longer read.
            QVERIFY(!player.isTicking());
            player.resume();
            QVERIFY(player.isPlaying());
            QVERIFY(player.isTicking());
            QCOMPARE(engine.last->seeks(), scenario == "resume-996" ? QList<qint64>({0}) : QList<qint64>());
        } else if (scenario == "seek-low" || scenario == "seek-high") {
            playing(tone);
            at(3000);
            player.pause();
            player.seek(scenario == "seek-low" ? -0.2 : 1.7, tone);
            QCOMPARE(engine.made, 1); // the same engine, moved
            QCOMPARE(engine.last->seeks().last(), scenario == "seek-low" ? 0 : 10000);
            QCOMPARE(player.currentTime(), scenario == "seek-low" ? 0.0 : 10.0);
            QVERIFY(player.isPlaying());
            QVERIFY(player.isTicking());
        } else if (scenario == "end" || scenario == "end-loops") {
            player.setLoops(scenario == "end-loops");
            playing(tone);
            at(9990);
            engine.last->finish();
            if (scenario == "end") {
                QTRY_COMPARE(finished.size(), 1);
                QCOMPARE(finished.first().id, tone.id);
                QVERIFY(!player.isPlaying());
                QVERIFY(!player.isTicking());
                QCOMPARE(player.currentTime(), 10.0);
                // From the end, a resume starts again.
                player.resume();
                QVERIFY(player.isTicking());
                QCOMPARE(engine.last->seeks(), QList<qint64>({0}));
            } else {
                QTRY_COMPARE(engine.last->seeks(), QList<qint64>({0}));
                QCOMPARE(engine.last->playCalls(), 2);
                QVERIFY(player.isPlaying());
                QTest::qWait(100);
                QVERIFY(finished.isEmpty());
            }
        } else if (scenario == "stop") {
            player.setLoops(true);
            playing(tone);
            QPointer<platform::ScriptedPlayback> dropped = engine.last;
            player.stop();
            QVERIFY(!player.current());
            QVERIFY(!player.isPlaying());
            QVERIFY(!player.isLoading());
            QCOMPARE(player.currentTime(), 0.0);
            QVERIFY(player.waveform().isEmpty());
            QVERIFY(!player.failure());
            QCOMPARE(player.duration(), 10.0);
            QVERIFY(player.loops());
            QVERIFY(!player.playback());
            QTRY_VERIFY(!dropped);
        } else if (scenario == "toggle") {
            playing(tone);
            player.toggle(tone);
            QVERIFY(!player.isPlaying());
            player.toggle(tone);
            QVERIFY(player.isPlaying());
            QCOMPARE(engine.made, 1);
        } else if (scenario == "no-preview") {
            const SampleRow row = storeRow("bare", std::nullopt, 2000);
            player.play(row);
            QTRY_VERIFY(player.failure());
            QCOMPARE(*player.failure(), previewText);
            QVERIFY(!player.isLoading());
            QVERIFY(!player.isPlaying());
            QVERIFY(hubtest::logLines().contains("[Samples] ses acilamadi Render bare: unsupported URL"));
            // A toggle on the failed row tries again.
            player.toggle(row);
            QVERIFY(player.isLoading() || player.failure());
            QTRY_VERIFY(player.failure());
            QCOMPARE(engine.made, 0);
        } else if (scenario == "superseded") {
            // A preview whose server accepts and never answers until closed.
            QTcpServer silent;
            QVERIFY(silent.listen(QHostAddress::LocalHost));
            HubNetwork network(QUrl("http://127.0.0.1:1"));
            SamplePreviewPlayer slow({nullptr, &network, &contents, nullptr});
            slow.setPlaybackFactory(engine.factory());
            const SampleRow first =
                storeRow("late", QUrl(QStringLiteral("http://127.0.0.1:%1/late.wav").arg(silent.serverPort())));
            slow.play(first);
            QTRY_VERIFY(silent.hasPendingConnections());
            QTcpSocket *held = silent.nextPendingConnection();
            slow.play(tone);
            QTRY_VERIFY(slow.isPlaying());
            // The earlier download now fails (Qt retries a closed GET once).
            connect(&silent, &QTcpServer::newConnection, &silent, [&silent] {
                while (QTcpSocket *again = silent.nextPendingConnection())
                    again->abort();
            });
            held->abort();
            QTRY_VERIFY(!hubtest::logLines().filter("[Samples] ses acilamadi late.wav: ").isEmpty());
            QVERIFY(slow.isPlaying());
            QVERIFY(!slow.failure());
            QVERIFY(!slow.isLoading());
            QCOMPARE(slow.current()->id, tone.id);
        }
    }

    // --- the file lookup against the dev backend ------------------------------

    void lookupOrder()
    {
        auto r = rig();
        const SamplePreviewPlayer::Services s = services(*r);
        const QUrl preview = m_backend->url("/media/preview/quon/quon-kick-01.wav");
        const QString kick = QStringLiteral("QUON/Drums/Kick_Deep_01.wav");

        // No local file, no preview address: a listening read out of the
        // archive, kept under its entry name; the second call needs nothing.
        SampleRow row = packRow("quon", kick, 600);
        QCOMPARE(SamplePreviewPlayer::localCandidates(row),
                 QStringList({HubPackLibrary::fileURL("quon", kick), cacheFile(HubPreviewCache::entryName("quon", kick))}));
        QVERIFY(!SamplePreviewPlayer::localFile(row));
        mark();
        const QString listened = hubtest::await(SamplePreviewPlayer::playbackFile(row, s));
        QCOMPARE(listened, cacheFile(HubPreviewCache::entryName("quon", kick)));
        const QList<QByteArray> read = requestLines();
        QVERIFY(std::any_of(read.begin(), read.end(), [](const QByteArray &l) { return l.contains("GET /cdn/packs/"); }));
        mark();
        QCOMPARE(hubtest::await(SamplePreviewPlayer::playbackFile(row, s)), listened);
        QCOMPARE(SamplePreviewPlayer::localFile(row), std::make_optional(listened));
        QVERIFY(SamplePreviewPlayer::isWholeOriginal(listened, row));
        // The listened copy comes before the preview address.
        SampleRow withPreview = row;
        withPreview.previewURL = preview;
        QCOMPARE(hubtest::await(SamplePreviewPlayer::playbackFile(withPreview, s)), listened);
        QVERIFY(requestLines().isEmpty());

        // The library file comes first of all.
        const QString library = HubPackLibrary::fileURL("quon", kick);
        QVERIFY(hubtest::writeTone(library, 0.6));
        QCOMPARE(hubtest::await(SamplePreviewPlayer::playbackFile(withPreview, s)), library);
        QCOMPARE(SamplePreviewPlayer::libraryFile(withPreview), std::make_optional(library));

        // A pack-file row with a preview address and nothing local plays its
        // preview, downloaded once and kept under the address's name.
        const QString snare = QStringLiteral("QUON/Drums/Snare_Dust_01.wav");
        SampleRow previewed = packRow("quon", snare, 400);
        previewed.previewURL = m_backend->url("/media/preview/quon/quon-snare-01.wav");
        mark();
        const QString downloaded = hubtest::await(SamplePreviewPlayer::playbackFile(previewed, s));
        QCOMPARE(downloaded, cacheFile(SamplePreviewPlayer::previewName(*previewed.previewURL)));
        QList<QByteArray> lines = requestLines();
        QCOMPARE(lines.size(), 1);
        QVERIFY(lines.first().startsWith("[dev-backend] GET /media/preview/quon/quon-snare-01.wav -> 200"));
        QVERIFY(!QFileInfo::exists(cacheFile(HubPreviewCache::entryName("quon", snare))));
        QVERIFY(hubtest::hiddenFilesBelow(HubPreviewCache::directory()).isEmpty());
        mark();
        QCOMPARE(hubtest::await(SamplePreviewPlayer::playbackFile(previewed, s)), downloaded);
        QCOMPARE(SamplePreviewPlayer::localFile(previewed), std::make_optional(downloaded));
        QVERIFY(requestLines().isEmpty());

        // A store render plays its preview the same way.
        const SampleRow render = storeRow("quon-hat-01", m_backend->url("/media/preview/quon/quon-hat-01.wav"), 200);
        QVERIFY(SamplePreviewPlayer::localCandidates(render).isEmpty());
        mark();
        const QString renderFile = hubtest::await(SamplePreviewPlayer::playbackFile(render, s));
        QVERIFY(SamplePreviewPlayer::isWholeOriginal(renderFile, render));
        QCOMPARE(requestLines().size(), 1);
    }

    void lookupFailures()
    {
        auto r = rig();
        const SamplePreviewPlayer::Services s = services(*r);

        // A store render without a preview address.
        const SampleRow bare = storeRow("bare", std::nullopt);
        QCOMPARE(thrown<HubURLError>(SamplePreviewPlayer::playbackFile(bare, s)).kind(), HubURLError::Kind::badURL);
        QCOMPARE(SamplePreviewPlayer::message(bare, {}), previewText);

        // A 404 preview: the bad-server-response error, no file left behind.
        SampleRow missing = packRow("quon", "QUON/Drums/Gone_01.wav");
        missing.previewURL = m_backend->url("/media/preview/quon/gone.wav");
        mark();
        QCOMPARE(thrown<HubURLError>(SamplePreviewPlayer::playbackFile(missing, s)).kind(),
                 HubURLError::Kind::badServerResponse);
        // The backend writes a request's line once it has answered it (the
        // rig's directory request may be written after the mark, too).
        const auto previewLines = [&] {
            QList<QByteArray> found;
            for (const QByteArray &line : requestLines())
                if (line.contains(" /media/preview/quon/gone.wav "))
                    found << line;
            return found;
        };
        QTRY_VERIFY_WITH_TIMEOUT(!previewLines().isEmpty(), 5000);
        QVERIFY2(previewLines().first().endsWith("-> 404"), previewLines().join('|').constData());
        QVERIFY(hubtest::hiddenFilesBelow(HubPreviewCache::directory()).isEmpty());
        QVERIFY(QDir(HubPreviewCache::directory()).isEmpty(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot));
        // ... and the preview text, since nothing lies here.
        QCOMPARE(SamplePreviewPlayer::message(missing, {}), previewText);

        // No preview address and no archive here: the sound could not be reached.
        const SampleRow archived = packRow("quon", "QUON/Drums/Not_There.wav");
        QVERIFY(thrown<HubRemotePackArchive::Failure>(SamplePreviewPlayer::playbackFile(archived, s)).kind()
                == HubRemotePackArchive::Failure::Kind::notInArchive);
        QCOMPARE(SamplePreviewPlayer::message(archived, {}),
                 QStringLiteral("This sound could not be reached. Check your connection."));
        // With the pack's zip on this machine: the file could not be taken out.
        QVERIFY(hubtest::writeBytes(HubPackLibrary::packFolder("quon") + "/QUON.zip", QByteArray("PK")));
        QCOMPARE(SamplePreviewPlayer::message(archived, {}),
                 QStringLiteral("This file could not be taken out of the pack archive."));
    }

    void wholeOriginal_data()
    {
        QTest::addColumn<double>("seconds");
        QTest::addColumn<qint64>("durationMs");
        QTest::addColumn<bool>("whole");
        QTest::newRow("9.8 of 10 s") << 9.8 << qint64(10000) << true;
        QTest::newRow("9.7 of 10 s") << 9.7 << qint64(10000) << false;
        QTest::newRow("10.25 of 10 s") << 10.25 << qint64(10000) << true;
        QTest::newRow("58.85 of 60 s") << 58.85 << qint64(60000) << true;
        QTest::newRow("58.75 of 60 s") << 58.75 << qint64(60000) << false;
        QTest::newRow("no published length") << 10.0 << qint64(0) << false;
    }

    void wholeOriginal()
    {
        QFETCH(double, seconds);
        QFETCH(qint64, durationMs);
        QFETCH(bool, whole);
        QTemporaryDir dir;
        const QString file = dir.filePath("sound.wav");
        QVERIFY(hubtest::writeTone(file, seconds, 400));
        const SampleRow row = storeRow("w", QUrl("http://127.0.0.1:9/w.wav"), durationMs);
        QCOMPARE(SamplePreviewPlayer::isWholeOriginal(file, row), whole);
    }

    void previewNames()
    {
        const auto name = [](const char *address) { return SamplePreviewPlayer::previewName(QUrl(address)); };
        QVERIFY(name("https://cdn.test/a/preview.mp3") != name("https://cdn.test/b/preview.mp3"));
        QCOMPARE(name("https://cdn.test/a/preview.mp3"), name("https://cdn.test/a/preview.mp3?sig=2&exp=9"));
        QVERIFY(QRegularExpression("^[0-9a-f]{16}\\.mp3$").match(name("https://cdn.test/a/Preview.MP3")).hasMatch());
        for (const char *odd : {"https://cdn.test/", "https://cdn.test/a/..", "https://cdn.test/.x",
                                "https://cdn.test/a/b.toolongext", "https://cdn.test/a/b.w-v"})
            QVERIFY2(QRegularExpression("^[0-9a-f]{16}(\\.[a-z0-9]{1,8})?$").match(name(odd)).hasMatch(), odd);
        QCOMPARE(name("https://cdn.test/.x").size(), 18);
        QCOMPARE(name("https://cdn.test/a/b.toolongext").size(), 16);
    }
};

HUB_TEST_MAIN(TestSamplePreviewPlayer)
#include "tst_samplepreviewplayer.moc"
