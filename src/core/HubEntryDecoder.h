#pragma once

#include <memory>

#include <QByteArray>
#include <QString>

#include "core/HubPackArchive.h"

struct z_stream_s;

// DEFLATE cannot expand data by more than about 1032 to 1 (a 258-byte match
// coded in two bits): an entry whose declared size passes its compressed
// bytes times this is lying, and nothing may be reserved for it.
inline constexpr qint64 maxDeflateRatio = 1040;

// One entry's compressed bytes decoded as they come, in any pieces: stored
// or raw DEFLATE, counted against the entry's size and checked against its
// CRC-32 at the end. The content goes either into memory (exactly the
// entry's size, reserved up front) or into a hidden temporary file beside
// the entry's place in a pack folder, renamed over the target only once
// every check passed; a decoder given up before that removes its file.
//
// Into a file, the work runs in two stages: the thread that feeds inflates
// into blocks, and a pool thread checks (CRC-32) and writes each full block
// while the next one is inflated, flushing the file to disk every few MB so
// that the sync at the end waits only for the last of them. The blocks are
// few, reused across decoders, and a feeding thread that finds them all
// waiting writes one itself, so the stage needs no free pool thread.
//
// Failures are HubPackArchive's own, with the texts of its whole-entry
// decode, and FileError for the file system (a write failure surfaces at the
// next feed() or at finish()). Not thread-safe: one thread at a time (a
// worker may take it over from the thread that made it).
class HubEntryDecoder final
{
public:
    // Content into memory. Throws for a method other than stored or DEFLATE,
    // or a size its compressed bytes cannot give.
    static std::unique_ptr<HubEntryDecoder> intoMemory(const HubPackEntry &entry);
    // Content into the entry's file below `packFolder`. Nothing is created
    // until the first bytes arrive (or finish() for an empty entry).
    static std::unique_ptr<HubEntryDecoder> intoFile(const HubPackEntry &entry, const QString &packFolder);

    ~HubEntryDecoder();
    HubEntryDecoder(const HubEntryDecoder &) = delete;
    HubEntryDecoder &operator=(const HubEntryDecoder &) = delete;

    // The next compressed bytes, in order.
    void feed(const char *data, qint64 size);
    // All compressed bytes were fed: checks the length and the CRC-32, and
    // for a file flushes it to disk and moves it into place.
    void finish();

    const HubPackEntry &entry() const { return m_entry; }
    // After finish(): the content (memory) or the target's path (file).
    QByteArray takeBytes() { return std::move(m_bytes); }
    const QString &filePath() const { return m_target; }

    // The content's unit of work between the two stages.
    static constexpr qint64 blockBytes = 128 * 1024;
    // The file is flushed to disk after each such step of written bytes.
    static constexpr qint64 syncBytes = 4 * 1024 * 1024;

private:
    struct Writer;
    HubEntryDecoder(const HubPackEntry &entry, const QString &packFolder, bool toFile);
    void open();
    // Counts `count` new content bytes; more than the entry's size is damage.
    void count(qint64 bytes);
    // The current block (file) or output buffer (memory), taken when needed.
    char *block();
    // The bytes in the current block go on: into memory, or to the writer
    // (`last`: the caller writes it itself next).
    void pass(bool last = false);

    HubPackEntry m_entry;
    QString m_packFolder;
    bool m_toFile = false;
    QByteArray m_bytes;
    QString m_target;
    QString m_temporary;
    int m_fd = -1;
    bool m_committed = false;
    std::unique_ptr<z_stream_s> m_stream;
    bool m_ended = false;
    qint64 m_fed = 0;
    qint64 m_produced = 0;
    unsigned long m_crc = 0; // of the content in memory; the writer keeps the file's
    std::unique_ptr<char[]> m_block;
    qint64 m_blockUsed = 0;
    std::shared_ptr<Writer> m_writer;
};
