/*
 * Tests HubPackArchive, the zip reader and writer for sample packs, and HubPackListing, its
 * compact list of entries. Archives are built in memory by ziptest::build, saved under m_dir and
 * read back through all(), listing(), entryData() and write(); the lower steps (locateDirectory,
 * readZip64, parseDirectory, decode, dataStart, read32 and read64) are also called directly to pin
 * their edge cases. Failures arrive as HubPackArchive::Failure exceptions whose kind and
 * description text are compared; skipped entries are checked through the lines they add to
 * HubFileLog. Cases that need the zip or unzip tools skip when the tool cannot be found.
 */
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

#include "HubTestHome.h"
#include "ZipWriter.h"
#include "core/HubLog.h"
#include "core/HubPackArchive.h"

using namespace ziptest;

class TestHubPackArchive : public QObject
{
    Q_OBJECT

private:
    // Holds every saved archive; saving under a name already used overwrites the earlier file.
    QTemporaryDir m_dir;

    QString save(const QString &name, const QByteArray &bytes)
    {
        const QString path = m_dir.filePath(name);
        QFile f(path);
        // An archive that cannot be written leaves the case nothing to check, so qFatal ends the
        // run.
        if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(bytes) != bytes.size())
            qFatal("cannot write %s", qPrintable(path));
        return path;
    }

    static QString logText()
    {
        QFile f(HubFileLog::fileURL());
        return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
    }

    // The text the log gained while `action` ran.
    template<typename F>
    static QString logDuring(F action)
    {
        // Only the growth of the log counts, since the log file is shared by every case.
        const qsizetype before = logText().size();
        action();
        return logText().mid(before);
    }

    static QByteArray readFile(const QString &path)
    {
        QFile f(path);
        // A marker string instead of empty data, so a missing file never equals expected empty
        // content.
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<unreadable>");
    }

    static QStringList paths(const QList<HubPackEntry> &entries)
    {
        QStringList out;
        for (const auto &e : entries)
            out << e.path;
        return out;
    }

    // Any exception other than Failure passes through; kind is written only when a Failure is
    // caught.
    template<typename F>
    static QString failureOf(F action, HubPackArchive::Failure::Kind *kind = nullptr)
    {
        try {
            action();
        } catch (const HubPackArchive::Failure &failure) {
            if (kind)
                *kind = failure.kind();
            return failure.description();
        }
        // Returned when nothing was thrown, so a comparison with an expected description fails
        // visibly.
        return QStringLiteral("<no failure>");
    }

    static QByteArray noise(qsizetype size, quint32 seed)
    {
        // Seeded, so every run builds the same bytes; random bytes hardly compress under deflate.
        QRandomGenerator rng(seed);
        QByteArray out(size, Qt::Uninitialized);
        for (qsizetype i = 0; i < size; ++i)
            out[i] = char(rng.bounded(256));
        return out;
    }

    static QString tool(const QString &name)
    {
        // Empty when the tool is not on the search path.
        return QStandardPaths::findExecutable(name);
    }

