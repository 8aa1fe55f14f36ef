#pragma once

#include <QString>

// Unpacks a package zip without trusting its contents: the whole archive is
// judged from its central directory before anything is written, and refused
// as a whole, leaving nothing in the destination, when any entry could land
// outside it, is not a plain file or folder, repeats a path, cannot be
// decoded, fails its CRC-32 or exceeds the caller's caps. "__MACOSX/" entries
// (resource forks and metadata of the other platform) are skipped.
//
// Files are created exclusively without following links, 0755 when the
// stored mode has any execute bit and 0644 otherwise; folders are 0755;
// setuid, setgid and sticky bits never survive. Entries are decoded one at a
// time in small pieces; the archive is never read into memory whole.
class SafeZipExtractor final
{
public:
    SafeZipExtractor() = delete;

    struct Caps
    {
        qint64 maxEntries = 0; // central directory headers, skipped ones included
        qint64 maxBytes = 0;   // declared uncompressed bytes of the files to write, together

        // Generous for an application or device package, far below what a
        // decompression bomb asks for.
        static Caps packageDefaults() { return {20000, qint64(4) << 30}; }
    };

    enum class Reason {
        none,
        unreadable,        // not a zip, cannot be read, damaged or inconsistent data
        unsafePath,        // absolute, "." or "..", backslash, NUL, empty
        specialEntry,      // symbolic link, device, FIFO, socket or an unknown kind
        duplicatePath,     // the same path twice, or a path both a file and a folder
        encrypted,
        unsupportedMethod, // neither stored nor DEFLATE
        crcMismatch,
        tooManyEntries,
        tooManyBytes,
        destinationUnusable, // not an empty folder, or cannot be created
        writeFailed,
    };

    struct Result
    {
        Reason reason = Reason::none;
        // A short text for log lines: the reason and the entry concerned.
        QString detail;
        qint64 files = 0;   // files written (or that would be written)
        qint64 folders = 0; // folders created (or that would be created)
        qint64 bytes = 0;   // bytes of the files

        bool ok() const { return reason == Reason::none; }
    };

    // Decodes every entry and reports the verdict extract() would give,
    // writing nothing.
    static Result check(const QString &zipPath, const Caps &caps);
    // Unpacks into `destination`, which must be an empty folder or not exist
    // yet (its parent must). On refusal everything written is removed again,
    // and a destination created here is removed too.
    static Result extract(const QString &zipPath, const QString &destination, const Caps &caps);

    // "unsafe path", "CRC-32 mismatch", ... (the words of the log lines).
    static QString reasonText(Reason reason);
};
