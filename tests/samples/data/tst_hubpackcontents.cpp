#include <cmath>

#include <sndfile.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <QEventLoop>
#include <QFutureWatcher>
#include <QThreadPool>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QTimer>

#include "ClientRig.h"
#include "DevBackend.h"
#include "HubAsync.h"
#include "HubTestHome.h"
#include "ZipWriter.h"
#include "core/HubLog.h"
#include "core/HubPackArchive.h"
#include "samples/data/HubPackContents.h"
#include "samples/data/HubPackLibrary.h"

using namespace ziptest;

class TestHubPackContents : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir m_scratch;

    static QString logText()
    {
        QFile f(HubFileLog::fileURL());
        return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
    }

    // An audio file written by libsndfile: `frames` frames at `rate`.
    QByteArray audio(int format, int rate, int frames, int channels = 1)
    {
        const QString path = m_scratch.filePath(QStringLiteral("tone-%1").arg(format, 0, 16));
        SF_INFO info{};
        info.samplerate = rate;
        info.channels = channels;
        info.format = format;
        SNDFILE *file = sf_open(QFile::encodeName(path).constData(), SFM_WRITE, &info);
        if (!file)
            qFatal("libsndfile cannot write format %x: %s", format, sf_strerror(nullptr));
        std::vector<short> samples(size_t(frames) * size_t(channels));
        for (size_t i = 0; i < samples.size(); ++i)
            samples[i] = short(8000 * std::sin(double(i) / 10.0));
        sf_writef_short(file, samples.data(), frames);
        sf_close(file);
        QFile f(path);
        f.open(QIODevice::ReadOnly);
        return f.readAll();
    }

    static void writeFile(const QString &path, const QByteArray &bytes)
    {
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        QCOMPARE(f.write(bytes), bytes.size());
    }

    static void waitForListing(HubPackContents &store, const QString &key)
    {
        QSignalSpy finished(&store, &HubPackContents::listingFinished);
        QVERIFY(finished.wait(10000));
        QCOMPARE(finished.first().first().toString(), key);
    }

    static void waitForScan(HubPackContents &store)
    {
        QSignalSpy finished(&store, &HubPackContents::diskScanFinished);
        QVERIFY(finished.wait(10000));
    }

