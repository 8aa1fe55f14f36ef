/*
 * Tests how pack entries get out of a zip. `HubPackArchive::extract` reads a zip on disk, and
 * `HubEntryDecoder` takes the compressed bytes pushed piece by piece into memory or into a file.
 * `HubEntryStream` hands the decoder's work to a worker. Each zip is built in memory with
 * `ziptest`, written to the test home, listed with `HubPackArchive::all`, and then extracted or
 * fed. Each case checks the output bytes and the target path. It also checks that failures throw
 * with a telling description and leave neither the target nor a hidden temporary file behind.
 */
#include <csignal>

#include <sys/resource.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QRandomGenerator>
#include <QtTest>

#include "../data/ZipWriter.h"
#include "FetchRig.h"
#include "HubTestHome.h"
#include "core/HubEntryDecoder.h"
#include "core/HubPackArchive.h"
#include "samples/fetch/HubEntryStream.h"

// Extraction from a zip on disk in chunks straight into the pack folder, and
// the decoder that takes an entry's compressed bytes in whatever pieces a
// transfer brings them.
class TestHubPackExtract : public QObject
{
    Q_OBJECT

    QString m_folder;

    // Every call overwrites the same path in the test home. An empty string means the file could
    // not be opened.
    QString writeZip(const QByteArray &zip)
    {
        const QString path = hubtest::temporaryHome() + "/extract-test.zip";
        QFile f(path);
        if (!f.open(QIODevice::WriteOnly))
            return {};
        f.write(zip);
        return path;
    }

    // The entry's compressed bytes, out of the zip file.
    static QByteArray compressedOf(const QString &zip, const HubPackEntry &entry)
    {
        const QByteArray bytes = hubtest::fileBytes(zip);
        // The 30 bytes at `headerOffset` are the fixed part of a zip local file header.
        // `dataStart` works out from them and the entry where the entry's data begins.
        const quint64 start = HubPackArchive::dataStart(bytes.mid(qsizetype(entry.headerOffset), 30), entry);
        return bytes.mid(qsizetype(start), qsizetype(entry.compressedBytes));
    }

    // Feeds in uneven pieces (1 byte, 7, 64 KiB + 3, then the rest at
    // once), as a network hands them over, then finishes.
    static void feedInPieces(HubEntryDecoder &decoder, const QByteArray &compressed)
    {
        qsizetype at = 0;
        // Each size is capped by what is left. A 100-byte entry is fed as 1, 7, 92 and then 0, and
        // an empty one as four zero-length pieces, so zero-length feeds are exercised too.
        for (const qsizetype piece : {qsizetype(1), qsizetype(7), qsizetype(65539)}) {
            const qsizetype now = qMin(piece, compressed.size() - at);
            decoder.feed(compressed.constData() + at, now);
            at += now;
        }
        // Whatever remains goes in as one piece, and `finish` is where the size and CRC checks can
        // throw.
        decoder.feed(compressed.constData() + at, compressed.size() - at);
        decoder.finish();
    }

private slots:
    // Runs before every test, so each one starts with no pack folder.
    void init()
    {
        m_folder = hubtest::temporaryHome() + "/pack";
        QDir(m_folder).removeRecursively();
    }

