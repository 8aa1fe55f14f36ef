/*
 * Exercises the sample peaks loader and the local waveform reader. HubSamplePeaks fetches a row's
 * peaks JSON through HubNetwork and stores the bars and length in HubPackContents. Store renders
 * are keyed by row id and pack files by path. A key is remembered as asked only after a successful
 * parse. The tests count fetches from the dev backend's printed GET lines after a mark. They also
 * check the normalising rule, RMS bars computed from written WAV files, and
 * HubSampleAppearWork::read choosing the first existing candidate.
 */
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

#include <httplib.h>

#include "DevBackend.h"
#include "HubAsync.h"
#include "HubTestHome.h"
#include "HubTestLog.h"
#include "PreviewRig.h"
#include "ScriptedHttpServer.h"
#include "core/HubNetwork.h"
#include "samples/data/HubPackContents.h"
#include "samples/fetch/HubSamplePeaks.h"
#include "samples/fetch/SamplePreviewPlayer.h"

namespace {

// Builds a pack-file row in pack QUON; contents are later looked up under the lower-case "quon"
// with the row's path.
SampleRow peaksRow(const QUrl &peaks, const QString &path = QStringLiteral("QUON/Drums/Kick_Deep_01.wav"))
{
    SampleRow row;
    row.id = QStringLiteral("quon-kick-01");
    row.title = QStringLiteral("Kick Deep 01");
    row.packID = QStringLiteral("QUON");
    row.origin = SampleRow::Origin::packFile(path);
    row.peaksURL = peaks;
    return row;
}

} // namespace

class TestHubSamplePeaks : public QObject
{
    Q_OBJECT

    std::unique_ptr<hubtest::DevBackend> m_backend;
    // Offset into the backend's output; only lines after it are counted, so each test counts just
    // its own fetches.
    qsizetype m_mark = 0;

    void mark() { m_mark = m_backend->output().size(); }
    // Counts logged GETs whose path starts with prefix since the last mark().
    int requests(const QByteArray &prefix)
    {
        QTest::qWait(150); // the backend logs each answer just after sending it
        int n = 0;
        for (const QByteArray &line : m_backend->output().mid(m_mark).split('\n'))
            if (line.startsWith("[dev-backend] GET " + prefix))
                ++n;
        return n;
    }

private slots:
    // One backend serves every test; if it fails to start, the run stops with its error text.
    void initTestCase()
    {
        m_backend = std::make_unique<hubtest::DevBackend>();
        QVERIFY2(m_backend->isRunning(), qPrintable(m_backend->errorString()));
    }

    // Empties the shared log so logLines() checks see only this test's messages.
    void init() { hubtest::clearLog(); }

    // Two concurrent loads of one row must share a single fetch, and a later load of a loaded row
    // must make none.
    void oneRequestPerSample()
    {
        HubNetwork network(m_backend->baseUrl());
        HubPackContents contents;
        HubSamplePeaks peaks;
        peaks.setNetwork(&network);
        peaks.setContents(&contents);
        const SampleRow row = peaksRow(m_backend->url("/media/peaks/quon/quon-kick-01.json"));
        mark();
        // Both loads are started before either is awaited, and the later one is awaited first; a
        // count of 1 shows it did not fetch on its own.
        QCoro::Task<void> first = peaks.ensureLoaded(row);
        QCoro::Task<void> second = peaks.ensureLoaded(row);
        hubtest::await(std::move(second));
        hubtest::await(std::move(first));
        QCOMPARE(requests("/media/peaks/"), 1);
        const auto bins = contents.bins("quon", row.origin.path);
        QVERIFY(bins);
        QCOMPARE(bins->size(), 64);
        // The small margin above 1 matches normalised(), which leaves 1.00005 unscaled.
        QVERIFY(*std::max_element(bins->begin(), bins->end()) <= 1.0001f);
        QCOMPARE(contents.seconds("quon", row.origin.path), std::optional<double>(0.6));
        // Remembered: never asked again while it succeeded.
        hubtest::await(peaks.ensureLoaded(row));
        QCOMPARE(requests("/media/peaks/"), 1);

        // No peaks address: no request and no key.
        SampleRow bare = row;
        // No peaks address and a different path, so its key differs from the loaded row's.
        bare.peaksURL.reset();
        bare.origin = SampleRow::Origin::packFile("QUON/Bass/Bass_Sub_F.wav");
        hubtest::await(peaks.ensureLoaded(bare));
        QVERIFY(!peaks.isAsked(HubSamplePeaks::keyOf(bare)));
        QCOMPARE(requests("/media/peaks/"), 1);
    }