private slots:
    void init() { QDir(HubPackLibrary::rootURL()).removeRecursively(); }

    void durationsOfRealAudioFiles_data()
    {
        QTest::addColumn<int>("format");
        QTest::addColumn<int>("rate");
        QTest::addColumn<int>("frames");
        QTest::newRow("wav 44.1k") << (SF_FORMAT_WAV | SF_FORMAT_PCM_16) << 44100 << 66150;
        QTest::newRow("wav stereo 48k") << (SF_FORMAT_WAV | SF_FORMAT_FLOAT) << 48000 << 12000;
        QTest::newRow("aiff 22.05k") << (SF_FORMAT_AIFF | SF_FORMAT_PCM_24) << 22050 << 44100;
        QTest::newRow("flac 96k") << (SF_FORMAT_FLAC | SF_FORMAT_PCM_16) << 96000 << 24000;
    }

    void durationsOfRealAudioFiles()
    {
        QFETCH(int, format);
        QFETCH(int, rate);
        QFETCH(int, frames);
        const QString path = m_scratch.filePath("clip");
        writeFile(path, audio(format, rate, frames, 2));
        const auto seconds = HubPackContents::duration(path);
        QVERIFY(seconds);
        QCOMPARE(*seconds, double(frames) / rate);
    }

    void corruptOrMissingFilesHaveNoDuration()
    {
        const QString garbage = m_scratch.filePath("garbage.wav");
        writeFile(garbage, QByteArray(4096, '\x5a'));
        QCOMPARE(HubPackContents::duration(garbage), std::nullopt);
        const QString truncated = m_scratch.filePath("truncated.wav");
        writeFile(truncated, audio(SF_FORMAT_WAV | SF_FORMAT_PCM_16, 44100, 1000).left(20));
        QCOMPARE(HubPackContents::duration(truncated), std::nullopt);
        QCOMPARE(HubPackContents::duration(m_scratch.filePath("none.wav")), std::nullopt);
    }

    void listsADownloadedPackAndFindsExtractedSamples()
    {
        const QByteArray kick = audio(SF_FORMAT_WAV | SF_FORMAT_PCM_16, 44100, 22050);
        const QByteArray pad = audio(SF_FORMAT_FLAC | SF_FORMAT_PCM_16, 48000, 96000);
        const QString zip = HubPackLibrary::destination("Pack-A", QUrl("https://cdn.example/Pack%20A.zip"));
        writeFile(zip, build({folder("Pack A/"), file("Pack A/Kicks/Kick.wav", kick, 8),
                              file("Pack A/Pads/Pad.flac", pad, 0), file("Pack A/readme.txt", "hi"),
                              file("__MACOSX/Pack A/._Kick.wav", "x")}));

        HubPackContents store;
        QCOMPARE(store.state("pack-a"), HubPackContents::State::absent());

        // One sample was extracted before the listing.
        const auto early = HubPackArchive::all(zip);
        HubPackArchive::write(HubPackArchive::entryData(early[0], zip), early[0], HubPackLibrary::packFolder("pack-a"));

        const qsizetype before = logText().size();
        store.ensureLoaded("PACK-A");
        QCOMPARE(store.state("Pack-A"), HubPackContents::State::loading());
        // A second request while listing does nothing, forced or not.
        QSignalSpy states(&store, &HubPackContents::statesByPackChanged);
        store.ensureLoaded("pack-a", true);
        QCOMPARE(states.count(), 0);
        waitForListing(store, "pack-a");

        QCOMPARE(store.state("pack-a"), HubPackContents::State::loaded());
        QCOMPARE(store.entries("pack-a").size(), 2);
        QCOMPARE(store.root("pack-a"), QStringLiteral("Pack A"));
        QVERIFY(store.entry("Pack-A", "Pack A/Pads/Pad.flac"));
        QVERIFY(!store.entry("pack-a", "pack a/pads/pad.flac")); // entry paths keep their case
        QCOMPARE(store.materialisedCount("pack-a"), 1);
        QVERIFY(store.materialised().contains("pack-a/Pack A/Kicks/Kick.wav"));
        QCOMPARE(store.seconds("pack-a", "Pack A/Kicks/Kick.wav"), 0.5);
        QVERIFY(logText().mid(before).contains("[PackContents] pack-a: arsivde 2 ses dosyasi, 1 tanesi diskte"));

        // A disk-found duration reaches the map but no box.
        QCOMPARE(store.binsBox("pack-a", "Pack A/Kicks/Kick.wav")->seconds(), std::nullopt);

        // Loaded: an unforced request does nothing; a forced one lists again.
        store.ensureLoaded("pack-a");
        QCOMPARE(store.state("pack-a"), HubPackContents::State::loaded());
        store.ensureLoaded("pack-a", true);
        QCOMPARE(store.state("pack-a"), HubPackContents::State::loading());
        waitForListing(store, "pack-a");

        // The fetcher writes the second sample and reports it.
        const auto pad0 = store.entry("pack-a", "Pack A/Pads/Pad.flac");
        HubPackArchive::write(HubPackArchive::entryData(*pad0, zip), *pad0, HubPackLibrary::packFolder("pack-a"));
        store.noteOnDisk("Pack-A", "Pack A/Pads/Pad.flac");
        QCOMPARE(store.materialisedCount("pack-a"), 2);
        QCOMPARE(store.seconds("pack-a", "Pack A/Pads/Pad.flac"), 2.0);
        store.noteOnDisk("pack-a", "Pack A/missing.wav");
        QCOMPARE(store.materialisedCount("pack-a"), 2);
    }

    void failedListingKeepsEarlierEntries()
    {
        const QString zip = HubPackLibrary::destination("p", QUrl("https://cdn.example/p.zip"));
        writeFile(zip, build({file("P/a.wav", "a"), file("P/b.wav", "b")}));
        HubPackContents store;
        store.ensureLoaded("p");
        waitForListing(store, "p");
        QCOMPARE(store.entries("p").size(), 2);

        writeFile(zip, QByteArray(100, 'x'));
        const qsizetype before = logText().size();
        store.ensureLoaded("p", true);
        waitForListing(store, "p");
        QCOMPARE(store.state("p"),
                 HubPackContents::State::unavailable("arsivin sonu bulunamadi: EOCD imzasi son 100 baytta yok"));
        QVERIFY(logText().mid(before).contains(
            "[PackContents] p: arsiv okunamadi: arsivin sonu bulunamadi: EOCD imzasi son 100 baytta yok"));
        QCOMPARE(store.entries("p").size(), 2);
        QCOMPARE(store.root("p"), QStringLiteral("P"));

        // Unavailable is tried again at the next request, forced or not.
        writeFile(zip, build({file("a.wav", "a")}));
        store.ensureLoaded("p");
        waitForListing(store, "p");
        QCOMPARE(store.entries("p").size(), 1);
        QCOMPARE(store.root("p"), std::nullopt);
    }

    // Which listed samples the listing finds extracted in the pack folder:
    // each row's stored name, where its file lies (relative to the pack
    // folder; empty for none) and how, and whether it counts as on disk.
    void listingFindsExtractedSamples_data()
    {
        QTest::addColumn<QByteArray>("stored");
        QTest::addColumn<QString>("path"); // the entry's path
        QTest::addColumn<QString>("onDisk");
        QTest::addColumn<QString>("how"); // "file", "link", "linked folder", "closed folder", "folder"
        QTest::addColumn<bool>("found");
        QTest::newRow("plain") << QByteArray("P/Kicks/a.wav") << "P/Kicks/a.wav" << "P/Kicks/a.wav" << "file" << true;
        QTest::newRow("not extracted") << QByteArray("P/a.wav") << "P/a.wav" << "" << "file" << false;
        QTest::newRow("another case") << QByteArray("P/a.wav") << "P/a.wav" << "P/A.wav" << "file" << false;
        QTest::newRow("not ASCII") << QByteArray("P/Caf\xc3\xa9.wav") << QString::fromUtf8("P/Caf\xc3\xa9.wav")
                                   << QString::fromUtf8("P/Caf\xc3\xa9.wav") << "file" << true;
        QTest::newRow("decomposed on disk") << QByteArray("P/Caf\xc3\xa9.wav") << QString::fromUtf8("P/Caf\xc3\xa9.wav")
                                            << QString::fromUtf8("P/Cafe\xcc\x81.wav") << "file" << false;
        QTest::newRow("doubled slash") << QByteArray("P//a.wav") << "P//a.wav" << "P/a.wav" << "file" << true;
        QTest::newRow("hidden folder") << QByteArray("P/.cache/a.wav") << "P/.cache/a.wav" << "P/.cache/a.wav" << "file"
                                       << true;
        QTest::newRow("a folder in its place") << QByteArray("P/a.wav") << "P/a.wav" << "P/a.wav" << "folder" << false;
        QTest::newRow("link to a file") << QByteArray("P/a.wav") << "P/a.wav" << "P/a.wav" << "link" << true;
        QTest::newRow("below a linked folder") << QByteArray("P/In/a.wav") << "P/In/a.wav" << "P/In/a.wav"
                                               << "linked folder" << true;
        QTest::newRow("below a folder that cannot be listed") << QByteArray("P/In/a.wav") << "P/In/a.wav"
                                                               << "P/In/a.wav" << "closed folder" << true;
    }

    void listingFindsExtractedSamples()
    {
        QFETCH(QByteArray, stored);
        QFETCH(QString, path);
        QFETCH(QString, onDisk);
        QFETCH(QString, how);
        QFETCH(bool, found);
        const QString zip = HubPackLibrary::destination("p", QUrl("https://cdn.example/p.zip"));
        writeFile(zip, build({file(stored, "x", 0), file("P/other.wav", "o", 0)}));
        const QString folder = HubPackLibrary::packFolder("p");
        QTemporaryDir elsewhere;
        QString closed;
        if (!onDisk.isEmpty()) {
            const QString target = folder + QLatin1Char('/') + onDisk;
            if (how == "file") {
                writeFile(target, "x");
            } else if (how == "folder") {
                QVERIFY(QDir().mkpath(target));
            } else if (how == "link") {
                writeFile(elsewhere.filePath("a.wav"), "x");
                QVERIFY(QDir().mkpath(QFileInfo(target).absolutePath()));
                QVERIFY(QFile::link(elsewhere.filePath("a.wav"), target));
            } else if (how == "linked folder") {
                writeFile(elsewhere.filePath("a.wav"), "x");
                QVERIFY(QDir().mkpath(QFileInfo(QFileInfo(target).absolutePath()).absolutePath()));
                QVERIFY(QFile::link(elsewhere.path(), QFileInfo(target).absolutePath()));
            } else if (how == "closed folder") {
                writeFile(target, "x");
                closed = QFileInfo(target).absolutePath();
                // Its files can be reached but not listed (by anyone but root).
                QVERIFY(QFile::setPermissions(closed, QFile::ExeOwner));
            }
        }
        HubPackContents store;
        store.ensureLoaded("p");
        waitForListing(store, "p");
        if (!closed.isEmpty())
            QFile::setPermissions(closed, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        QCOMPARE(store.materialised().contains("p/" + path), found);
        QCOMPARE(store.materialisedCount("p"), found ? 1 : 0);
        QVERIFY(store.entry("p", path));
        QCOMPARE(store.entry("p", path)->path, path);
        QCOMPARE(store.listing("p")->size(), 2);
    }

    void theListingIsHeldCompactly()
    {
        // The store holds the reader's listing itself, indexed by path; a
        // sample's whole entry is made when asked for.
        QList<Item> items;
        for (int i = 0; i < 300; ++i)
            items << file("Pack/F" + QByteArray::number(i / 50) + "/S" + QByteArray::number(i) + ".wav",
                          QByteArray::number(i), i % 2 ? 8 : 0);
        items << file("Pack/._S1.wav", "mac") << folder("Pack/Empty/") << file("Pack/notes.txt", "n");
        const QString zip = HubPackLibrary::destination("big", QUrl("https://cdn.example/big.zip"));
        writeFile(zip, build(items));
        HubPackContents store;
        QCOMPARE(store.listing("big"), nullptr);
        store.ensureLoaded("big");
        waitForListing(store, "big");
        const auto held = store.listing("BIG");
        QVERIFY(held);
        QCOMPARE(held->size(), 300);
        QCOMPARE(held->toList(), HubPackArchive::audioOnly(HubPackArchive::all(zip)));
        QCOMPARE(store.entries("big"), held->toList());
        for (int i = 0; i < 300; i += 7) {
            const QString path = QStringLiteral("Pack/F%1/S%2.wav").arg(i / 50).arg(i);
            QCOMPARE(held->path(i), path);
            const auto entry = store.entry("big", path);
            QVERIFY(entry);
            QCOMPARE(HubPackArchive::entryData(*entry, zip), QByteArray::number(i));
        }
        QVERIFY(!store.entry("big", "Pack/._S1.wav"));
        QVERIFY(!store.entry("big", "Pack/notes.txt"));
        QVERIFY(!store.entry("big", "Pack/Empty/"));
        QCOMPARE(store.root("big"), QStringLiteral("Pack"));
        // An index of a few bytes an entry over what the reader holds.
        QVERIFY(held->heldBytes() < 300 * 64);
    }

    void anEmptyListingIsHeld()
    {
        const QString zip = HubPackLibrary::destination("e", QUrl("https://cdn.example/e.zip"));
        writeFile(zip, build({folder("E/"), folder("E/Empty/"), file("E/read me.txt", "r")}));
        HubPackContents store;
        const qsizetype before = logText().size();
        store.ensureLoaded("e");
        waitForListing(store, "e");
        QCOMPARE(store.state("e"), HubPackContents::State::loaded());
        QVERIFY(store.listing("e"));
        QCOMPARE(store.listing("e")->size(), 0);
        QVERIFY(store.entries("e").isEmpty());
        QCOMPARE(store.root("e"), std::nullopt);
        QVERIFY(!store.entry("e", "E/read me.txt"));
        QVERIFY(logText().mid(before).contains("[PackContents] e: arsivde 0 ses dosyasi, 0 tanesi diskte"));
    }

    void anEntryOnceListedStaysKnown()
    {
        // As a map of every path ever listed would: the newest listing that
        // names a path answers for it.
        const QString zip = HubPackLibrary::destination("k", QUrl("https://cdn.example/k.zip"));
        writeFile(zip, build({file("K/a.wav", "a1", 0), file("K/b.wav", "b1", 0)}));
        HubPackContents store;
        store.ensureLoaded("k");
        waitForListing(store, "k");

        writeFile(zip, build({file("K/b.wav", "b22", 0), file("K/c.wav", "c22", 0)}));
        store.ensureLoaded("k", true);
        waitForListing(store, "k");
        QCOMPARE(store.entries("k").size(), 2);
        QCOMPARE(store.entry("k", "K/a.wav")->bytes, 2); // from the first listing
        QCOMPARE(store.entry("k", "K/b.wav")->bytes, 3); // the newer listing's
        QCOMPARE(store.entry("k", "K/c.wav")->bytes, 3);

        writeFile(zip, build({file("K/c.wav", "c4444", 0)}));
        store.ensureLoaded("k", true);
        waitForListing(store, "k");
        QCOMPARE(store.entry("k", "K/a.wav")->bytes, 2);
        QCOMPARE(store.entry("k", "K/b.wav")->bytes, 3);
        QCOMPARE(store.entry("k", "K/c.wav")->bytes, 5);
        QVERIFY(!store.entry("k", "K/d.wav"));
        QVERIFY(!store.entry("other", "K/a.wav"));
    }

    void missingZipIsWrittenOnce()
    {
        HubPackContents store;
        QSignalSpy states(&store, &HubPackContents::statesByPackChanged);
        store.ensureLoaded("nothing");
        QCOMPARE(store.statesByPack().value("nothing"), HubPackContents::State::absent());
        QCOMPARE(states.count(), 1);
        store.ensureLoaded("Nothing");
        QCOMPARE(states.count(), 1);

        // A zip that disappears after a listing removes the entry list.
        const QString zip = HubPackLibrary::destination("gone", QUrl("https://cdn.example/g.zip"));
        writeFile(zip, build({file("a.wav", "a")}));
        store.ensureLoaded("gone");
        waitForListing(store, "gone");
        QFile::remove(zip);
        store.ensureLoaded("gone", true);
        QCOMPARE(store.state("gone"), HubPackContents::State::absent());
        QVERIFY(store.entries("gone").isEmpty());
        QVERIFY(store.entry("gone", "a.wav")); // the entry map keeps its keys
    }

    void diskScansFindAudioAndDropDeletedFiles()
    {
        const QString folder = HubPackLibrary::packFolder("ab");
        writeFile(folder + "/Kicks/KICK.WAV", "k");
        writeFile(folder + "/Kicks/.hidden.wav", "h");
        writeFile(folder + "/.cache/inside.wav", "c");
        writeFile(folder + "/notes.txt", "n");
        writeFile(folder + "/Pad.flac", "p");
        writeFile(HubPackLibrary::packFolder("abc") + "/y.wav", "y");

        HubPackContents store;
        const qsizetype before = logText().size();
        store.scanDisk("AB");
        waitForScan(store);
        QCOMPARE(store.materialised(), (QSet<QString>{"ab/Kicks/KICK.WAV", "ab/Pad.flac"}));
        QVERIFY(logText().mid(before).contains("[PackContents] ab: klasorde 2 ses dosyasi var"));

        store.scanDisk("abc");
        waitForScan(store);
        QCOMPARE(store.materialisedCount("ab"), 2);
        QCOMPARE(store.materialisedCount("abc"), 1);

        // Unforced scans of a scanned pack do nothing.
        QSignalSpy scans(&store, &HubPackContents::diskScanFinished);
        store.scanDisk("ab");
        QVERIFY(!scans.wait(200));

        // Files swapped one for one: no log line; a deletion: one.
        QFile::rename(folder + "/Pad.flac", folder + "/Pad2.flac");
        qsizetype mark = logText().size();
        store.rescanDisk("app-active");
        waitForScan(store);
        QVERIFY(store.materialised().contains("ab/Pad2.flac"));
        QVERIFY(!logText().mid(mark).contains("yeniden tarama"));

        QFile::remove(folder + "/Kicks/KICK.WAV");
        mark = logText().size();
        store.rescanDisk("app-active");
        waitForScan(store);
        QCOMPARE(store.materialisedCount("ab"), 1);
        QVERIFY2(logText().mid(mark).contains("[PackContents] yeniden tarama (app-active): 3 -> 2 ses dosyasi"),
                 qPrintable(logText().mid(mark)));

        // A folder that vanished counts as empty.
        QDir(folder).removeRecursively();
        store.scanDisk("ab", true);
        waitForScan(store);
        QCOMPARE(store.materialisedCount("ab"), 0);
        QCOMPARE(store.materialisedCount("abc"), 1);
    }

    void aFileNotedDuringAScanStays_data()
    {
        QTest::addColumn<bool>("rescan");
        QTest::newRow("scan of the pack") << false;
        QTest::newRow("rescan of every pack") << true;
    }

    void aFileNotedDuringAScanStays()
    {
        QFETCH(bool, rescan);
        const QString folder = HubPackLibrary::packFolder("p");
        writeFile(folder + "/Old.wav", "o");
        HubPackContents store;
        store.scanDisk("p");
        waitForScan(store);
        QCOMPARE(store.materialised(), QSet<QString>{"p/Old.wav"});

        if (rescan)
            store.rescanDisk("app-active");
        else
            store.scanDisk("p", true);
        // The scan has looked at the folder; its result waits in the event
        // queue while the fetcher writes a sample and notes it.
        QThreadPool::globalInstance()->waitForDone();
        writeFile(folder + "/New.wav", "n");
        store.noteOnDisk("p", "New.wav");
        QCOMPARE(store.materialised(), (QSet<QString>{"p/Old.wav", "p/New.wav"}));
        waitForScan(store);
        QCOMPARE(store.materialised(), (QSet<QString>{"p/Old.wav", "p/New.wav"}));

        // A scan begun after the note has the last word again.
        QFile::remove(folder + "/New.wav");
        store.scanDisk("p", true);
        waitForScan(store);
        QCOMPARE(store.materialised(), QSet<QString>{"p/Old.wav"});
    }

    void aListingNeverBringsBackAFileAScanSawGone()
    {
        const QString zip = HubPackLibrary::destination("p", QUrl("https://cdn.example/p.zip"));
        writeFile(zip, build({file("Pack/Kick.wav", "k"), file("Pack/Snare.wav", "s")}));
        const QString folder = HubPackLibrary::packFolder("p");
        writeFile(folder + "/Pack/Kick.wav", "k");
        writeFile(folder + "/Pack/Snare.wav", "s");

        HubPackContents store;
        store.ensureLoaded("p");
        QThreadPool::globalInstance()->waitForDone(); // the listing saw both files
        QFile::remove(folder + "/Pack/Kick.wav");
        store.scanDisk("p");
        QThreadPool::globalInstance()->waitForDone(); // the scan saw only the snare

        // A large zip is listed more slowly than its folder is scanned: the
        // scan's result is applied first, then the older listing's.
        const auto watchers = store.findChildren<QFutureWatcherBase *>();
        QCOMPARE(watchers.size(), 2);
        QSignalSpy scans(&store, &HubPackContents::diskScanFinished);
        QCoreApplication::sendPostedEvents(watchers.last(), 0);
        QCOMPARE(scans.size(), 1);
        QCOMPARE(store.materialised(), QSet<QString>{"p/Pack/Snare.wav"});
        waitForListing(store, "p");
        QCOMPARE(store.entries("p").size(), 2);
        QCOMPARE(store.materialised(), QSet<QString>{"p/Pack/Snare.wav"});
        QCOMPARE(store.materialisedCount("p"), 1);

        // A later listing adds what is on disk again.
        writeFile(folder + "/Pack/Kick.wav", "k");
        store.ensureLoaded("p", true);
        waitForListing(store, "p");
        QCOMPARE(store.materialised(), (QSet<QString>{"p/Pack/Kick.wav", "p/Pack/Snare.wav"}));
    }

    void aPackServedByTheDevBackend()
    {
        // The dev backend writes its zips with its own code: listing and
        // extracting them checks the reader against a second writer.
        hubtest::DevBackend backend;
        QVERIFY2(backend.isRunning(), qPrintable(backend.errorString()));
        hubtest::ClientRig rig(backend.baseUrl());
        const QString email = QStringLiteral("dev@kimbet.test");
        hubtest::await(rig.auth->sendLoginCode(email));
        hubtest::await(rig.auth->verifyLoginCode(email, QString::fromLatin1(hubtest::DevBackend::signInCode),
                                                 std::nullopt, false));
        const QUrl address = hubtest::await(rig.client->resolvePackDownloadURL(
            QStringLiteral("/api/downloadPack?product=quon"), PackAddressIntent::download));

        QNetworkAccessManager network;
        QNetworkReply *reply = network.get(QNetworkRequest(address));
        QEventLoop loop;
        connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
        QTimer::singleShot(10000, &loop, &QEventLoop::quit);
        loop.exec();
        QVERIFY(reply->isFinished());
        QCOMPARE(reply->error(), QNetworkReply::NoError);
        const QString zip = HubPackLibrary::destination("QUON", address);
        writeFile(zip, reply->readAll());
        reply->deleteLater();

        HubPackContents store;
        store.ensureLoaded("Quon");
        waitForListing(store, "quon");
        QCOMPARE(store.state("quon"), HubPackContents::State::loaded());
        QCOMPARE(store.entries("quon").size(), 9);
        QCOMPARE(store.root("quon"), QStringLiteral("QUON"));

        const QHash<QString, double> seconds{{"QUON/Drums/Kick_Deep_01.wav", 0.6},
                                             {"QUON/Drums/Clap_Wide_01.wav", 0.4},
                                             {"QUON/Bass/Bass_Sub_F.wav", 1.2},
                                             {"QUON/Loops/Drum_Loop_94bpm_02.wav", 2.553}};
        for (const HubPackEntry &entry : store.entries("quon")) {
            HubPackArchive::write(HubPackArchive::entryData(entry, zip), entry, HubPackLibrary::packFolder("quon"));
            store.noteOnDisk("quon", entry.path);
        }
        QCOMPARE(store.materialisedCount("quon"), 9);
        for (auto it = seconds.constBegin(); it != seconds.constEnd(); ++it) {
            const auto got = store.seconds("quon", it.key());
            QVERIFY2(got && qAbs(*got - it.value()) < 0.01, qPrintable(it.key()));
        }
    }

    void resultsForAGoneStoreAreDropped()
    {
        const QString zip = HubPackLibrary::destination("g", QUrl("https://cdn.example/g.zip"));
        writeFile(zip, build({file("P/a.wav", "a")}));
        auto *store = new HubPackContents;
        store->ensureLoaded("g");
        store->scanDisk("g");
        store->rescanDisk("app-active");
        delete store;
        QTest::qWait(300);
    }

    void binsAndSecondsReachTheirBoxes()
    {
        HubPackContents store;
        HubSampleBinsBox *early = store.binsBox("P", "Kick.wav");
        QCOMPARE(store.binsBox("p", "Kick.wav"), early);
        QSignalSpy binsSeen(early, &HubSampleBinsBox::binsChanged);
        QSignalSpy secondsSeen(early, &HubSampleBinsBox::secondsChanged);

        store.rememberBins({0.1f, 0.5f}, "P", "Kick.wav");
        QCOMPARE(early->bins(), (QList<float>{0.1f, 0.5f}));
        store.rememberBins({0.1f, 0.5f}, "p", "Kick.wav");
        QCOMPARE(binsSeen.count(), 1); // equal value, no second notification

        store.rememberSeconds(0, "p", "Kick.wav");
        store.rememberSeconds(-1, "p", "Kick.wav");
        QCOMPARE(store.seconds("p", "Kick.wav"), std::nullopt);
        QCOMPARE(secondsSeen.count(), 0);
        store.rememberSeconds(1.25, "p", "Kick.wav");
        QCOMPARE(early->seconds(), 1.25);

        store.rememberBins({}, "p", "Empty.wav");
        QCOMPARE(store.bins("p", "Empty.wav"), QList<float>());
        HubSampleBinsBox *late = store.binsBox("p", "Kick.wav");
        QCOMPARE(late, early);
        HubSampleBinsBox *fresh = store.binsBox("p", "Empty.wav");
        QCOMPARE(fresh->bins(), QList<float>());
        QCOMPARE(fresh->seconds(), std::nullopt);
        // Sample keys keep the path's case.
        QCOMPARE(store.bins("p", "kick.wav"), std::nullopt);
    }
};

HUB_TEST_MAIN(TestHubPackContents)
#include "tst_hubpackcontents.moc"
