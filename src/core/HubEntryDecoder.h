#pragma once

#include <memory>

#include <QByteArray>
#include <QString>

#include "core/HubPackArchive.h"

struct z_stream_s;

// One entry's compressed bytes decoded as they come, in any pieces: stored
// or raw DEFLATE, counted against the entry's size and checked against its
// CRC-32 at the end. The content goes either into memory (exactly the
// entry's size, reserved up front) or into a hidden temporary file beside
// the entry's place in a pack folder, renamed over the target only once
// every check passed; a decoder given up before that removes its file.
//
// Failures are HubPackArchive's own, with the texts of its whole-entry
// decode, and FileError for the file system. Not thread-safe: one thread at
// a time (a worker may take it over from the thread that made it).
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

private:
    HubEntryDecoder(const HubPackEntry &entry, const QString &packFolder, bool toFile);
    void open();
    void put(const char *bytes, qint64 count);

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
    qint64 m_writebackStart = 0; // where the bytes not yet handed to the disk begin
    unsigned long m_crc = 0;
    std::unique_ptr<char[]> m_output;
};
