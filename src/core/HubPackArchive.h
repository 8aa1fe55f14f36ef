#pragma once

#include <cstdint>
#include <exception>
#include <optional>

#include <QByteArray>
#include <QByteArrayView>
#include <QHash>
#include <QHashFunctions>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

// One file entry of a pack archive's central directory.
struct HubPackEntry
{
    // The stored name read as unzip reads it: "/"-separated (a backslash
    // counts as "/"), without "." components.
    QString path;
    qint64 bytes = 0;         // uncompressed size
    quint64 headerOffset = 0; // archive offset of the local file header
    qint64 compressedBytes = 0;
    quint16 method = 0; // 0 stored, 8 DEFLATE
    // The directory's CRC-32 of the uncompressed content; every extraction is
    // checked against it so a damaged archive never yields a sample file.
    quint32 crc32 = 0;
    // What the central directory says about the entry's kind and mode: the
    // system of "version made by" (0 MS-DOS, 3 Unix, 19 OS X) and the external
    // attributes (Unix mode in the high 16 bits, MS-DOS attributes in the low 8).
    quint8 madeBySystem = 0;
    quint32 externalAttributes = 0;
    // The stored name's length in bytes and the central extra field's, as
    // the directory gives them: a remote read sizes the local header's span
    // from them before it has seen the header (0 when not known).
    quint16 nameBytes = 0;
    quint16 centralExtraBytes = 0;

    const QString &id() const { return path; }

    // The first folder below `root` (when the path starts with it), or none
    // when the entry lies directly in the root.
    std::optional<QString> topFolder(const std::optional<QString> &root) const;

    friend bool operator==(const HubPackEntry &, const HubPackEntry &) = default;
};

size_t qHash(const HubPackEntry &entry, size_t seed = 0) noexcept;

// A central directory's file entries held compactly, in the directory's
// order: the numbers of each entry in a small record (32-bit fields, the rare
// larger values aside) and all paths in one UTF-8 buffer, each path stored as
// the lengths of the start and the end it shares with the path before and the
// bytes between (a fresh start every few entries). A path becomes a QString only when asked for, so a directory
// of a million entries costs a few tens of bytes an entry.
class HubPackListing
{
public:
    qsizetype size() const { return m_entries.size(); }
    bool isEmpty() const { return m_entries.isEmpty(); }

    HubPackEntry at(qsizetype index) const;
    QString path(qsizetype index) const;
    QByteArray utf8Path(qsizetype index) const;
    QList<HubPackEntry> toList() const;

    // Calls `visit(index, utf8Path)` for every entry in order, decoding each
    // path once (the view lives until the next call).
    template<typename Visit>
    void forEachPath(Visit visit) const
    {
        QByteArray name;
        qsizetype at = 0;
        for (qsizetype i = 0; i < m_entries.size(); ++i) {
            at = nextName(at, name);
            visit(i, QByteArrayView(name));
        }
    }

    // The entry of this path (the last of them when the directory names a
    // path twice), or -1. Without indexPaths() it reads every name in turn.
    qsizetype indexOf(QByteArrayView utf8Path) const;
    qsizetype indexOf(const QString &path) const;
    // Whether both hold the same paths in the same order.
    bool samePaths(const HubPackListing &other) const
    {
        return m_entries.size() == other.m_entries.size() && m_names == other.m_names;
    }

    void append(const HubPackEntry &entry);
    // `utf8Path` is the path as HubPackEntry::path holds it, in UTF-8.
    void append(QByteArrayView utf8Path, const HubPackEntry &numbers);
    // Room for `entries` entries and about `nameBytes` bytes of coded paths
    // (more is taken as needed).
    void reserve(qsizetype entries, qsizetype nameBytes = 0);
    void squeeze();
    // Makes the path index for up to `entries` entries and fills it as they
    // are appended, so that no name is read again to make it. Past that many
    // the index is dropped, and indexPaths() makes it from the names.
    void indexAsAppended(qsizetype entries);
    // Readies indexOf() for lookups by path: an open-addressing table of
    // 32-bit slots (four for every three entries), each an entry's index and
    // a few bits of its path's hash, so a probe decodes a name only when
    // those bits match. Call once the listing is complete; appending drops it.
    void indexPaths();
    // The bytes the listing holds (records, paths and their indexes).
    qint64 heldBytes() const;

private:
    struct Record
    {
        quint32 headerOffset = 0;
        quint32 bytes = 0;
        quint32 compressedBytes = 0;
        quint32 crc32 = 0;
        quint32 externalAttributes = 0;
        quint16 method = 0;
        quint16 nameBytes = 0;
        quint16 centralExtraBytes = 0;
        quint8 madeBySystem = 0;
        quint8 wide = 0; // the offset and sizes are in m_wide
    };
    struct Wide
    {
        quint64 headerOffset = 0;
        qint64 bytes = 0;
        qint64 compressedBytes = 0;
    };
    static constexpr qsizetype blockLength = 16;

