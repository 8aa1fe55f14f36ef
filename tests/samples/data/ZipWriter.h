#pragma once

// Builds zip archives in memory for the tests, the fuzz seeds and the
// benchmark, with control over the parts a reader must cope with: methods,
// flags, raw name bytes, zip64 fields, comments and damaged values.

#include <optional>

#include <zlib.h>

#include <QByteArray>
#include <QList>

namespace ziptest {

inline void put16(QByteArray &out, quint32 v)
{
    out.append(char(v & 0xFF));
    out.append(char((v >> 8) & 0xFF));
}
inline void put32(QByteArray &out, quint32 v)
{
    put16(out, v & 0xFFFF);
    put16(out, v >> 16);
}
inline void put64(QByteArray &out, quint64 v)
{
    put32(out, quint32(v & 0xFFFFFFFFu));
    put32(out, quint32(v >> 32));
}

inline QByteArray deflateRaw(const QByteArray &data, int level = 6)
{
    z_stream s{};
    deflateInit2(&s, level, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
    QByteArray out;
    out.resize(qsizetype(deflateBound(&s, uLong(data.size()))) + 64);
    s.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(data.constData()));
    s.avail_in = uInt(data.size());
    s.next_out = reinterpret_cast<Bytef *>(out.data());
    s.avail_out = uInt(out.size());
    deflate(&s, Z_FINISH);
    out.resize(qsizetype(s.total_out));
    deflateEnd(&s);
    return out;
}

inline quint32 crcOf(const QByteArray &data)
{
    return quint32(crc32(crc32(0L, Z_NULL, 0), reinterpret_cast<const Bytef *>(data.constData()),
                         uInt(data.size())));
}

struct Item
{
    QByteArray name; // raw name bytes as stored
    QByteArray data; // uncompressed content
    quint16 method = 8;
    quint16 flags = 0;
    bool zip64 = false; // sizes and offset through the zip64 extra block
    std::optional<quint32> crc;              // a wrong CRC-32 when set
    std::optional<quint32> declaredSize;     // a lying uncompressed size
    std::optional<quint32> declaredCompressed;
    std::optional<QByteArray> centralExtra;  // replaces the computed extra field
    std::optional<QByteArray> localExtra;    // replaces the local header's extra field
    QByteArray payloadOverride;              // stored bytes instead of the compressed data
    bool overridePayload = false;
    quint8 madeBySystem = 3;        // "version made by": 3 is Unix, 0 MS-DOS
    quint32 externalAttributes = 0; // Unix mode in the high 16 bits when made on Unix
};

// The item with a Unix mode (kind and permission bits, e.g. 0100755).
inline Item withUnixMode(Item item, quint32 mode)
{
    item.madeBySystem = 3;
    item.externalAttributes = mode << 16;
    return item;
}

inline Item file(const QByteArray &name, const QByteArray &data, quint16 method = 8)
{
    Item item;
    item.name = name;
    item.data = data;
    item.method = method;
    return item;
}

inline Item folder(const QByteArray &name)
{
    Item item;
    item.name = name;
    item.method = 0;
    return item;
}

struct Options
{
    QByteArray comment;
    bool zip64End = false; // zip64 record and locator, saturated end record
    bool locator = true;   // with zip64End: write the locator
    bool zip64RecordSignature = true;
    std::optional<quint16> declaredCount; // end record's entry count
    QByteArray prefix;                    // bytes before the first local header
};

inline QByteArray build(const QList<Item> &items, const Options &options = {})
{
    QByteArray out = options.prefix;
    QByteArray central;
    for (const Item &item : items) {
        const QByteArray payload = item.overridePayload ? item.payloadOverride
                                   : item.method == 8   ? deflateRaw(item.data)
                                                        : item.data;
        const quint32 crc = item.crc.value_or(crcOf(item.data));
        const quint64 offset = quint64(out.size());
        const quint64 size = item.declaredSize.value_or(quint32(item.data.size()));
        const quint64 compressed = item.declaredCompressed.value_or(quint32(payload.size()));

        QByteArray localExtra;
        if (item.localExtra) {
            localExtra = *item.localExtra;
        } else if (item.zip64) {
            put16(localExtra, 0x0001);
            put16(localExtra, 16);
            put64(localExtra, size);
            put64(localExtra, compressed);
        }
        put32(out, 0x04034b50);
        put16(out, item.zip64 ? 45 : 20);
        put16(out, item.flags);
        put16(out, item.method);
        put16(out, 0);
        put16(out, 0x5821);
        put32(out, crc);
        put32(out, item.zip64 ? 0xFFFFFFFFu : quint32(compressed));
        put32(out, item.zip64 ? 0xFFFFFFFFu : quint32(size));
        put16(out, quint32(item.name.size()));
        put16(out, quint32(localExtra.size()));
        out += item.name;
        out += localExtra;
        out += payload;

        QByteArray extra;
        if (item.centralExtra) {
            extra = *item.centralExtra;
        } else if (item.zip64) {
            put16(extra, 0x0001);
            put16(extra, 24);
            put64(extra, size);
            put64(extra, compressed);
            put64(extra, offset);
        }
        put32(central, 0x02014b50);
        put16(central, (quint32(item.madeBySystem) << 8) | 0x1E);
        put16(central, item.zip64 ? 45 : 20);
        put16(central, item.flags);
        put16(central, item.method);
        put16(central, 0);
        put16(central, 0x5821);
        put32(central, crc);
        put32(central, item.zip64 ? 0xFFFFFFFFu : quint32(compressed));
        put32(central, item.zip64 ? 0xFFFFFFFFu : quint32(size));
        put16(central, quint32(item.name.size()));
        put16(central, quint32(extra.size()));
        put16(central, 0);
        put16(central, 0);
        put16(central, 0);
        put32(central, item.externalAttributes);
        put32(central, item.zip64 ? 0xFFFFFFFFu : quint32(offset));
        central += item.name;
        central += extra;
    }
    const quint64 directoryOffset = quint64(out.size());
    out += central;

    if (options.zip64End) {
        const quint64 recordOffset = quint64(out.size());
        put32(out, options.zip64RecordSignature ? 0x06064b50 : 0x12345678);
        put64(out, 44);
        put16(out, 45);
        put16(out, 45);
        put32(out, 0);
        put32(out, 0);
        put64(out, quint64(items.size()));
        put64(out, quint64(items.size()));
        put64(out, quint64(central.size()));
        put64(out, directoryOffset);
        if (options.locator) {
            put32(out, 0x07064b50);
            put32(out, 0);
            put64(out, recordOffset);
            put32(out, 1);
        }
    }
    put32(out, 0x06054b50);
    put16(out, 0);
    put16(out, 0);
    const quint16 count = options.declaredCount.value_or(quint16(items.size()));
    put16(out, options.zip64End ? 0xFFFF : count);
    put16(out, options.zip64End ? 0xFFFF : count);
    put32(out, options.zip64End ? 0xFFFFFFFFu : quint32(central.size()));
    put32(out, options.zip64End ? 0xFFFFFFFFu : quint32(directoryOffset));
    put16(out, quint32(options.comment.size()));
    out += options.comment;
    return out;
}

} // namespace ziptest
