// The compact listing of a central directory: the numbers of each entry in
// a small record, the paths in one prefix-coded buffer, and the table that
// finds an entry by its path.
#include "core/HubPackArchive.h"

#include <cstring>

#include "core/Utf8Decode.h"
#include "platform/LargeBuffers.h"

namespace {

void appendLength(QByteArray &out, quint32 value)
{
    while (value >= 0x80) {
        out.append(char(value | 0x80));
        value >>= 7;
    }
    out.append(char(value));
}

quint32 takeLength(const char *bytes, qsizetype &at)
{
    quint32 value = 0;
    for (int shift = 0;; shift += 7) {
        const uchar c = uchar(bytes[at++]);
        value |= quint32(c & 0x7F) << shift;
        if (!(c & 0x80))
            return value;
    }
}

// The path a listing holds in UTF-8, as HubPackEntry::path holds it.
QString pathText(QByteArrayView utf8)
{
    for (const char c : utf8) {
        if (uchar(c) & 0x80)
            return decodeStrictUtf8(utf8, InitialByteOrderMark::keep).value_or(QString::fromUtf8(utf8));
    }
    return QString::fromLatin1(utf8);
}

// The table's slots keep an index in their low bits and a tag of the path's
// hash above it: at most this many index bits leave a tag of four bits.
constexpr int mostIndexBits = 28;

// A quick hash of a path, eight bytes at a step: the table is built for
// every entry of a listing, and Qt's keyed hash of a byte string costs
// several times as much. The high half of a 64-bit mix: it chooses the slot
// with its high bits and gives the tag from its low ones.
quint32 pathHash(QByteArrayView utf8Path)
{
    constexpr quint64 multiplier = 0x9E3779B97F4A7C15ull;
    const char *p = utf8Path.data();
    qsizetype left = utf8Path.size();
    quint64 hash = quint64(left) * multiplier;
    while (left >= 8) {
        quint64 word;
        std::memcpy(&word, p, 8);
        hash = (hash ^ word) * multiplier;
        hash ^= hash >> 29;
        p += 8;
        left -= 8;
    }
    if (left > 0) {
        quint64 word = 0;
        std::memcpy(&word, p, size_t(left));
        hash = (hash ^ word) * multiplier;
    }
    // The final mix of MurmurHash3: every input bit reaches every output bit.
    hash ^= hash >> 33;
    hash *= 0xFF51AFD7ED558CCDull;
    hash ^= hash >> 33;
    hash *= 0xC4CEB9FE1A85EC53ull;
    hash ^= hash >> 33;
    return quint32(hash >> 32);
}

// The slot a probe starts at: the hash scaled to the table's size.
qsizetype firstSlot(quint32 hash, qsizetype size)
{
    return qsizetype((quint64(hash) * quint64(size)) >> 32);
}

// The tag comes from the low bits, which hardly choose the slot.
quint32 pathTag(quint32 hash, int indexBits)
{
    return hash & ((quint32(1) << (32 - indexBits)) - 1);
}

// The most a reserve takes for the coded paths ahead of them; past it the
// buffer grows as it fills.
constexpr qsizetype mostNameReserve = qsizetype(64) << 20;

} // namespace

void HubPackListing::reserve(qsizetype entries, qsizetype nameBytes)
{
    m_entries.reserve(entries);
    platform::adviseHugePages(m_entries.data(), qint64(m_entries.capacity()) * qint64(sizeof(Record)));
    m_blocks.reserve(entries / blockLength + 1);
    // The coded paths take a few MB at most, and end anywhere in the
    // reserve: over huge pages the last one would be held whole.
    if (nameBytes > 0)
        m_names.reserve(qMin(nameBytes, mostNameReserve));
}

void HubPackListing::indexAsAppended(qsizetype entries)
{
    // The entries already there go in by their names.
    if (entries < m_entries.size() || !makeTable(entries)) {
        dropIndex();
        return;
    }
    m_indexing = entries;
    m_waitingCount = 0;
    forEachPath([this](qsizetype index, QByteArrayView name) {
        const quint32 hash = pathHash(name);
        m_slots[slotOf(name, hash)] = (pathTag(hash, m_indexBits) << m_indexBits) | quint32(index + 1);
    });
}

void HubPackListing::squeeze()
{
    m_entries.squeeze();
    m_names.squeeze();
    m_blocks.squeeze();
    m_last = QByteArray();
}

qint64 HubPackListing::heldBytes() const
{
    return qint64(m_entries.capacity()) * qint64(sizeof(Record)) + m_names.capacity()
           + qint64(m_blocks.capacity()) * qint64(sizeof(qsizetype))
           + qint64(m_slots.capacity()) * qint64(sizeof(quint32))
           + qint64(m_wide.size()) * qint64(sizeof(Wide) + 2 * sizeof(qsizetype));
}

void HubPackListing::append(const HubPackEntry &entry)
{
    append(entry.path.toUtf8(), entry);
}