    // Decodes the name starting at byte `at` of m_names over `name` (which
    // holds the name before it) and returns where the next one starts.
    qsizetype nextName(qsizetype at, QByteArray &name) const;
    // Where a probe for a path of this hash ends in m_slots: at the slot of
    // the entry `sameName(index)` takes for the path, else at the empty slot
    // the path would take. Only a slot whose tag matches is asked about.
    template<typename SameName>
    qsizetype probe(quint32 hash, SameName sameName) const;
    // The same for a path at hand.
    qsizetype slotOf(QByteArrayView name, quint32 hash) const;
    // The same for the entry at `index`, whose name is read only when the
    // slot of another path has the same tag.
    qsizetype slotOfEntry(qsizetype index, quint32 hash) const;
    // An empty table for `entries` entries; false past the most it indexes.
    bool makeTable(qsizetype entries);
    void dropIndex();
    // Puts the oldest entry that waits for its slot into the table.
    void placeWaiting();
    HubPackEntry numbers(qsizetype index) const;

    QList<Record> m_entries;
    QHash<qsizetype, Wide> m_wide;
    QByteArray m_names;
    QList<qsizetype> m_blocks; // where each block of names starts in m_names
    qsizetype m_indexing = 0; // the entries indexAsAppended()'s table takes, while it fills
    // Entries appended whose slots are still being fetched into the cache:
    // each goes into the table a few entries later, in order.
    struct Waiting
    {
        qsizetype index = 0;
        quint32 hash = 0;
    };
    static constexpr int waitingLength = 8;
    Waiting m_waiting[waitingLength];
    int m_waitingFirst = 0;
    int m_waitingCount = 0;
    QByteArray m_last;         // the last name appended
    // indexPaths()'s table: 0 is an empty slot, else (tag << m_indexBits) | (index + 1).
    QList<quint32> m_slots;
    int m_indexBits = 0;
};

// The zip reader of sample packs. The buffer operations take bytes that the
// caller already holds and do no I/O, so the same code serves a zip on disk
// and the byte ranges a remote reader fetches.
class HubPackArchive final
{
public:
    HubPackArchive() = delete;

    // A name from an archive or the backend as a log line may carry it:
    // control characters are spelled out ("\n", "\x1b"), so a name cannot
    // break the line and forge one of its own.
    static QString printable(const QString &name);

    // Where the central directory lies.
    struct DirectoryPlace
    {
        qint64 entryCount = 0;
        qint64 directorySize = 0;
        quint64 directoryOffset = 0;
        // Present when the archive needs its zip64 end record, which the caller
        // reads (56 bytes) and hands to readZip64().
        std::optional<quint64> zip64RecordOffset;

        friend bool operator==(const DirectoryPlace &, const DirectoryPlace &) = default;
    };

    // The reader's own error.
    class Failure : public std::exception
    {
    public:
        enum class Kind { notAZip, unreadable, unsupported };

        Failure(Kind kind, QString detail);
        static Failure notAZip(const QString &detail) { return {Kind::notAZip, detail}; }
        static Failure unreadable(const QString &detail) { return {Kind::unreadable, detail}; }
        static Failure unsupported(const QString &detail) { return {Kind::unsupported, detail}; }

        Kind kind() const { return m_kind; }
        const QString &detail() const { return m_detail; }
        // The user-readable text.
        QString description() const;
        const char *what() const noexcept override { return m_what.constData(); }

    private:
        Kind m_kind;
        QString m_detail;
        QByteArray m_what;
    };

