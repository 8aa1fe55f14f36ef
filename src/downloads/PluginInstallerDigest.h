#pragma once

#include <exception>
#include <optional>

#include <QByteArray>
#include <QString>
#include <QUrl>

// The check of a downloaded plug-in installer against the SHA-256 its maker
// publishes.
namespace PluginInstallerDigest {

// What is known of a product's published digest.
struct Published
{
    std::optional<QString> sha256;
    std::optional<QUrl> rowURL; // only logged, never fetched
    // "plugin_versions", "row-without-sha256", "getVersion-unreadable",
    // "plugin_versions-orsel", "orsel-row-unread"
    QString source;
    bool operator==(const Published &) const = default;

    // The version record could not be read: nothing to check the file against.
    bool isUnreadable() const
    {
        return source == QLatin1String("getVersion-unreadable") || source == QLatin1String("orsel-row-unread");
    }
};

struct Verdict
{
    enum class Case { verified, mismatch, unreadable, unpublished };
    Case kind = Case::unpublished;
    QString sha256;   // verified: the digest; mismatch: the file's digest
    QString expected; // mismatch: the normalised published digest
    bool operator==(const Verdict &) const = default;

    static Verdict verified(const QString &digest) { return {Case::verified, digest, {}}; }
    static Verdict mismatch(const QString &expected, const QString &actual) { return {Case::mismatch, actual, expected}; }
    static Verdict unreadable() { return {Case::unreadable, {}, {}}; }
    static Verdict unpublished() { return {Case::unpublished, {}, {}}; }
    bool refuses() const { return kind == Case::mismatch || kind == Case::unreadable; }
};

// A refused installer.
class Failure final : public std::exception
{
public:
    explicit Failure(Verdict verdict)
        : m_verdict(std::move(verdict))
    {
    }
    const Verdict &verdict() const { return m_verdict; }
    static QString userText() { return QStringLiteral("Download check failed. Please try again or contact support."); }
    const char *what() const noexcept override { return "Download check failed. Please try again or contact support."; }
    bool operator==(const Failure &other) const { return m_verdict == other.m_verdict; }

private:
    Verdict m_verdict;
};

// The product's version record could not be read: there is nothing to check
// an installer against, so none was fetched and nothing was checked.
class RecordUnreadable final : public std::exception
{
public:
    static QString userText()
    {
        return QStringLiteral("The product's version details could not be read, so nothing was downloaded. "
                              "Please try again or contact support.");
    }
    const char *what() const noexcept override { return "product version details unreadable"; }
};

// What a downloaded installer was accepted with: every later hand-over of
// the file is checked against both.
struct Accepted
{
    QString sha256; // the file's SHA-256, lower-case hexadecimal
    qint64 size = -1; // the bytes the transfer wrote
    bool operator==(const Accepted &) const = default;
};

Verdict judge(const QString &filePath, const std::optional<QString> &expected);
// The one log line of a verdict.
QString logLine(const QString &productId, const QUrl &downloadURL, const Published &published, const Verdict &verdict);
void log(const QString &productId, const QUrl &downloadURL, const Published &published, const Verdict &verdict);
// Judges, logs and throws Failure for a refusing verdict. Answers the file's
// SHA-256 (also when none was published to compare it with) and `size`, the
// bytes the transfer wrote, as accepted.
Accepted verify(const QString &filePath, qint64 size, const QString &productId, const QUrl &downloadURL,
                const Published &published);

// The copy of a kept installer that is handed to the package service or the
// desktop: `source` copied into `folder`, a folder only this user can open,
// as `folder`/<source's name>, then the copy's own SHA-256 compared with
// the accepted one. A file of another size than the accepted one is
// refused before anything is written, and no more than that size is
// copied. The bytes handed over are then the bytes checked, whoever can
// write where `source` lies. Answers the copy's path; throws Failure
// (mismatch, or unreadable when no copy could be made or nothing was
// accepted), with no copy left behind.
QString checkedCopy(const QString &source, const QString &folder, const Accepted &accepted);

} // namespace PluginInstallerDigest