void HubPackListing::append(QByteArrayView utf8Path, const HubPackEntry &numbers)
{
    const qsizetype index = m_entries.size();
    if (!m_slots.isEmpty() && index >= m_indexing)
        dropIndex();
    const qsizetype length = utf8Path.size();
    qsizetype head = 0;
    qsizetype tail = 0;
    if (index % blockLength == 0) {
        m_blocks.append(m_names.size());
    } else {
        const qsizetype most = qMin(m_last.size(), length);
        const char *last = m_last.constData();
        const char *name = utf8Path.data();
        while (head < most && last[head] == name[head])
            ++head;
        while (tail < most - head && last[m_last.size() - 1 - tail] == name[length - 1 - tail])
            ++tail;
    }
    appendLength(m_names, quint32(head));
    appendLength(m_names, quint32(tail));
    appendLength(m_names, quint32(length - head - tail));
    m_names.append(utf8Path.data() + head, length - head - tail);
    m_last.resize(length);
    std::memcpy(m_last.data(), utf8Path.data(), size_t(length));

    constexpr quint64 most32 = 0xFFFFFFFFu;
    Record record;
    record.crc32 = numbers.crc32;
    record.externalAttributes = numbers.externalAttributes;
    record.method = numbers.method;
    record.nameBytes = numbers.nameBytes;
    record.centralExtraBytes = numbers.centralExtraBytes;
    record.madeBySystem = numbers.madeBySystem;
    if (numbers.headerOffset > most32 || numbers.bytes < 0 || quint64(numbers.bytes) > most32
        || numbers.compressedBytes < 0 || quint64(numbers.compressedBytes) > most32) {
        record.wide = 1;
        m_wide.insert(index, Wide{numbers.headerOffset, numbers.bytes, numbers.compressedBytes});
    } else {
        record.headerOffset = quint32(numbers.headerOffset);
        record.bytes = quint32(numbers.bytes);
        record.compressedBytes = quint32(numbers.compressedBytes);
    }
    m_entries.append(record);
    if (m_indexing > 0) {
        // The table is far larger than the caches: each entry's first slot is
        // asked for now and written a few entries later, when it is there.
        const quint32 hash = pathHash(utf8Path);
        __builtin_prefetch(m_slots.constData() + firstSlot(hash, m_slots.size()));
        if (m_waitingCount == waitingLength)
            placeWaiting();
        m_waiting[(m_waitingFirst + m_waitingCount) % waitingLength] = Waiting{index, hash};
        ++m_waitingCount;
    }
}

void HubPackListing::placeWaiting()
{
    // A path named again takes the slot of the earlier entry.
    const Waiting waiting = m_waiting[m_waitingFirst];
    m_waitingFirst = (m_waitingFirst + 1) % waitingLength;
    --m_waitingCount;
    m_slots[slotOfEntry(waiting.index, waiting.hash)] =
        (pathTag(waiting.hash, m_indexBits) << m_indexBits) | quint32(waiting.index + 1);
}

qsizetype HubPackListing::nextName(qsizetype at, QByteArray &name) const
{
    // The new name is the old one's first `head` bytes, the stored middle
    // and the old one's last `tail` bytes.
    const char *bytes = m_names.constData();
    const qsizetype head = takeLength(bytes, at);
    const qsizetype tail = takeLength(bytes, at);
    const qsizetype middle = takeLength(bytes, at);
    const qsizetype before = name.size();
    const qsizetype after = head + middle + tail;
    if (after > before)
        name.resize(after);
    char *out = name.data();
    if (tail > 0)
        std::memmove(out + head + middle, out + before - tail, size_t(tail));
    std::memcpy(out + head, bytes + at, size_t(middle));
    if (after < before)
        name.truncate(after);
    return at + middle;
}

QByteArray HubPackListing::utf8Path(qsizetype index) const
{
    Q_ASSERT(index >= 0 && index < m_entries.size());
    QByteArray name;
    qsizetype at = m_blocks.at(index / blockLength);
    for (qsizetype i = index - index % blockLength; i <= index; ++i)
        at = nextName(at, name);
    return name;
}

QString HubPackListing::path(qsizetype index) const
{
    return pathText(utf8Path(index));
}

HubPackEntry HubPackListing::numbers(qsizetype index) const
{
    const Record &record = m_entries.at(index);
    HubPackEntry entry;
    if (record.wide) {
        const Wide wide = m_wide.value(index);
        entry.headerOffset = wide.headerOffset;
        entry.bytes = wide.bytes;
        entry.compressedBytes = wide.compressedBytes;
    } else {
        entry.headerOffset = record.headerOffset;
        entry.bytes = record.bytes;
        entry.compressedBytes = record.compressedBytes;
    }
    entry.crc32 = record.crc32;
    entry.externalAttributes = record.externalAttributes;
    entry.method = record.method;
    entry.nameBytes = record.nameBytes;
    entry.centralExtraBytes = record.centralExtraBytes;
    entry.madeBySystem = record.madeBySystem;
    return entry;
}

HubPackEntry HubPackListing::at(qsizetype index) const
{
    HubPackEntry entry = numbers(index);
    entry.path = path(index);
    return entry;
}

