#pragma once

#include <exception>
#include <optional>

#include <QByteArray>
#include <QString>

// The checks a downloaded package passes before it is used, and the check of
// the installed application afterwards. Every gate writes one
// "[SelfUpdate] gate=..." line and refuses by throwing a Failure. The gates
// are synchronous and hold no shared state: they may run on a worker thread.
class HubUpdateVerification final
{
public:
    HubUpdateVerification() = delete;

    // A refusal; description() is the sentence the update views show.
    class Failure final : public std::exception
    {
    public:
        enum class Kind {
            digestUnreadable,
            digestMismatch,
            digestMissing,
            signatureRefused,
            wrongTeam,
            gatekeeperRefused,
            versionUnreadable,
            versionDropped,
            versionMismatch,
        };
        Failure(Kind kind, QString first = {}, QString second = {});
        Kind kind() const { return m_kind; }
        // expected / detail / found / path, by kind.
        const QString &first() const { return m_first; }
        // actual / installed, by kind.
        const QString &second() const { return m_second; }
        QString description() const;
        const char *what() const noexcept override { return m_utf8.constData(); }
        bool operator==(const Failure &other) const
        {
            return m_kind == other.m_kind && m_first == other.m_first && m_second == other.m_second;
        }

    private:
        Kind m_kind;
        QString m_first;
        QString m_second;
        QByteArray m_utf8;
    };

    // The file's SHA-256 as 64 lower-case hexadecimal digits, read in 4 MiB
    // pieces; absent when the file cannot be opened or a read fails part way.
    static std::optional<QString> sha256Hex(const QString &path);

    // The name of the one top folder of an update package, and the files it
    // must hold.
    static QString packageTopFolder();
    static QString infoFileName();
    static QString executableRelativePath();

    // The published digest, trimmed and compared in lower case. No published
    // digest refuses: an update is never installed unchecked.
    static void verifyDigest(const QString &packagePath, const std::optional<QString> &expected);
    // "<package>.sig" against the pinned package key.
    static void verifySignature(const QString &packagePath);
    // The whole archive judged by the safe extractor, with the package's
    // top folder holding its information list and its executable.
    static void verifyArchive(const QString &packagePath);
    // Digest, signature, archive; the first refusal ends the sequence.
    static void verifyPackage(const QString &packagePath, const std::optional<QString> &expectedDigest);

    // The version of the application installed in `bundlePath` as its
    // information list on disk says.
    static void verifyInstalledVersion(const QString &expected, std::optional<qint64> expectedBuild,
                                       const QString &bundlePath);
    // A top-level text of "<bundle>/Info.json", trimmed; absent when the file
    // is missing or unreadable, not an object, lacks the key, holds no text,
    // or the text is blank.
    static std::optional<QString> installedInfoValue(const QString &key, const QString &bundlePath);
};