    // An error of the file system (open, seek, read, create, write, move),
    // carrying the system's own description.
    class FileError : public std::exception
    {
    public:
        explicit FileError(QString description);
        const QString &description() const { return m_description; }
        const char *what() const noexcept override { return m_what.constData(); }

    private:
        QString m_description;
        QByteArray m_what;
    };

    // The extensions (lower-case) of pack entries that count as samples.
    static const QSet<QString> &audioExtensions();

    // Largest tail a listing reads: the 22-byte end record plus the longest comment.
    static constexpr qint64 maxTailLength = 22 + 65535;
    static constexpr qint64 zip64RecordLength = 56;
    static constexpr qint64 localHeaderLength = 30;

    // What a directory parse left out of its entries, for readers that must
    // judge the whole archive rather than skip what they cannot use.
    struct DirectoryReport
    {
        qint64 declaredEntries = 0;   // the end record's count (set by all())
        qint64 headers = 0;           // central directory headers read
        QList<HubPackEntry> folders;  // folder entries (empty name or ending in "/")
        QStringList encrypted;        // names of encrypted entries
        QStringList unsafe;           // names isSafeEntryPath() refuses
        QStringList oversized;        // names whose sizes cannot be read
    };

    // --- buffer operations (no I/O) ---
    static DirectoryPlace locateDirectory(const QByteArray &tail, qint64 tailStart);
    static DirectoryPlace readZip64(const QByteArray &record);
    // Never fails: a directory that ends early yields the entries before it.
    static QList<HubPackEntry> parseDirectory(const QByteArray &directory, qint64 entryCount,
                                              const QString &archiveName, DirectoryReport *report = nullptr);
    // The same directory held compactly; `audioOnly` keeps only the entries
    // audioOnly() keeps, as the directory is read.
    static HubPackListing parseListing(const QByteArray &directory, qint64 entryCount, const QString &archiveName,
                                       DirectoryReport *report = nullptr, bool audioOnly = false, bool indexed = false);
    static quint64 dataStart(const QByteArray &localHeader, const HubPackEntry &entry);
    // The entry's file in the pack folder, its folders made; throws when the
    // path would leave the pack folder (links included) or a folder stands there.
    static QString preparedTarget(const HubPackEntry &entry, const QString &packFolder);
    // Decodes and checks the content against the entry's size and CRC-32.
    static QByteArray decode(const QByteArray &data, const HubPackEntry &entry);
    static quint32 read32(const QByteArray &bytes, qint64 position);
    static quint64 read64(const QByteArray &bytes, qint64 position);

    // --- file operations ---
    static QList<HubPackEntry> all(const QString &zipPath, DirectoryReport *report = nullptr);
    // The directory of the zip on disk read in pieces into a compact listing,
    // never whole: what all() returns, or with `audioOnly` what audioOnly()
    // keeps of it. With `indexed` its paths are indexed (indexPaths()) from
    // hashes taken as they are read.
    static HubPackListing listing(const QString &zipPath, DirectoryReport *report = nullptr, bool audioOnly = false,
                                  bool indexed = false);
    static QByteArray entryData(const HubPackEntry &entry, const QString &zipPath);
    // Stores content at the entry's place inside the pack folder (through a
    // hidden temporary file renamed over the target) and returns that path.
    static QString write(const QByteArray &data, const HubPackEntry &entry, const QString &packFolder);
    // Takes the entry out of the zip on disk into its place in the pack folder
    // without holding it whole: inflated in chunks into a hidden temporary
    // file, checked against its size and CRC-32, then renamed over the target
    // (HubPackArchiveExtract.cpp). Throws Failure or FileError.
    static QString extract(const HubPackEntry &entry, const QString &zipPath, const QString &packFolder);

    // --- list and path operations ---
    static QList<HubPackEntry> audioOnly(const QList<HubPackEntry> &entries);
    // Whether audioOnly() keeps an entry of this path (UTF-8).
    static bool isAudioPath(QByteArrayView utf8Path);
    static std::optional<QString> commonRoot(const QList<HubPackEntry> &entries);
    static std::optional<QString> listingRoot(const HubPackListing &listing);
    static QString localURL(const HubPackEntry &entry, const QString &packFolder);

    // Whether an entry path may be placed below a pack folder: not absolute,
    // no "." or ".." component, no backslash, no NUL.
    static bool isSafeEntryPath(const QString &path);
};