QList<HubPackEntry> HubPackListing::toList() const
{
    QList<HubPackEntry> list;
    list.reserve(m_entries.size());
    forEachPath([&](qsizetype index, QByteArrayView name) {
        HubPackEntry entry = numbers(index);
        entry.path = pathText(name);
        list.append(std::move(entry));
    });
    return list;
}

template<typename SameName>
qsizetype HubPackListing::probe(quint32 hash, SameName sameName) const
{
    // The table is never more than three quarters full: a probe always
    // meets an empty slot.
    const qsizetype size = m_slots.size();
    const quint32 tag = pathTag(hash, m_indexBits);
    const quint32 indexMask = (quint32(1) << m_indexBits) - 1;
    for (qsizetype at = firstSlot(hash, size);; at = at + 1 == size ? 0 : at + 1) {
        const quint32 slot = m_slots.at(at);
        if (slot == 0)
            return at;
        if ((slot >> m_indexBits) == tag && sameName(qsizetype(slot & indexMask) - 1))
            return at;
    }
}

qsizetype HubPackListing::slotOf(QByteArrayView name, quint32 hash) const
{
    return probe(hash, [&](qsizetype other) { return utf8Path(other) == name; });
}

qsizetype HubPackListing::slotOfEntry(qsizetype index, quint32 hash) const
{
    std::optional<QByteArray> name; // read only when a tag matches
    return probe(hash, [&](qsizetype other) {
        if (!name)
            name = utf8Path(index);
        return utf8Path(other) == *name;
    });
}

bool HubPackListing::makeTable(qsizetype entries)
{
    m_slots = QList<quint32>();
    m_indexBits = 0;
    int bits = 1;
    while ((qsizetype(1) << bits) <= entries)
        ++bits;
    // Past some 268 million entries lookups walk the names instead.
    if (bits > mostIndexBits)
        return false;
    // Four slots for every three entries: a probe always meets an empty slot.
    const qsizetype size = entries + entries / 3 + 1;
    m_slots.reserve(size);
    platform::adviseHugePages(m_slots.data(), qint64(size) * qint64(sizeof(quint32)));
    m_slots.resize(size);
    m_indexBits = bits;
    return true;
}

void HubPackListing::dropIndex()
{
    m_slots = QList<quint32>();
    m_indexBits = 0;
    m_indexing = 0;
    m_waitingCount = 0;
}

void HubPackListing::indexPaths()
{
    const qsizetype count = m_entries.size();
    // A table filled as the entries came is kept unless they came to far
    // fewer than it was made for.
    const bool filled = m_indexing > 0 && !m_slots.isEmpty() && count <= m_indexing && count >= m_indexing / 2;
    if (filled) {
        while (m_waitingCount > 0)
            placeWaiting();
        m_indexing = 0;
        return;
    }
    m_indexing = 0;
    m_waitingCount = 0;
    if (!makeTable(count))
        return;
    forEachPath([this](qsizetype index, QByteArrayView name) {
        // A path named again takes the slot of the earlier entry.
        const quint32 hash = pathHash(name);
        m_slots[slotOf(name, hash)] = (pathTag(hash, m_indexBits) << m_indexBits) | quint32(index + 1);
    });
}

qsizetype HubPackListing::indexOf(QByteArrayView name) const
{
    // A table still being filled answers once indexPaths() has run.
    if (m_slots.isEmpty() || m_indexing > 0) {
        qsizetype found = -1;
        forEachPath([&](qsizetype index, QByteArrayView candidate) {
            if (candidate == name)
                found = index;
        });
        return found;
    }
    const quint32 slot = m_slots.at(slotOf(name, pathHash(name)));
    return slot == 0 ? -1 : qsizetype(slot & ((quint32(1) << m_indexBits) - 1)) - 1;
}

qsizetype HubPackListing::indexOf(const QString &path) const
{
    // A lone surrogate has no UTF-8 form of its own: it names no stored path.
    if (!QStringView(path).isValidUtf16())
        return -1;
    return indexOf(QByteArrayView(path.toUtf8()));
}

std::optional<QString> HubPackArchive::listingRoot(const HubPackListing &listing)
{
    // As for full entries: every path has a first folder and something below
    // it, and the first folders agree. Empty components count for nothing.
    if (listing.isEmpty())
        return std::nullopt;
    QByteArray root;
    bool common = true;
    listing.forEachPath([&](qsizetype index, QByteArrayView name) {
        if (!common)
            return;
        const qsizetype length = name.size();
        qsizetype start = 0;
        while (start < length && name[start] == '/')
            ++start;
        const qsizetype end = name.indexOf('/', start);
        qsizetype below = end < 0 ? length : end;
        while (below < length && name[below] == '/')
            ++below;
        if (end < 0 || below == length) {
            common = false;
            return;
        }
        const QByteArrayView first = name.sliced(start, end - start);
        if (index == 0)
            root = first.toByteArray();
        else if (first != QByteArrayView(root))
            common = false;
    });
    if (!common)
        return std::nullopt;
    return pathText(root);
}