    void extractsLikeDecode_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<int>("method");
        // Seeded, so every run gets the same bytes. 3 MiB + 17 of random bytes make several chunks
        // and do not shrink under deflate.
        QByteArray noise(3 * 1024 * 1024 + 17, '\0');
        QRandomGenerator generator(7);
        for (char &c : noise)
            c = char(generator.bounded(256));
        QTest::newRow("stored, several chunks") << noise << 0;
        QTest::newRow("deflate, incompressible") << noise << 8;
        // Method 0 is stored and 8 is deflate, the zip method numbers.
        QTest::newRow("deflate, highly compressible") << QByteArray(5 * 1024 * 1024, 'a') << 8;
        QTest::newRow("empty deflate") << QByteArray() << 8;
        QTest::newRow("empty stored") << QByteArray() << 0;
        // The decoder hands its content on in blocks, and flushes the file
        // every few MB: sizes on and around those steps.
        const int block = int(HubEntryDecoder::blockBytes);
        // The last row slices from `noise.repeated(2)`, which gives 6 MiB + 34 bytes to cut `flush
        // + block + 3` from.
        const int flush = int(HubEntryDecoder::syncBytes);
        QTest::newRow("stored, exactly one block") << noise.left(block) << 0;
        QTest::newRow("stored, one block and a byte") << noise.left(block + 1) << 0;
        QTest::newRow("deflate, exactly one block") << noise.left(block) << 8;
        QTest::newRow("deflate, a byte short of two blocks") << noise.left(2 * block - 1) << 8;
        QTest::newRow("deflate, exactly up to the flush") << QByteArray(flush, 'b') << 8;
        QTest::newRow("stored, past the flush by a block") << noise.repeated(2).left(flush + block + 3) << 0;
    }

    void extractsLikeDecode()
    {
        QFETCH(QByteArray, content);
        QFETCH(int, method);
        // The name carries a folder with a space and a non-ASCII letter, so extraction must create
        // nested folders and keep the name intact.
        const QString zip = writeZip(ziptest::build({ziptest::file("Pack/Sub Folder/é 01.wav", content, quint16(method))}));
        const QList<HubPackEntry> entries = HubPackArchive::all(zip);
        QCOMPARE(entries.size(), 1);
        const QString target = HubPackArchive::extract(entries[0], zip, m_folder);
        QCOMPARE(target, HubPackArchive::localURL(entries[0], m_folder));
        QCOMPARE(hubtest::fileBytes(target), content);
        // Extraction writes through a hidden temporary file, and none may be left once it
        // succeeds.
        QVERIFY(hubtest::hiddenFilesBelow(m_folder).isEmpty());

        // The streaming decoder gives the same, into memory and into a file.
        const QByteArray compressed = compressedOf(zip, entries[0]);
        // The same compressed bytes also go through both decoder forms, so streaming and
        // extraction must agree byte for byte.
        const auto memory = HubEntryDecoder::intoMemory(entries[0]);
        feedInPieces(*memory, compressed);
        QCOMPARE(memory->takeBytes(), content);
        const QString other = m_folder + "-streamed";
        QDir(other).removeRecursively();
        // A separate folder, cleared first, so this file cannot be mistaken for the one `extract`
        // wrote.
        const auto file = HubEntryDecoder::intoFile(entries[0], other);
        feedInPieces(*file, compressed);
        QCOMPARE(file->filePath(), HubPackArchive::localURL(entries[0], other));
        QCOMPARE(hubtest::fileBytes(file->filePath()), content);
        QVERIFY(hubtest::hiddenFilesBelow(other).isEmpty());
    }

    void damageLeavesNothing_data()
    {
        QTest::addColumn<int>("method");
        QTest::addColumn<bool>("wrongCrc");
        QTest::addColumn<QString>("fragment");
        QTest::newRow("stored, wrong CRC") << 0 << true << "CRC-32 tutmuyor";
        QTest::newRow("deflate, wrong CRC") << 8 << true << "CRC-32 tutmuyor";
        QTest::newRow("deflate, size lies") << 8 << false << "bayt bekleniyordu";
    }

    void damageLeavesNothing()
    {
        QFETCH(int, method);
        QFETCH(bool, wrongCrc);
        QFETCH(QString, fragment);
        // Holds 200000 bytes. Either the stored CRC is replaced by one that cannot match, or the
        // declared size says 150000, so the decoded length disagrees with the header.
        ziptest::Item item = ziptest::file("Pack/a.wav", QByteArray(200000, 'q'), quint16(method));
        if (wrongCrc)
            item.crc = 0x12345678u;
        else
            item.declaredSize = 150000;
        const QString zip = writeZip(ziptest::build({item}));
        const QList<HubPackEntry> entries = HubPackArchive::all(zip);
        QCOMPARE(entries.size(), 1);
        // `extract` must throw; getting past it fails the test.
        try {
            HubPackArchive::extract(entries[0], zip, m_folder);
            QFAIL("a damaged entry was extracted");
        } catch (const HubPackArchive::Failure &failure) {
            QVERIFY2(failure.description().contains(fragment), qPrintable(failure.description()));
        }
        // A failed extraction must remove both the target and its temporary file.
        QVERIFY(!QFileInfo::exists(HubPackArchive::localURL(entries[0], m_folder)));
        QVERIFY(hubtest::hiddenFilesBelow(m_folder).isEmpty());

        // The streaming decoder fails alike; given up, it leaves nothing.
        {
            // The braces end the decoder's life before the checks below, so they see what a
            // decoder leaves behind once it is dropped after failing.
            const auto decoder = HubEntryDecoder::intoFile(entries[0], m_folder);
            try {
                feedInPieces(*decoder, compressedOf(zip, entries[0]));
                QFAIL("a damaged entry was decoded");
            } catch (const HubPackArchive::Failure &failure) {
                QVERIFY2(failure.description().contains(fragment), qPrintable(failure.description()));
            }
        }
        QVERIFY(!QFileInfo::exists(HubPackArchive::localURL(entries[0], m_folder)));
        QVERIFY(hubtest::hiddenFilesBelow(m_folder).isEmpty());
    }

    // A write the file system refuses (here: past the file size limit) fails
    // the decode as a file error, whichever thread wrote the block, and
    // leaves no file behind.
    void decoderReportsARefusedWrite_data()
    {
        QTest::addColumn<int>("method");
        QTest::newRow("stored") << 0;
        QTest::newRow("deflate") << 8;
    }

    void decoderReportsARefusedWrite()
    {
        QFETCH(int, method);
        // Seeded random bytes do not compress, so even deflate has to write about 6 MiB, well past
        // the 1 MiB limit set below.
        QByteArray content(6 * 1024 * 1024, '\0');
        QRandomGenerator generator(5);
        for (char &c : content)
            c = char(generator.bounded(256));
        const QString zip = writeZip(ziptest::build({ziptest::file("Pack/big.wav", content, quint16(method))}));
        const HubPackEntry entry = HubPackArchive::all(zip).first();
        const QByteArray compressed = compressedOf(zip, entry);

        rlimit before{};
        QVERIFY(::getrlimit(RLIMIT_FSIZE, &before) == 0);
        const auto previous = std::signal(SIGXFSZ, SIG_IGN); // write(2) then fails with EFBIG
        rlimit limited = before;
        // Only the soft limit is lowered, so setting it back to `before` below is allowed.
        limited.rlim_cur = 1024 * 1024;
        QVERIFY(::setrlimit(RLIMIT_FSIZE, &limited) == 0);
        bool refused = false;
        try {
            // The decoder lives inside the try block, so it is destroyed during unwinding, before
            // the limit is lifted and before the checks run.
            const auto decoder = HubEntryDecoder::intoFile(entry, m_folder);
            feedInPieces(*decoder, compressed);
        } catch (const HubPackArchive::FileError &) {
            refused = true;
        }
        ::setrlimit(RLIMIT_FSIZE, &before);
        // The size limit (put back just above) and the signal action are both restored before any
        // check, because a failing QVERIFY returns at once and would leave the rest of the run
        // limited.
        std::signal(SIGXFSZ, previous);
        QVERIFY(refused);
        QVERIFY(!QFileInfo::exists(HubPackArchive::localURL(entry, m_folder)));
        QVERIFY(hubtest::hiddenFilesBelow(m_folder).isEmpty());
    }

    // More compressed bytes than the directory says, or a method the reader
    // does not know, is refused before anything is written.
    void decoderRefusesWhatTheDirectoryDoesNotAllow()
    {
        const QString zip = writeZip(ziptest::build({ziptest::file("Pack/a.wav", QByteArray(5000, 'z'), 8)}));
        HubPackEntry entry = HubPackArchive::all(zip).first();
        const QByteArray compressed = compressedOf(zip, entry);
        const auto decoder = HubEntryDecoder::intoFile(entry, m_folder);
        // The whole compressed entry is accepted; only the byte past it is refused.
        decoder->feed(compressed.constData(), compressed.size());
        QVERIFY_THROWS_EXCEPTION(HubPackArchive::Failure, decoder->feed("x", 1));
        entry.method = 12;
        // The method is checked when the decoder is created, not when bytes arrive.
        QVERIFY_THROWS_EXCEPTION(HubPackArchive::Failure, HubEntryDecoder::intoMemory(entry));
        entry.method = 8;
        entry.bytes = 2000LL * 1024 * 1024; // more than DEFLATE can make of the compressed bytes
        QVERIFY_THROWS_EXCEPTION(HubPackArchive::Failure, HubEntryDecoder::intoMemory(entry));
    }

    // The stream wakes its worker once a batch of bytes waits, or at the
    // end: pieces under a batch, pieces just under and over it, decode
    // whole and checked; a damaged entry fails at the end and leaves nothing.
    void streamDecodesAcrossBatches_data()
    {
        QTest::addColumn<int>("size");
        QTest::addColumn<int>("piece");
        QTest::addColumn<bool>("damaged");
        // Piece sizes are set relative to the stream's batch size, so pieces fall just under and
        // just over it.
        const int batch = int(HubEntryStream::batchBytes);
        QTest::newRow("one piece") << 1000 << 1000 << false;
        QTest::newRow("small pieces, under one batch in all") << 100000 << 4096 << false;
        QTest::newRow("pieces one byte under a batch") << 3 * batch + 5 << batch - 1 << false;
        QTest::newRow("pieces one byte over a batch") << 3 * batch + 5 << batch + 1 << false;
        QTest::newRow("damaged, under one batch") << 100000 << 4096 << true;
        QTest::newRow("damaged, several batches") << 3 * batch + 5 << 65536 << true;
    }

    void streamDecodesAcrossBatches()
    {
        QFETCH(int, size);
        QFETCH(int, piece);
        QFETCH(bool, damaged);
        QByteArray content(size, '\0');
        QRandomGenerator generator(11);
        for (char &c : content)
            c = char(generator.bounded(256));
        ziptest::Item item = ziptest::file("Pack/s.wav", content, 8);
        if (damaged)
            item.crc = 0x12345678u;
        const QString zip = writeZip(ziptest::build({item}));
        const HubPackEntry entry = HubPackArchive::all(zip).first();
        const QByteArray compressed = compressedOf(zip, entry);

        // The stream owns the decoder and decodes on a worker, so `push` only queues bytes.
        const auto stream = std::make_shared<HubEntryStream>(HubEntryDecoder::intoFile(entry, m_folder));
        // The last piece is whatever is left, and may be shorter than `piece`.
        for (qsizetype at = 0; at < compressed.size(); at += piece)
            stream->push(compressed.mid(at, piece));
        // The future carries any decode failure, and `result()` rethrows it here.
        QFuture<int> done = stream->finish();
        bool failed = false;
        try {
            done.waitForFinished();
            (void)done.result();
        } catch (const HubPackArchive::Failure &failure) {
            failed = true;
            QVERIFY2(failure.description().contains("CRC-32 tutmuyor"), qPrintable(failure.description()));
        }
        QCOMPARE(failed, damaged);
        const QString target = HubPackArchive::localURL(entry, m_folder);
        // `abandon` runs after the outcome is known. It must not remove a finished file, and after
        // a failure nothing may remain.
        stream->abandon();
        if (damaged) {
            QVERIFY(!QFileInfo::exists(target));
        } else {
            QCOMPARE(stream->decoder().filePath(), target);
            QCOMPARE(hubtest::fileBytes(target), content);
        }
        QVERIFY(hubtest::hiddenFilesBelow(m_folder).isEmpty());
    }

    void unsafePathIsRefused()
    {
        HubPackEntry entry;
        // Relative to `m_folder` (home + "/pack") this points at home + "/outside.wav", which the
        // last check looks for.
        entry.path = "../outside.wav";
        QVERIFY_THROWS_EXCEPTION(HubPackArchive::Failure,
                                 HubPackArchive::extract(entry, writeZip(ziptest::build({})), m_folder));
        // The zip is empty, so the path must be refused before anything is read or written.
        QVERIFY(!QFileInfo::exists(hubtest::temporaryHome() + "/outside.wav"));
    }
};

HUB_TEST_MAIN(TestHubPackExtract)
#include "tst_hubpackextract.moc"