private slots:
    void initTestCase() { QVERIFY(m_dir.isValid()); }

    void listsAndExtractsStoredAndDeflateEntries()
    {
        // Noise stored without compression.
        const QByteArray kick = noise(5000, 1);
        // A long run of 'a' plus noise, so deflate shrinks it well.
        const QByteArray snare = QByteArray(20000, 'a') + noise(300, 2);
        const QString zip = save(QStringLiteral("mixed.zip"),
                                 build({folder("Pack/"), folder("Pack/Kicks/"),
                                        file("Pack/Kicks/Kick.wav", kick, 0),
                                        file("Pack/Snare.wav", snare, 8),
                                        file("Pack/empty.wav", QByteArray(), 8)}));
        // Folder entries are not listed; only the three files remain, in directory order.
        const auto entries = HubPackArchive::all(zip);
        QCOMPARE(paths(entries), (QStringList{"Pack/Kicks/Kick.wav", "Pack/Snare.wav", "Pack/empty.wav"}));
        QCOMPARE(entries[0].method, quint16(0));
        QCOMPARE(entries[0].bytes, 5000);
        // A stored entry's compressed size equals its size.
        QCOMPARE(entries[0].compressedBytes, 5000);
        QCOMPARE(entries[1].method, quint16(8));
        QVERIFY(entries[1].compressedBytes < entries[1].bytes);
        QCOMPARE(HubPackArchive::entryData(entries[0], zip), kick);
        QCOMPARE(HubPackArchive::entryData(entries[1], zip), snare);
        // An empty deflate entry extracts to empty data.
        QCOMPARE(HubPackArchive::entryData(entries[2], zip), QByteArray());
    }

    void failuresOfTheEndRecord_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("description");

        using K = HubPackArchive::Failure::Kind;
        // An end record and nothing else: 22 bytes, with no directory before it.
        QByteArray endOnly;
        put32(endOnly, 0x06054b50);
        endOnly.append(18, '\0');
        QTest::newRow("end record alone") << endOnly << int(K::notAZip)
                                          << QStringLiteral("arsivin sonu bulunamadi: dosya 22 bayt");
        // Replacing "PK" with "pk" means no zip signature can occur, so the whole 1000 bytes are
        // searched in vain.
        QTest::newRow("not a zip, short") << noise(1000, 3).replace("PK", "pk") << int(K::notAZip)
                                          << QStringLiteral("arsivin sonu bulunamadi: EOCD imzasi son 1000 baytta yok");
        // The search for the end record covers at most the last 65557 bytes: the 22-byte record
        // plus the longest possible comment of 65535 bytes.
        QTest::newRow("not a zip, long") << QByteArray(70000, 'x') << int(K::notAZip)
                                         << QStringLiteral("arsivin sonu bulunamadi: EOCD imzasi son 65557 baytta yok");
        Options commented;
        commented.comment = "an empty archive";
        // No entries at all, only an end record with a comment: refused as not a zip.
        QTest::newRow("empty zip") << build({}, commented) << int(K::notAZip)
                                   << QStringLiteral("arsivin sonu bulunamadi: merkezi dizin bos");

        Options noLocator;
        noLocator.zip64End = true;
        noLocator.locator = false;
        // The end record's fields are saturated but no locator points to a zip64 record.
        QTest::newRow("zip64 without locator")
            << build({file("a.wav", "abc")}, noLocator) << int(K::unsupported)
            << QStringLiteral("zip64 gerekiyor ama yer belirleyici yok");

        Options badRecord;
        badRecord.zip64End = true;
        badRecord.zip64RecordSignature = false;
        // The locator leads to a record whose signature is wrong.
        QTest::newRow("zip64 record without signature")
            << build({file("a.wav", "abc")}, badRecord) << int(K::unsupported)
            << QStringLiteral("zip64 EOCD imzasi yok");

        Options zip64;
        zip64.zip64End = true;
        QByteArray farRecord = build({file("a.wav", "abc")}, zip64);
        // Without a comment the 22-byte end record is last and the 20-byte locator lies just
        // before it.
        const qsizetype locator = farRecord.size() - 22 - 20;
        // Bytes 8 to 15 of the locator hold the record's offset, little-endian; seven 0xFF bytes
        // and a top byte of 0x70 put it far past the file's end.
        for (int i = 0; i < 8; ++i)
            farRecord[locator + 8 + i] = char(i == 7 ? 0x70 : 0xFF);
        // Reading the 56-byte zip64 record there fails, which counts as unreadable rather than not
        // a zip.
        QTest::newRow("zip64 record past the end") << farRecord << int(K::unreadable)
                                                   << QStringLiteral("arsivden 56 bayt okunamadi");

        // A directory that claims to run past the end of the file.
        QByteArray outside = build({file("a.wav", "abc")});
        // The last end record signature, where the end record begins.
        const qsizetype end = outside.lastIndexOf(QByteArray::fromHex("504b0506"));
        // Offset 12 of the end record is the directory size; setting its two low bytes to 0xFFF0
        // declares 65520 bytes, far more than the file holds.
        outside[end + 12] = char(0xF0);
        outside[end + 13] = char(0xFF);
        QTest::newRow("directory past the end") << outside << int(K::notAZip)
                                                << QStringLiteral("arsivin sonu bulunamadi: merkezi dizin arsivin disina tasiyor");
    }

    void failuresOfTheEndRecord()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(int, kind);
        QFETCH(QString, description);
        const QString zip = save(QStringLiteral("bad.zip"), bytes);
        HubPackArchive::Failure::Kind got{};
        // got is left as the zero kind if nothing is thrown; the description check then fails
        // first.
        QCOMPARE(failureOf([&] { HubPackArchive::all(zip); }, &got), description);
        QCOMPARE(int(got), kind);
    }

    void missingFileIsUnreadable()
    {
        // The description starts with the open failure and goes on with the reason.
        const QString text = failureOf([&] { HubPackArchive::all(m_dir.filePath("none.zip")); });
        QVERIFY2(text.startsWith("arsiv acilamadi: "), qPrintable(text));
    }

    void longestCommentIsStillFound()
    {
        Options options;
        options.comment = QByteArray(65535, 'c');
        // The end record then lies exactly 65,557 bytes before the end.
        const QByteArray bytes = build({file("Pack/A.wav", "12345")}, options);
        // The signature is found exactly at the search's farthest reach; the comment's 'c' bytes
        // cannot hold one.
        QCOMPARE(bytes.size() - bytes.lastIndexOf(QByteArray::fromHex("504b0506"), bytes.size() - 65557),
                 65557);
        const QString zip = save(QStringLiteral("comment.zip"), bytes);
        const auto entries = HubPackArchive::all(zip);
        QCOMPARE(paths(entries), QStringList{"Pack/A.wav"});
        QCOMPARE(HubPackArchive::entryData(entries[0], zip), QByteArray("12345"));
    }

    void forcedZip64ListsAndExtracts()
    {
        const QByteArray a = noise(3000, 4);
        const QByteArray b = QByteArray(9000, 'z');
        Item first = file("Pack/A.wav", a, 0);
        // Both entries carry saturated header fields, so their sizes and offsets must come from
        // the zip64 extra blocks.
        first.zip64 = true;
        Item second = file("Pack/B.wav", b, 8);
        second.zip64 = true;
        Options options;
        options.zip64End = true;
        const QString zip = save(QStringLiteral("zip64.zip"), build({first, second}, options));
        const auto entries = HubPackArchive::all(zip);
        QCOMPARE(paths(entries), (QStringList{"Pack/A.wav", "Pack/B.wav"}));
        QCOMPARE(entries[1].bytes, 9000);
        // The second entry's offset also comes through the block and is past the first entry.
        QVERIFY(entries[1].headerOffset > 0);
        QCOMPARE(HubPackArchive::entryData(entries[0], zip), a);
        QCOMPARE(HubPackArchive::entryData(entries[1], zip), b);
    }

    void directoryBeyondTheDeclaredCountIsRead()
    {
        QList<Item> items;
        for (int i = 0; i < 12; ++i)
            items << file(QByteArray("Pack/S") + QByteArray::number(i) + ".wav", "x");
        Options options;
        // The end record claims 10 entries while the directory holds 12 headers.
        options.declaredCount = 10;
        const auto entries = HubPackArchive::all(save(QStringLiteral("twelve.zip"), build(items, options)));
        // Every header present is read; the declared count does not cut the listing short.
        QCOMPARE(entries.size(), 12);

        // A count far above what the directory can hold sizes nothing.
        options.declaredCount = 0xFFFE;
        // A count of 0xFFFE, far more than the directory holds, changes nothing either: the result
        // follows the headers found.
        QCOMPARE(HubPackArchive::all(save(QStringLiteral("count.zip"), build(items, options))).size(), 12);
    }

    void compactListingGivesBackWhatItHolds_data()
    {
        QTest::addColumn<QStringList>("names");
        // A path of more than 40000 characters.
        const QString longName = QStringLiteral("Pack/") + QString(40000, QLatin1Char('x')) + QStringLiteral(".wav");
        QStringList many;
        for (int i = 0; i < 40; ++i)
            many << QStringLiteral("Pack/Folder %1/Sample %2 120bpm.wav").arg(i / 7).arg(i * 37 % 101);
        QTest::newRow("one") << QStringList{"a.wav"};
        QTest::newRow("blocks of shared starts and ends") << many;
        // Starts and ends that overlap in a shorter or longer neighbour.
        QTest::newRow("overlapping") << QStringList{"Pack/aa.wav", "Pack/aa.wav", "Pack/a.wav", "Pack/aaa.wav",
                                                    "Pack/a", "Pack/a.wav.wav", "a", "aa", "a", "Pack/ab/ba.wav"};
        QTest::newRow("not ASCII") << QStringList{QString::fromUtf8("Pack/Caf\xc3\xa9.wav"),
                                                  QString::fromUtf8("Pack/Caf\xc3\xa8.wav"),
                                                  QString::fromUtf8("Pack/\xe6\x97\xa5\xe6\x9c\xac.wav"),
                                                  QString(QChar(0xFEFF)) + QStringLiteral("Kick.wav"),
                                                  QString::fromUtf8("Pack/\xf0\x9f\x8e\xb5.wav")};
        // The long name twice, with a one-character-longer variant between.
        QTest::newRow("long") << QStringList{longName, longName + "x", "Pack/short.wav", longName};
    }

    void compactListingGivesBackWhatItHolds()
    {
        QFETCH(QStringList, names);
        QList<HubPackEntry> entries;
        // Each field differs by index, so an entry taking any field from a neighbour would show
        // up.
        for (qsizetype i = 0; i < names.size(); ++i) {
            HubPackEntry entry;
            entry.path = names[i];
            entry.bytes = 100 + i;
            entry.headerOffset = quint64(i) * 1000;
            entry.compressedBytes = 50 + i;
            entry.method = i % 2 ? 8 : 0;
            entry.crc32 = 0xDEADBEEFu - quint32(i);
            entry.madeBySystem = quint8(i % 2 ? 3 : 0);
            entry.externalAttributes = 0x81A40000u + quint32(i);
            entry.nameBytes = quint16(names[i].toUtf8().size());
            entry.centralExtraBytes = quint16(i);
            // Indices 3, 8, 13 and so on get values past 32 bits; at i = 3 the header offset is
            // 2^40 + 3.
            if (i % 5 == 3) {
                // Values past 32 bits, as a zip64 directory gives them.
                entry.headerOffset = (quint64(1) << 40) + quint64(i);
                entry.bytes = (qint64(1) << 33) + i;
                entry.compressedBytes = (qint64(1) << 32) + i;
            }
            entries << entry;
        }
        HubPackListing listing;
        for (const HubPackEntry &entry : entries)
            listing.append(entry);
        QCOMPARE(listing.size(), entries.size());
        // Appending and reading back gives every entry unchanged, in order.
        QCOMPARE(listing.toList(), entries);
        // Any entry alone, in any order.
        for (qsizetype i = entries.size() - 1; i >= 0; --i) {
            QCOMPARE(listing.at(i), entries[i]);
            // utf8Path gives the UTF-8 bytes of the stored path.
            QCOMPARE(listing.utf8Path(i), names[i].toUtf8());
        }
    }

    // Lookups by path in a listing as the reader makes it from a real zip,
    // through the path index and without it: each row's stored names, the
    // path asked for and the entry expected (-1 for none).
    void listingFindsEntriesByPath_data()
    {
        QTest::addColumn<QList<QByteArray>>("stored");
        QTest::addColumn<bool>("audioOnly");
        QTest::addColumn<QString>("path");
        QTest::addColumn<int>("expected");
        const QList<QByteArray> plain{"Pack/a.wav", "Pack/b.wav"};
        QTest::newRow("plain") << plain << false << "Pack/b.wav" << 1;
        QTest::newRow("absent") << plain << false << "Pack/c.wav" << -1;
        // Lookups keep case: "pack/a.wav" does not find "Pack/a.wav".
        QTest::newRow("case is kept") << plain << false << "pack/a.wav" << -1;
        // A folder named by a file's path is not an entry.
        QTest::newRow("a folder of the path") << plain << false << "Pack" << -1;
        QTest::newRow("empty path") << plain << false << "" << -1;
        QTest::newRow("the start of a longer name")
            << QList<QByteArray>{"Pack/a.wav.wav", "Pack/a.wav"} << false << "Pack/a.wav" << 1;
        // When a path is stored twice, the last entry is the one found.
        QTest::newRow("named twice: the last") << QList<QByteArray>{"Pack/a.wav", "Pack/b.wav", "Pack/a.wav"} << false
                                                << "Pack/a.wav" << 2;
        const QList<QByteArray> accents{"Pack/Caf\xc3\xa9.wav", "Pack/Cafe\xcc\x81.wav", "Pack/\xf0\x9f\x8e\xb5.wav"};
        QTest::newRow("composed") << accents << false << QString::fromUtf8("Pack/Caf\xc3\xa9.wav") << 0;
        // Composed and decomposed accents are different paths: no Unicode normalisation happens.
        QTest::newRow("decomposed") << accents << false << QString::fromUtf8("Pack/Cafe\xcc\x81.wav") << 1;
        QTest::newRow("four-byte UTF-8") << accents << false << QString::fromUtf8("Pack/\xf0\x9f\x8e\xb5.wav") << 2;
        // A name stored in Latin-1 is read as text, so the UTF-8 spelling of the same characters
        // finds it.
        QTest::newRow("Latin-1 name read as text") << QList<QByteArray>{"Pack/x.wav", "Pack/Caf\xe9.wav"} << false
                                                    << QString::fromUtf8("Pack/Caf\xc3\xa9.wav") << 1;
        // The stored name is the replacement character; a path with an unpaired surrogate must not
        // match it.
        QTest::newRow("lone surrogate names nothing")
            << QList<QByteArray>{"Pack/\xef\xbf\xbd.wav"} << false << "Pack/" + QString(QChar(0xD800)) + ".wav" << -1;
        // A leading byte-order mark is part of the name, so the marked and unmarked names stay
        // apart.
        QTest::newRow("byte-order mark kept")
            << QList<QByteArray>{"\xef\xbb\xbfKick.wav", "Kick.wav"} << false << QString(QChar(0xFEFF)) + "Kick.wav"
            << 0;
        const QList<QByteArray> mac{"Pack/._a.wav", "__MACOSX/Pack/a.wav", "Pack/a.wav"};
        // The whole listing keeps "._" files and __MACOSX entries.
        QTest::newRow("._ file, whole listing") << mac << false << "Pack/._a.wav" << 0;
        // The audio listing drops "._" files and anything under a top-level __MACOSX.
        QTest::newRow("._ file, audio listing") << mac << true << "Pack/._a.wav" << -1;
        QTest::newRow("__MACOSX, audio listing") << mac << true << "__MACOSX/Pack/a.wav" << -1;
        // Index 0 in the audio listing, since indices count only the entries that listing keeps.
        QTest::newRow("beside the ._ file, audio listing") << mac << true << "Pack/a.wav" << 0;
        const QList<QByteArray> folders{"Pack/", "Pack/Empty/", "Pack/a.wav"};
        // Folder entries never enter the listing, whether asked with or without the trailing
        // slash.
        QTest::newRow("empty folder entry") << folders << false << "Pack/Empty/" << -1;
        QTest::newRow("empty folder as a path") << folders << false << "Pack/Empty" << -1;
        QTest::newRow("file beside empty folders") << folders << false << "Pack/a.wav" << 0;
        // Backslashes in a stored name become slashes, so the slash form finds it.
        QTest::newRow("backslashes read as unzip does") << QList<QByteArray>{"Pack\\Win\\v.wav"} << false
                                                         << "Pack/Win/v.wav" << 0;
        // A doubled slash is kept as stored and must be asked for as such.
        QTest::newRow("doubled slash kept") << QList<QByteArray>{"Pack//a.wav"} << false << "Pack//a.wav" << 0;
        QTest::newRow("doubled slash is another path") << QList<QByteArray>{"Pack//a.wav"} << false << "Pack/a.wav"
                                                        << -1;
        // Only folders: the listing is empty and nothing is found.
        QTest::newRow("zero entries") << QList<QByteArray>{"Pack/", "Pack/Empty/"} << false << "Pack/" << -1;
        // A text file only: the audio listing is empty.
        QTest::newRow("zero audio entries") << QList<QByteArray>{"Pack/notes.txt"} << true << "Pack/notes.txt" << -1;
        QList<QByteArray> many;
        for (int i = 0; i < 70; ++i)
            many << "Pack/Folder " + QByteArray::number(i / 9) + "/Sample " + QByteArray::number(i) + ".wav";
        // 70 names in folders of nine; entry 49 sits in Folder 5 because 49 / 9 is 5.
        QTest::newRow("past several blocks") << many << false << "Pack/Folder 5/Sample 49.wav" << 49;
    }

    void listingFindsEntriesByPath()
    {
        QFETCH(QList<QByteArray>, stored);
        QFETCH(bool, audioOnly);
        QFETCH(QString, path);
        QFETCH(int, expected);
        QList<Item> items;
        for (const QByteArray &name : stored)
            items << (name.endsWith('/') ? folder(name) : file(name, name, 0));
        const QString zip = save(QStringLiteral("lookup.zip"), build(items));
        // Read without a report and without an index, so the first lookup searches without the
        // index.
        HubPackListing listing = HubPackArchive::listing(zip, nullptr, audioOnly);
        QCOMPARE(listing.indexOf(path), expected);
        // The same lookup must give the same answer once the path index is built.
        listing.indexPaths();
        QCOMPARE(listing.indexOf(path), expected);
        // Indexed as the directory was read.
        const HubPackListing indexed = HubPackArchive::listing(zip, nullptr, audioOnly, true);
        QVERIFY(indexed.samePaths(listing));
        QCOMPARE(indexed.indexOf(path), expected);
        if (expected >= 0) {
            QCOMPARE(listing.at(expected), listing.toList().at(expected));
            QCOMPARE(listing.at(expected).path, path);
        }
        // Every entry is found at its own index, or at the last of its path.
        const QList<HubPackEntry> whole = listing.toList();
        for (qsizetype i = 0; i < whole.size(); ++i)
            QCOMPARE(whole.at(listing.indexOf(whole[i].path)).path, whole[i].path);
    }

    void listingIndexKeepsZip64Numbers()
    {
        // Offsets and sizes past 4 GiB, as a zip64 directory gives them,
        // found by path among ordinary entries.
        QList<Item> items;
        for (int i = 0; i < 40; ++i) {
            // Stored content "x", so every entry's size is 1.
            Item item = file("Pack/S" + QByteArray::number(i) + ".wav", "x", 0);
            // Every third entry gets a hand-made zip64 block with size, compressed size and offset
            // above 4 GiB, in that order.
            if (i % 3 == 0) {
                // zip64 saturates the header fields, so the reader must take all three values from
                // the block.
                item.zip64 = true;
                QByteArray extra;
                put16(extra, 0x0001);
                put16(extra, 24);
                put64(extra, (quint64(6) << 30) + quint64(i));
                put64(extra, (quint64(5) << 30) + quint64(i));
                put64(extra, (quint64(5) << 32) + quint64(i));
                item.centralExtra = extra;
            }
            items << item;
        }
        Options options;
        options.zip64End = true;
        const HubPackListing listing =
            HubPackArchive::listing(save(QStringLiteral("far.zip"), build(items, options)), nullptr, false, true);
        QCOMPARE(listing.size(), 40);
        for (int i = 0; i < 40; ++i) {
            const qsizetype index = listing.indexOf(QStringLiteral("Pack/S%1.wav").arg(i));
            QCOMPARE(index, i);
            const HubPackEntry entry = listing.at(index);
            if (i % 3 == 0) {
                // The offset 5·2^32 + i comes through the index unchanged, not cut to 32 bits.
                QCOMPARE(entry.headerOffset, (quint64(5) << 32) + quint64(i));
                QCOMPARE(entry.bytes, (qint64(6) << 30) + i);
                QCOMPARE(entry.compressedBytes, (qint64(5) << 30) + i);
            } else {
                QVERIFY(entry.headerOffset < (quint64(1) << 32));
                // Ordinary entries keep their real offsets and their size of 1.
                QCOMPARE(entry.bytes, 1);
            }
        }
    }

    void largeListingIndexFindsEveryPath_data()
    {
        QTest::addColumn<bool>("filledAsAppended");
        QTest::newRow("names read again") << false;
        QTest::newRow("filled while appended") << true;
    }

    void largeListingIndexFindsEveryPath()
    {
        // Enough entries that probes run long and tags collide: every path is
        // found at its index, near-misses are not, and the table stays small.
        QFETCH(bool, filledAsAppended);
        HubPackListing listing;
        // 200000 entries, enough that probes in the index run long and tags collide.
        const int count = 200000;
        if (filledAsAppended)
            listing.indexAsAppended(count);
        // A path named twice: the later entry is the one found.
        HubPackEntry first;
        // Entry 0 carries the path of entry 100, "Big/F1/S100.wav".
        listing.append(QByteArrayView("Big/F1/S100.wav"), first);
        for (int i = 1; i < count; ++i) {
            HubPackEntry entry;
            entry.bytes = i;
            listing.append("Big/F" + QByteArray::number(i / 100) + "/S" + QByteArray::number(i) + ".wav", entry);
        }
        // Trims spare capacity so the measurement below counts only what the index adds.
        listing.squeeze();
        const qint64 before = listing.heldBytes();
        listing.indexPaths();
        // The index may add at most six bytes per entry: 1,200,000 bytes for 200000 entries.
        QVERIFY2(listing.heldBytes() - before <= qint64(count) * 6, qPrintable(QString::number(listing.heldBytes() - before)));
        // Entry 100 names the path of entry 0 again, in place of S0.
        QCOMPARE(listing.indexOf(QStringLiteral("Big/F0/S0.wav")), -1);
        for (int i = 1; i < count; ++i) {
            const QByteArray path = "Big/F" + QByteArray::number(i / 100) + "/S" + QByteArray::number(i) + ".wav";
            // Every path is found at its own index; for S100 that is the later entry, 100, not
            // entry 0.
            if (listing.indexOf(QByteArrayView(path)) != i)
                QFAIL(path.constData());
            // Near misses, one character longer or one shorter, must find nothing.
            if (listing.indexOf(QByteArrayView(path + "x")) != -1 || listing.indexOf(QByteArrayView(path.chopped(1))) != -1)
                QFAIL(path.constData());
        }
        // Appending drops the index; lookups still answer.
        HubPackEntry last;
        // Appending after the index has been built drops it.
        listing.append(QByteArrayView("Big/last.wav"), last);
        // Lookups still answer afterwards, the new entry included at index 200000.
        QCOMPARE(listing.indexOf(QStringLiteral("Big/last.wav")), count);
        QCOMPARE(listing.indexOf(QStringLiteral("Big/F0/S7.wav")), 7);
    }

    void listingRootAgreesWithCommonRoot_data()
    {
        QTest::addColumn<QStringList>("names");
        QTest::newRow("one root") << QStringList{"Pack/a.wav", "Pack/B/c.wav"};
        QTest::newRow("two roots") << QStringList{"Pack/a.wav", "Other/b.wav"};
        QTest::newRow("a file at the top") << QStringList{"Pack/a.wav", "b.wav"};
        // A doubled slash after the root must give the same answer from both functions.
        QTest::newRow("doubled slashes") << QStringList{"Pack//a.wav", "Pack/b.wav"};
        QTest::newRow("not ASCII") << QStringList{QString::fromUtf8("P\xc3\xa4" "ck/a.wav"),
                                                  QString::fromUtf8("P\xc3\xa4" "ck/b.wav")};
        // "Pack" and "Packs" share a start but are different roots.
        QTest::newRow("a root that starts another") << QStringList{"Pack/a.wav", "Packs/b.wav"};
        QTest::newRow("none") << QStringList{};
    }

    void listingRootAgreesWithCommonRoot()
    {
        QFETCH(QStringList, names);
        HubPackListing listing;
        QList<HubPackEntry> entries;
        for (const QString &name : names) {
            HubPackEntry entry;
            entry.path = name;
            listing.append(entry);
            entries << entry;
        }
        // listingRoot on the compact listing must agree with commonRoot on the same entries,
        // including when there is no common root.
        QCOMPARE(HubPackArchive::listingRoot(listing), HubPackArchive::commonRoot(entries));
    }

    void directoryReadInPiecesMatchesTheWholeDirectory()
    {
        // Over three pieces of directory, headers of every length straddling
        // the pieces' edges, with refused entries and zip64 blocks between.
        QList<Item> items;
        int bigNames = 0;
        // 3000 headers, enough that the directory is read in several pieces.
        for (int i = 0; i < 3000; ++i) {
            QByteArray name = "Pack/Folder " + QByteArray::number(i / 50) + "/S" + QByteArray::number(i) + ".wav";
            // Every 29th name is long: 1000·(i mod 61) + i characters, e.g. 58058 'n's at i = 58,
            // and "Pack/.wav" at i = 0.
            if (i % 29 == 0) {
                name = "Pack/" + QByteArray(1000 * (i % 61) + i, 'n') + ".wav";
                ++bigNames;
            }
            // Names that climb out of the pack are refused as unsafe.
            Item item = file(i % 211 == 5 ? "../evil" + QByteArray::number(i) + ".wav" : name, QByteArray::number(i), 0);
            // Every 13th entry carries a zip64 block, so block lengths vary between headers.
            item.zip64 = i % 13 == 0;
            // Encrypted entries, refused and reported.
            if (i % 307 == 7)
                item.flags = 0x0001;
            // Folder entries, which replace the whole item and so drop its zip64 block and flag.
            if (i % 101 == 9)
                item = folder(name + "/");
            items << item;
        }
        // More than ten long names, so some headers are longer than a single read piece.
        QVERIFY(bigNames > 10);
        Options options;
        options.zip64End = true;
        const QByteArray bytes = build(items, options);
        const QString zip = save(QStringLiteral("pieces.zip"), bytes);

        HubPackArchive::DirectoryReport pieces;
        // The reader working through the directory piece by piece, with its report filled.
        const HubPackListing read = HubPackArchive::listing(zip, &pieces);
        HubPackArchive::DirectoryPlace place =
            HubPackArchive::locateDirectory(bytes.right(HubPackArchive::maxTailLength), 0);
        QVERIFY(place.zip64RecordOffset);
        // The zip64 record supplies the directory's offset, size and count for the reference
        // parse.
        place = HubPackArchive::readZip64(bytes.mid(qsizetype(*place.zip64RecordOffset), 56));
        // A directory above 2 MiB, enough to need several pieces.
        QVERIFY2(place.directorySize > 2 << 20, qPrintable(QString::number(place.directorySize)));
        HubPackArchive::DirectoryReport whole;
        // The reference: the same directory parsed in one go from memory.
        const QList<HubPackEntry> expected = HubPackArchive::parseDirectory(
            bytes.mid(qsizetype(place.directoryOffset), qsizetype(place.directorySize)), place.entryCount,
            QStringLiteral("pieces.zip"), &whole);

        // Both ways give the same entries in the same order.
        QCOMPARE(read.toList(), expected);
        QCOMPARE(pieces.headers, 3000);
        QCOMPARE(pieces.headers, whole.headers);
        QCOMPARE(pieces.folders, whole.folders);
        QCOMPARE(pieces.unsafe, whole.unsafe);
        QCOMPARE(pieces.encrypted, whole.encrypted);
        // Every header ends up in exactly one place: unsafe, encrypted, folder or listed.
        QCOMPARE(pieces.unsafe.size() + pieces.encrypted.size() + pieces.folders.size() + expected.size(), 3000);
        // The last entry, index 2999, is an ordinary file whose content is its number.
        QCOMPARE(HubPackArchive::entryData(read.at(read.size() - 1), zip), QByteArray("2999"));
    }

    void audioListingKeepsWhatAudioOnlyKeeps()
    {
        // Extensions are matched without regard to case; names with no extension, only an
        // extension, a non-ASCII one or a near-miss such as ".wa" or ".wavv" must be dropped.
        const QList<QByteArray> names{"Pack/A.wav", "Pack/B.WAV", "Pack/c.Flac", "Pack/d.aif", "Pack/e.aiff",
                                      "Pack/f.mp3", "Pack/g.ogg", "Pack/h.m4a", "Pack/i.txt", "Pack/j.wav.txt",
                                      "Pack/k", "Pack/.wav", ".wav", "x.wav", "__MACOSX/Pack/l.wav",
                                      "Pack/__MACOSX/m.wav", "Pack/._n.wav", "._o.wav", "Pack/p._q.wav",
                                      "Pack/r.w\xc3\xa4v", "Pack/s.wa", "Pack/t.wavv", "Pack/u..wav",
                                      "Pack\\Win\\v.wav", "Pack/./w.mp3", "Pack/Caf\xe9.ogg"};
        QList<Item> items;
        for (const QByteArray &name : names)
            items << file(name, "x", 0);
        const QString zip = save(QStringLiteral("audio.zip"), build(items));
        const QList<HubPackEntry> expected = HubPackArchive::audioOnly(HubPackArchive::all(zip));
        // __MACOSX counts only at the top and "._" only at the start of the last part; backslashes
        // and "./" are read before the test, and the Latin-1 name is read as text.
        QCOMPARE(paths(expected), (QStringList{"Pack/A.wav", "Pack/B.WAV", "Pack/c.Flac", "Pack/d.aif",
                                               "Pack/e.aiff", "Pack/f.mp3", "Pack/g.ogg", "Pack/h.m4a", "x.wav",
                                               "Pack/__MACOSX/m.wav", "Pack/p._q.wav", "Pack/u..wav",
                                               "Pack/Win/v.wav", "Pack/w.mp3",
                                               QString::fromUtf8("Pack/Caf\xc3\xa9.ogg")}));
        // listing() with the audio flag keeps exactly what audioOnly keeps from all().
        QCOMPARE(HubPackArchive::listing(zip, nullptr, true).toList(), expected);
        for (const HubPackEntry &entry : HubPackArchive::all(zip))
            QCOMPARE(HubPackArchive::isAudioPath(entry.path.toUtf8()), expected.contains(entry));
    }

    void namesDecodeAsUtf8ElseLatin1()
    {
        const QByteArray latin1 = "Pack/Caf\xe9 Kick.wav";
        Item plain = file(latin1, "1", 0);
        Item flagged = file(latin1, "2", 0);
        // Bit 11 claims the name is UTF-8, while these bytes are Latin-1.
        flagged.flags = 0x0800;
        // Valid UTF-8 without the flag is still read as UTF-8.
        Item unflaggedUtf8 = file("Pack/Caf\xc3\xa9 Snare.wav", "3", 0);
        // A cut-off UTF-8 lead byte falls back to Latin-1: byte 0xC3 becomes U+00C3.
        Item truncated = file("Pack/\xc3", "4", 0);
        // A leading byte-order mark is part of the stored name, not a marker to drop.
        Item marked = file("\xef\xbb\xbfKick.wav", "5", 0);

        const QString zip1 = save(QStringLiteral("latin1.zip"), build({plain, unflaggedUtf8, truncated, marked}));
        QList<HubPackEntry> entries;
        const QString quiet = logDuring([&] { entries = HubPackArchive::all(zip1); });
        QCOMPARE(paths(entries), (QStringList{QString::fromUtf8("Pack/Caf\xc3\xa9 Kick.wav"),
                                               QString::fromUtf8("Pack/Caf\xc3\xa9 Snare.wav"),
                                               QString::fromUtf8("Pack/\xc3\x83"),
                                               QString(QChar(0xFEFF)) + "Kick.wav"}));
        // Falling back for an unflagged name writes no log line.
        QVERIFY2(!quiet.contains("latin1"), qPrintable(quiet));

        const QString zip2 = save(QStringLiteral("flagged.zip"), build({flagged}));
        const QString loud = logDuring([&] { entries = HubPackArchive::all(zip2); });
        QCOMPARE(paths(entries), QStringList{QString::fromUtf8("Pack/Caf\xc3\xa9 Kick.wav")});
        // Falling back for a flagged name is logged.
        QVERIFY2(loud.contains("[PackArchive] UTF-8 bayrakli ad UTF-8 degil, latin1'e dusuldu"), qPrintable(loud));
    }

    void encryptedFolderAndMacEntries()
    {
        QList<Item> items{folder("Pack/"), folder("Pack/Kicks/"), file("Pack/Kicks/Kick.wav", "k")};
        for (int i = 0; i < 3; ++i) {
            Item secret = file(QByteArray("Pack/Secret") + QByteArray::number(i) + ".wav", "s");
            // Bit 0 marks an entry as encrypted.
            secret.flags = 0x0001;
            items << secret;
        }
        items << file("__MACOSX/Pack/Kick.wav", "m") << file("Pack/._Kick.wav", "m")
              << file("Pack/readme.txt", "r") << file("Pack/Kick.WAV", "K");
        const QString zip = save(QStringLiteral("Locked Pack.zip"), build(items));
        QList<HubPackEntry> entries;
        const QString log = logDuring([&] { entries = HubPackArchive::all(zip); });
        // Encrypted entries and folders are dropped; Mac extras and the text file stay in the
        // whole listing.
        QCOMPARE(paths(entries), (QStringList{"Pack/Kicks/Kick.wav", "__MACOSX/Pack/Kick.wav",
                                               "Pack/._Kick.wav", "Pack/readme.txt", "Pack/Kick.WAV"}));
        // One log line for all three encrypted entries, with their count and the archive's name.
        QCOMPARE(log.count("sifreli girdi"), 1);
        QVERIFY2(log.contains("[PackArchive] 3 sifreli girdi atlandi: Locked Pack.zip"), qPrintable(log));
        // audioOnly keeps both spellings of the .wav extension.
        QCOMPARE(paths(HubPackArchive::audioOnly(entries)), (QStringList{"Pack/Kicks/Kick.wav", "Pack/Kick.WAV"}));
    }

    void unsafePathsAreSkippedAndLogged()
    {
        const QList<QByteArray> bad{"../evil.wav", "/etc/evil.wav", "Pack/../../evil.wav",
                                    "Pack\\..\\evil.wav", QByteArray("Pack/a\0b.wav", 12)};
        QList<Item> items{file("Pack/ok.wav", "ok")};
        for (const QByteArray &name : bad)
            items << file(name, "evil");
        const QString zip = save(QStringLiteral("evil.zip"), build(items));
        QList<HubPackEntry> entries;
        const QString log = logDuring([&] { entries = HubPackArchive::all(zip); });
        // Only the safe entry is listed.
        QCOMPARE(paths(entries), QStringList{"Pack/ok.wav"});
        // One line gives the count of unsafe entries and names them, starting with the first.
        QVERIFY2(log.contains("[PackArchive] 5 guvensiz yollu girdi atlandi: evil.zip (../evil.wav"),
                 qPrintable(log));

        // The writer refuses them too, whoever hands them in.
        QTemporaryDir library;
        const QString pack = library.filePath("pack");
        // The writer refuses a climb out, an absolute path, a nested climb, a backslash and a path
        // of only slashes.
        for (const QString &path : {QStringLiteral("../evil.wav"), QStringLiteral("/tmp/evil.wav"),
                                    QStringLiteral("a/../../evil.wav"), QStringLiteral("a\\b.wav"),
                                    QStringLiteral("//")}) {
            HubPackEntry entry;
            entry.path = path;
            QVERIFY2(failureOf([&] { HubPackArchive::write("x", entry, pack); }).contains("disina"),
                     qPrintable(path));
        }
        // No file appears at the top of the library for any refused path.
        QCOMPARE(QDir(library.path()).entryList(QDir::Files | QDir::NoDotAndDotDot), QStringList());
    }

    void backslashAndDotNamesReadAsUnzipReadsThem()
    {
        // Older Windows tools store "\\" between folders; some tools start
        // every name with "./". Both name ordinary files of the pack.
        const QByteArray kick = noise(3000, 21);
        const QByteArray hat = noise(700, 22);
        // Backslashes, "./" starts, "." parts and a folder ending in "." must all name ordinary
        // places inside the pack.
        const QList<Item> items{folder("Pack\\"), folder("Pack\\Kicks\\"),
                                file("Pack\\Kicks\\Kick.wav", kick, 8),
                                file("./Pack/Snare.wav", "snare", 0),
                                file(".\\Pack\\.\\Hats\\Hat.wav", hat, 8),
                                folder("Pack/Loops/."),
                                // Still refused after the reading: a way out, an
                                // absolute name, a NUL.
                                file("Pack\\..\\..\\evil.wav", "evil"), file("\\tmp\\evil.wav", "evil"),
                                file("./../evil.wav", "evil"), file(QByteArray("Pack\\a\0b.wav", 12), "evil")};
        const QString zip = save(QStringLiteral("windows.zip"), build(items));
        QList<HubPackEntry> entries;
        const QString log = logDuring([&] { entries = HubPackArchive::all(zip); });
        // Folders are dropped; each remaining name is given with slashes and without "." parts.
        QCOMPARE(paths(entries), (QStringList{"Pack/Kicks/Kick.wav", "Pack/Snare.wav", "Pack/Hats/Hat.wav"}));
        QCOMPARE(paths(HubPackArchive::audioOnly(entries)), paths(entries));
        // After the reading all names share the root Pack.
        QCOMPARE(HubPackArchive::commonRoot(entries), QStringLiteral("Pack"));
        // The refused names are logged as the archive stores them.
        QVERIFY2(log.contains("[PackArchive] 4 guvensiz yollu girdi atlandi: windows.zip "
                              "(Pack\\..\\..\\evil.wav, \\tmp\\evil.wav, ./../evil.wav, Pack\\a\\x00b.wav)"),
                 qPrintable(log));

        QTemporaryDir library;
        for (const HubPackEntry &entry : entries)
            HubPackArchive::write(HubPackArchive::entryData(entry, zip), entry, library.path());
        QCOMPARE(readFile(library.filePath("Pack/Kicks/Kick.wav")), kick);
        QCOMPARE(readFile(library.filePath("Pack/Snare.wav")), QByteArray("snare"));
        QCOMPARE(readFile(library.filePath("Pack/Hats/Hat.wav")), hat);
        // Nothing else is left at the top of the library, hidden files included.
        QCOMPARE(QDir(library.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
                 QStringList{"Pack"});
    }

    void refusedNamesCannotForgeLogLines()
    {
        // The names of refused entries come from the archive: a line break
        // or a NUL in one must not start a line of its own in the log.
        const QList<Item> items{file("../x\n[Auth] forged.wav", "evil"),
                                file(QByteArray("/a\0\r[Auth] nul.wav", 18), "evil")};
        const QString zip = save(QStringLiteral("forged.zip"), build(items));
        const QString log = logDuring([&] { QVERIFY(HubPackArchive::all(zip).isEmpty()); });
        QVERIFY2(log.contains("[PackArchive] 2 guvensiz yollu girdi atlandi: forged.zip"), qPrintable(log));
        // The refusal is a single line: its own line break is the only one.
        QCOMPARE(log.count(QLatin1Char('\n')), 1);
        QVERIFY2(!log.contains(QLatin1Char('\r')) && !log.contains(QChar(0)), qPrintable(log));
        // A line break from a name is written as the two characters backslash and n.
        QVERIFY2(log.contains("../x\\n[Auth] forged.wav"), qPrintable(log));
    }

    void writerStaysInsideThroughLinks()
    {
        QTemporaryDir library;
        QTemporaryDir outside;
        const QString pack = library.filePath("pack");
        QVERIFY(QDir().mkpath(pack));
        // Kicks inside the pack is a link to a folder outside the library.
        QVERIFY(QFile::link(outside.path(), pack + "/Kicks"));
        HubPackEntry entry;
        entry.path = QStringLiteral("Kicks/Kick.wav");
        // Writing through the link is refused.
        QVERIFY(failureOf([&] { HubPackArchive::write("x", entry, pack); }).contains("disina"));
        // Nothing reached the outside folder.
        QVERIFY(QDir(outside.path()).isEmpty());
    }

    void zip64BlockFieldsAndMissingValues()
    {
        // Both sizes saturated, the block holds only the uncompressed size:
        // the compressed size has no value and the entry is refused.
        Item partial = file("Pack/Partial.wav", "abc", 0);
        partial.declaredSize = 0xFFFFFFFFu;
        // Both sizes saturated, while the block below holds a single 8-byte value, so the
        // compressed size has none.
        partial.declaredCompressed = 0xFFFFFFFFu;
        QByteArray extra;
        put16(extra, 0x0001);
        put16(extra, 8);
        put64(extra, 3);
        partial.centralExtra = extra;

        // Only the uncompressed size is saturated and the block supplies it
        // after an unrelated block.
        Item sized = file("Pack/Sized.wav", "abcd", 0);
        sized.declaredSize = 0xFFFFFFFFu;
        QByteArray extra2;
        // An unrelated 5-byte block first, so the reader must walk past it to find the zip64
        // block.
        put16(extra2, 0x5455);
        put16(extra2, 5);
        extra2.append(5, '\1');
        put16(extra2, 0x0001);
        put16(extra2, 8);
        // Only the uncompressed size is saturated, so the block's one value is that size, 4.
        put64(extra2, 4);
        sized.centralExtra = extra2;

        // A zip64 size with its top bit set cannot be a signed count.
        Item negative = file("Pack/Negative.wav", "abcd", 0);
        negative.declaredSize = 0xFFFFFFFFu;
        QByteArray extra3;
        put16(extra3, 0x0001);
        put16(extra3, 8);
        // 2^63 does not fit a signed 64-bit count.
        put64(extra3, quint64(1) << 63);
        negative.centralExtra = extra3;

        const QString zip = save(QStringLiteral("partial64.zip"), build({partial, sized, negative}));
        QList<HubPackEntry> entries;
        const QString log = logDuring([&] { entries = HubPackArchive::all(zip); });
        QCOMPARE(paths(entries), QStringList{"Pack/Sized.wav"});
        // The size comes from the block, not the saturated header.
        QCOMPARE(entries[0].bytes, 4);
        QCOMPARE(HubPackArchive::entryData(entries[0], zip), QByteArray("abcd"));
        // Both refused entries are named in one line, in directory order.
        QVERIFY2(log.contains("2 boyutu okunamayan girdi atlandi: partial64.zip (Pack/Partial.wav, Pack/Negative.wav)"),
                 qPrintable(log));
    }

    void decodeFailures_data()
    {
        QTest::addColumn<int>("method");
        QTest::addColumn<QByteArray>("data");
        QTest::addColumn<qint64>("bytes");
        QTest::addColumn<quint32>("crc");
        QTest::addColumn<QString>("description");

        const QByteArray text = "hello hello hello hello";
        const QByteArray packed = deflateRaw(text);
        // Methods other than stored and deflate are refused by number.
        QTest::newRow("method 12") << 12 << QByteArray("abc") << qint64(3) << crcOf("abc")
                                   << QStringLiteral("bu girdi 12 numarali yontemle sikistirilmis: P/a.wav");
        // A stored entry must hold exactly its declared size: 5 expected, 3 present.
        QTest::newRow("stored size differs") << 0 << QByteArray("abc") << qint64(5) << crcOf("abc")
                                             << QStringLiteral("P/a.wav: 5 bayt bekleniyordu, 3 cikti");
        // The stream ends after the 23 real bytes, short of the 33 declared.
        QTest::newRow("deflate short") << 8 << packed << qint64(text.size() + 10) << crcOf(text)
                                       << QStringLiteral("P/a.wav: acilamadi (23/33 bayt)");
        // Bytes that are no deflate stream produce nothing of the 10 declared.
        QTest::newRow("deflate garbage") << 8 << QByteArray("\xff\xff\xff\xff", 4) << qint64(10) << quint32(0)
                                         << QStringLiteral("P/a.wav: acilamadi (0/10 bayt)");
        // A declared size of 140737488355327 bytes is refused before inflating, since so few
        // compressed bytes cannot yield it.
        QTest::newRow("deflate bomb size") << 8 << packed << qint64(0x7FFFFFFFFFFF) << crcOf(text)
                                           << QStringLiteral("P/a.wav: 140737488355327 bayt, ") + QString::number(packed.size())
                                                  + QStringLiteral(" sikistirilmis bayttan cikamaz");
        // The CRC is checked after decoding; expected and found values are printed as eight hex
        // digits.
        QTest::newRow("stored crc") << 0 << text << qint64(text.size()) << crcOf(text) + 1
                                    << QStringLiteral("P/a.wav: CRC-32 tutmuyor (beklenen %1, bulunan %2)")
                                           .arg(crcOf(text) + 1, 8, 16, QLatin1Char('0'))
                                           .arg(crcOf(text), 8, 16, QLatin1Char('0'));
        QTest::newRow("deflate crc") << 8 << packed << qint64(text.size()) << quint32(7)
                                     << QStringLiteral("P/a.wav: CRC-32 tutmuyor (beklenen 00000007, bulunan %1)")
                                            .arg(crcOf(text), 8, 16, QLatin1Char('0'));
    }

    void decodeFailures()
    {
        QFETCH(int, method);
        QFETCH(QByteArray, data);
        QFETCH(qint64, bytes);
        QFETCH(quint32, crc);
        QFETCH(QString, description);
        HubPackEntry entry;
        entry.path = QStringLiteral("P/a.wav");
        entry.method = quint16(method);
        entry.bytes = bytes;
        entry.compressedBytes = data.size();
        entry.crc32 = crc;
        // decode is called on the raw payload, without an archive.
        QCOMPARE(failureOf([&] { HubPackArchive::decode(data, entry); }), description);
    }

    void deflateOfSizeZeroDecodesNothing()
    {
        HubPackEntry entry;
        entry.path = QStringLiteral("a.wav");
        entry.method = 8;
        entry.crc32 = 0;
        // Garbage input proves the decoder is not called.
        QCOMPARE(HubPackArchive::decode("\xff\xff", entry), QByteArray());
    }

    void damagedEntriesFailToExtract()
    {
        // A CRC mismatch in the directory: the entry lists but never extracts.
        Item wrong = file("Pack/Wrong.wav", QByteArray(4000, 'w'), 8);
        // The wrong CRC goes into both headers, so the entry lists but cannot be extracted.
        wrong.crc = 0x12345678;
        // The data runs past the end of the file.
        Item longer = file("Pack/Long.wav", "abc", 0);
        // A compressed size of 0x7FFFFFF0 runs far past the file.
        longer.declaredCompressed = 0x7FFFFFF0;
        const QString zip = save(QStringLiteral("damaged.zip"), build({wrong, longer}));
        const auto entries = HubPackArchive::all(zip);
        QCOMPARE(entries.size(), 2);
        QVERIFY(failureOf([&] { HubPackArchive::entryData(entries[0], zip); }).contains("CRC-32 tutmuyor"));
        QCOMPARE(failureOf([&] { HubPackArchive::entryData(entries[1], zip); }),
                 QStringLiteral("sikistirilmis veri okunamadi: Pack/Long.wav"));

        HubPackEntry beyond = entries[0];
        // An offset of 1 GiB lies past the file, so the local header cannot be read.
        beyond.headerOffset = 1 << 30;
        QCOMPARE(failureOf([&] { HubPackArchive::entryData(beyond, zip); }),
                 QStringLiteral("yerel baslik okunamadi: Pack/Wrong.wav"));
        HubPackEntry misplaced = entries[0];
        // One byte later, the local header signature is no longer where the offset points.
        misplaced.headerOffset += 1;
        QCOMPARE(failureOf([&] { HubPackArchive::entryData(misplaced, zip); }),
                 QStringLiteral("yerel baslik imzasi yok: Pack/Wrong.wav"));
    }

    void bufferOperationsAtTheirEdges()
    {
        // Fewer than four bytes from the offset, or a negative offset, read as 0.
        QCOMPARE(HubPackArchive::read32("\x01\x02\x03", 0), 0u);
        QCOMPARE(HubPackArchive::read32("\x01\x02\x03\x04", -1), 0u);
        // Little-endian: the first byte is the lowest.
        QCOMPARE(HubPackArchive::read32("\x01\x02\x03\x04", 0), 0x04030201u);
        QCOMPARE(HubPackArchive::read64(QByteArray::fromHex("0102030405060708"), 0), 0x0807060504030201ull);
        // Seven bytes are too few for a 64-bit value: 0.
        QCOMPARE(HubPackArchive::read64(QByteArray::fromHex("01020304050607"), 0), 0ull);

        // The tail's start plays no part in the result.
        const QByteArray zip = build({file("a.wav", "abc")});
        // The second argument, the tail's start in the file, does not change the result.
        QCOMPARE(HubPackArchive::locateDirectory(zip, 0), HubPackArchive::locateDirectory(zip, 12345));

        // A short zip64 record leaves the fields it does not reach at 0.
        QByteArray record;
        put32(record, 0x06064b50);
        // 28 zero bytes put the next value at offset 32, the record's total entry count.
        record.append(28, '\0');
        put64(record, 7);
        const auto place = HubPackArchive::readZip64(record);
        QCOMPARE(place.entryCount, 7);
        // The directory size at offset 40 lies beyond the 40 bytes given, so it stays 0.
        QCOMPARE(place.directorySize, 0);
        // readZip64 never fills the record offset.
        QVERIFY(!place.zip64RecordOffset);

        // A data start past 2^64 - 1 is refused.
        HubPackEntry entry;
        entry.path = QStringLiteral("a.wav");
        entry.headerOffset = ~quint64(0) - 10;
        QByteArray header;
        put32(header, 0x04034b50);
        header.append(22, '\0');
        // The header's 26th and 27th bytes give a name length of 5, then an extra length of 0:
        // data starts 30 + 5 bytes after the header.
        put16(header, 5);
        put16(header, 0);
        // An offset 10 below 2^64 plus 35 bytes would wrap around 64 bits, so it is refused.
        QVERIFY(failureOf([&] { HubPackArchive::dataStart(header, entry); }).contains("64 bite sigmiyor"));
        entry.headerOffset = 100;
        // 100 + 30 + 5 + 0 gives 135.
        QCOMPARE(HubPackArchive::dataStart(header, entry), quint64(135));
        // With the length fields cut off, they count as 0: 100 + 30 gives 130.
        QCOMPARE(HubPackArchive::dataStart(header.left(27), entry), quint64(130));
    }

    void rootsAndTopFolders()
    {
        const auto entries = [](const QStringList &list) {
            QList<HubPackEntry> out;
            for (const QString &p : list) {
                HubPackEntry e;
                e.path = p;
                out << e;
            }
            return out;
        };
        // No entries: no root.
        QCOMPARE(HubPackArchive::commonRoot({}), std::nullopt);
        QCOMPARE(HubPackArchive::commonRoot(entries({"Pack/A.wav", "Pack/Sub/B.wav"})), QStringLiteral("Pack"));
        // A file at the top means there is no common root.
        QCOMPARE(HubPackArchive::commonRoot(entries({"Pack/A.wav", "Pack/Sub/B.wav", "Top.wav"})), std::nullopt);
        QCOMPARE(HubPackArchive::commonRoot(entries({"Pack1/A.wav", "Pack2/B.wav"})), std::nullopt);

        HubPackEntry e;
        e.path = QStringLiteral("Pack/Kicks/Kick.wav");
        // With a root, the top folder is the one right below it.
        QCOMPARE(e.topFolder(QStringLiteral("Pack")), QStringLiteral("Kicks"));
        // Without a root, it is the path's first folder.
        QCOMPARE(e.topFolder(std::nullopt), QStringLiteral("Pack"));
        e.path = QStringLiteral("Pack/Kick.wav");
        // A file directly in the root has no top folder.
        QCOMPARE(e.topFolder(QStringLiteral("Pack")), std::nullopt);
        e.path = QStringLiteral("Other/Kicks/Kick.wav");
        // A path outside the root gives its own first folder.
        QCOMPARE(e.topFolder(QStringLiteral("Pack")), QStringLiteral("Other"));

        e.path = QStringLiteral("/Kicks//Kick 01.wav");
        // Leading and doubled slashes are dropped and the base's trailing slash is not doubled.
        QCOMPARE(HubPackArchive::localURL(e, "/lib/pack/"), QStringLiteral("/lib/pack/Kicks/Kick 01.wav"));
    }

    void writeReplacesAtomicallyAndKeepsFolders()
    {
        QTemporaryDir library;
        const QString pack = library.filePath("pack");
        HubPackEntry entry;
        entry.path = QStringLiteral("Pack/Kicks/Kick.wav");
        const QString target = HubPackArchive::write("first", entry, pack);
        QCOMPARE(target, pack + "/Pack/Kicks/Kick.wav");
        // A second write to the same entry returns the same target.
        QCOMPARE(HubPackArchive::write("second", entry, pack), target);
        QFile f(target);
        QVERIFY(f.open(QIODevice::ReadOnly));
        // The second content replaced the first.
        QCOMPARE(f.readAll(), QByteArray("second"));
        const auto leftovers = [&] {
            return QDir(pack + "/Pack/Kicks").entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot);
        };
        // No temporary or hidden file is left beside the target.
        QCOMPARE(leftovers(), QStringList{"Kick.wav"});

        // A folder standing where the file should go is never removed.
        QVERIFY(QDir().mkpath(pack + "/Pack/Snare.wav/inside"));
        entry.path = QStringLiteral("Pack/Snare.wav");
        bool refused = false;
        try {
            // A folder where the file must go makes write throw FileError.
            HubPackArchive::write("x", entry, pack);
        } catch (const HubPackArchive::FileError &) {
            refused = true;
        }
        QVERIFY(refused);
        // The folder and its contents remain.
        QVERIFY(QFileInfo(pack + "/Pack/Snare.wav/inside").isDir());
        // Nothing was left behind in Pack, not even a temporary file.
        QCOMPARE(QDir(pack + "/Pack").entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot), QStringList());
    }

    void archivesOfTheRealZipTool()
    {
        const QString zipTool = tool("zip");
        if (zipTool.isEmpty())
            QSKIP("zip is not installed");
        QTemporaryDir source;
        const QByteArray kick = noise(70000, 9);
        const QByteArray loop = QByteArray(300000, 'l');
        QVERIFY(QDir(source.path()).mkpath("Pack/Kicks"));
        QFile(source.filePath("Pack/Kicks/Kick.wav")).open(QIODevice::WriteOnly);
        {
            QFile f(source.filePath("Pack/Kicks/Kick.wav"));
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(kick);
            QFile g(source.filePath("Pack/Loop.wav"));
            QVERIFY(g.open(QIODevice::WriteOnly));
            g.write(loop);
        }
        // Default compression, stored only (-0) and forced zip64 (-fz).
        for (const QStringList &flags : {QStringList{"-r"}, QStringList{"-r", "-0"}, QStringList{"-r", "-fz"}}) {
            const QString out = m_dir.filePath("tool.zip");
            QFile::remove(out);
            QProcess p;
            p.setWorkingDirectory(source.path());
            // Run inside the source folder so the stored names start with Pack.
            p.start(zipTool, QStringList{"-q"} + flags + QStringList{out, "Pack"});
            QVERIFY(p.waitForFinished(30000));
            QCOMPARE(p.exitCode(), 0);
            const auto entries = HubPackArchive::all(out);
            QCOMPARE(paths(entries), (QStringList{"Pack/Kicks/Kick.wav", "Pack/Loop.wav"}));
            QCOMPARE(HubPackArchive::entryData(entries[0], out), kick);
            QCOMPARE(HubPackArchive::entryData(entries[1], out), loop);
            QCOMPARE(HubPackArchive::commonRoot(entries), QStringLiteral("Pack"));

            QTemporaryDir library;
            for (const auto &e : entries)
                HubPackArchive::write(HubPackArchive::entryData(e, out), e, library.path());
            // The written file is the loop's full size.
            QCOMPARE(QFileInfo(library.filePath("Pack/Loop.wav")).size(), loop.size());
        }
    }

    void ourTestArchivesSatisfyTheRealUnzip()
    {
        // Keeps the archive builder of these tests honest.
        const QString unzipTool = tool("unzip");
        if (unzipTool.isEmpty())
            QSKIP("unzip is not installed");
        Item big = file("Pack/B.wav", QByteArray(9000, 'z'), 8);
        big.zip64 = true;
        Options options;
        options.zip64End = true;
        options.comment = "hello";
        for (const QByteArray &bytes : {build({folder("Pack/"), file("Pack/A.wav", "abc", 0), file("Pack/C.wav", "c")}),
                                        build({big}, options)}) {
            const QString zip = save(QStringLiteral("check.zip"), bytes);
            QProcess p;
            // unzip -tq tests every entry quietly; a non-zero exit means it found a fault.
            p.start(unzipTool, {"-tq", zip});
            QVERIFY(p.waitForFinished(30000));
            // On failure, unzip's output is shown.
            QVERIFY2(p.exitCode() == 0, p.readAllStandardOutput().constData());
        }
    }
};

HUB_TEST_MAIN(TestHubPackArchive)
#include "tst_hubpackarchive.moc"