    // A failed fetch is not remembered, so asking again fetches again (2 requests) and stores no
    // bars.
    void missingPeaksAskAgain()
    {
        HubNetwork network(m_backend->baseUrl());
        HubPackContents contents;
        HubSamplePeaks peaks;
        peaks.setNetwork(&network);
        peaks.setContents(&contents);
        const SampleRow row = peaksRow(m_backend->url("/media/peaks/quon/none.json"), "QUON/Gone/Missing_01.wav");
        mark();
        hubtest::await(peaks.ensureLoaded(row));
        QVERIFY(!peaks.isAsked(HubSamplePeaks::keyOf(row)));
        // The log line names the file by the last part of its path.
        QVERIFY(hubtest::logLines().contains("[Peaks] Missing_01.wav: okunamadi: bad server response"));
        hubtest::await(peaks.ensureLoaded(row));
        QCOMPARE(requests("/media/peaks/"), 2);
        QVERIFY(!contents.bins("quon", row.origin.path));
    }

    // Each body with the bars and length it must yield. "seconds": 1500 ms becomes 1.5 s. "zero
    // length": [-2,1] divided by 2 gives [1,0.5], and 0 ms stores no length. Text where a number
    // belongs, missing or empty peaks, or non-JSON yields no bars.
    void bodies_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QList<float>>("bars");
        QTest::addColumn<double>("seconds"); // -1: none remembered
        QTest::newRow("seconds") << QByteArray(R"({"bins":2,"durationMs":1500,"peaks":[0.5,0.25]})")
                                 << QList<float>{0.5f, 0.25f} << 1.5;
        QTest::newRow("zero length") << QByteArray(R"({"durationMs":0,"peaks":[-2,1]})") << QList<float>{1.0f, 0.5f}
                                     << -1.0;
        QTest::newRow("no length") << QByteArray(R"({"peaks":[1.00005],"extra":"x"})") << QList<float>{1.00005f} << -1.0;
        QTest::newRow("empty peaks") << QByteArray(R"({"durationMs":1500,"peaks":[]})") << QList<float>() << -1.0;
        QTest::newRow("no peaks") << QByteArray(R"({"durationMs":1500})") << QList<float>() << -1.0;
        QTest::newRow("text length") << QByteArray(R"({"durationMs":"1500","peaks":[0.5]})") << QList<float>() << -1.0;
        QTest::newRow("text bins") << QByteArray(R"({"bins":"2","peaks":[0.5]})") << QList<float>() << -1.0;
        QTest::newRow("text peak") << QByteArray(R"({"peaks":[0.5,"x"]})") << QList<float>() << -1.0;
        QTest::newRow("not json") << QByteArray("<html>") << QList<float>() << -1.0;
    }

    // The row is a store render, so contents are keyed by row.id. The log names the preview file
    // decoded and without its query: "Render%20One.mp3?sig=1" becomes "Render One.mp3".
    void bodies()
    {
        QFETCH(QByteArray, body);
        QFETCH(QList<float>, bars);
        QFETCH(double, seconds);
        hubtest::ScriptedHttpServer server;
        server.server().Get("/p.json", [body](const httplib::Request &, httplib::Response &res) {
            res.set_content(body.toStdString(), "application/json");
        });
        server.start();
        HubNetwork network(server.baseUrl());
        HubPackContents contents;
        HubSamplePeaks peaks;
        peaks.setNetwork(&network);
        peaks.setContents(&contents);
        SampleRow row = peaksRow(server.url("/p.json"));
        row.origin = SampleRow::Origin::storeRender();
        row.previewURL = server.url("/media/Render%20One.mp3?sig=1");
        hubtest::await(peaks.ensureLoaded(row));
        QCOMPARE(int(server.requests().size()), 1);
        QCOMPARE(contents.bins("quon", row.id).value_or(QList<float>()), bars);
        QCOMPARE(contents.seconds("quon", row.id).value_or(-1.0), seconds);
        // Asked exactly when bars were stored.
        QCOMPARE(peaks.isAsked(HubSamplePeaks::keyOf(row)), !bars.isEmpty());
        if (bars.isEmpty())
            QVERIFY(!hubtest::logLines().filter(QRegularExpression("^\\[Peaks\\] Render One\\.mp3: okunamadi: .+")).isEmpty());
        server.stop();
    }

    // Values become magnitudes, and non-finite ones become 0. They are scaled down only when the
    // largest clearly exceeds 1: {-2,1} becomes {1,0.5}, while 1.00005 stays.
    void normalised()
    {
        QCOMPARE(HubSamplePeaks::normalised({-2.0f, 1.0f}), QList<float>({1.0f, 0.5f}));
        QCOMPARE(HubSamplePeaks::normalised({0.5f, 0.25f}), QList<float>({0.5f, 0.25f}));
        QCOMPARE(HubSamplePeaks::normalised({1.00005f}), QList<float>({1.00005f}));
        QCOMPARE(HubSamplePeaks::normalised({std::nanf(""), INFINITY, -0.5f}), QList<float>({0.0f, 0.0f, 0.5f}));
        QVERIFY(HubSamplePeaks::normalised({}).isEmpty());
    }

    void bars()
    {
        QTemporaryDir dir;
        // Sample for frame f, channel c: ((f%7)+1)/10 on the left, negated and halved on the
        // right; at f=3 that is 0.4 and -0.2.
        const auto rising = [](qint64 f, int c) { return float((f % 7) + 1) / 10.0f * (c == 0 ? 1.0f : -0.5f); };
        const QString a = dir.filePath("a.wav");
        const QString b = dir.filePath("b.wav");
        const QString c = dir.filePath("c.wav");
        const QString quiet = dir.filePath("quiet.wav");
        QVERIFY(hubtest::writeWav(a, 2, 1000, 44100, rising));
        QVERIFY(hubtest::writeWav(b, 2, 1099, 44100, rising));
        QVERIFY(hubtest::writeWav(c, 2, 50, 44100, rising));
        QVERIFY(hubtest::writeWav(quiet, 1, 5000, 44100, [](qint64, int) { return 0.0f; }));

        // 1000 frames in 200 bins: 5 frames per bin, both channels.
        const QList<float> barsA = hubtest::await(SamplePreviewPlayer::waveform(a, 200));
        QCOMPARE(barsA.size(), 200);
        // RMS over both channels of count frames, each sample quantised to 16 bits as the file
        // stores it.
        const auto expectBin = [&](qint64 start, qint64 count) {
            double sum = 0;
            for (qint64 f = start; f < start + count; ++f)
                for (int ch = 0; ch < 2; ++ch) {
                    const double v = std::round(rising(f, ch) * 32767.0) / 32768.0;
                    sum += v * v;
                }
            return std::sqrt(sum / double(count * 2));
        };
        // Largest bin, which the reader scales to 1.0.
        double peak = 0;
        for (int i = 0; i < 200; ++i)
            peak = std::max(peak, expectBin(i * 5, 5));
        // First, second, a middle and the last bin, each to within 1e-4.
        for (int i : {0, 1, 57, 199})
            QVERIFY2(std::abs(barsA[i] - expectBin(i * 5, 5) / peak) < 1e-4, qPrintable(QString::number(i)));
        QCOMPARE(*std::max_element(barsA.begin(), barsA.end()), 1.0f);
        // 1099 frames: the same bins, the last 99 frames ignored.
        QCOMPARE(hubtest::await(SamplePreviewPlayer::waveform(b, 200)), barsA);
        // 50 frames: 50 one-frame bins, then 150 zeros.
        const QList<float> barsC = hubtest::await(SamplePreviewPlayer::waveform(c, 200));
        QCOMPARE(barsC.size(), 200);
        QVERIFY(std::all_of(barsC.begin(), barsC.begin() + 50, [](float v) { return v > 0; }));
        QVERIFY(std::all_of(barsC.begin() + 50, barsC.end(), [](float v) { return v == 0; }));
        // Silence: 200 zeros.
        QCOMPARE(hubtest::await(SamplePreviewPlayer::waveform(quiet, 200)), QList<float>(200, 0.0f));

        // The first existing candidate decides, with its duration.
        const QString junk = dir.filePath("junk.wav");
        // 25 bytes that begin like a RIFF file but hold no WAV data.
        QVERIFY(hubtest::writeBytes(junk, QByteArray("RIFF....not a wave at all", 25)));
        QVERIFY(hubtest::await(SamplePreviewPlayer::waveform(junk, 200)).isEmpty());
        // The junk file exists, so it decides and fails even though a readable file follows.
        // Missing files are skipped.
        QVERIFY(!hubtest::await(HubSampleAppearWork::read({junk, a}, 200)));
        QVERIFY(!hubtest::await(HubSampleAppearWork::read({dir.filePath("none.wav")}, 200)));
        const auto found = hubtest::await(HubSampleAppearWork::read({dir.filePath("none.wav"), a, b}, 200));
        QVERIFY(found);
        QCOMPARE(found->bins, barsA);
        QVERIFY(found->seconds);
        // Length is frames over sample rate: 1000/44100 ≈ 0.0227 s.
        QCOMPARE(*found->seconds, 1000.0 / 44100.0);
    }
};

HUB_TEST_MAIN(TestHubSamplePeaks)
#include "tst_hubsamplepeaks.moc"
