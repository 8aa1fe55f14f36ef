#include "core/HubLog.h"

#include <functional>
#include <memory>

#include <QByteArray>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMutex>
#include <QMutexLocker>
#include <QRegularExpression>
#include <QTextBoundaryFinder>

#include "core/Utf8Decode.h"
#include "platform/Paths.h"
#include "platform/PrivateFiles.h"

namespace {

constexpr qint64 rotationLimitBytes = 2'000'000;
const QString bullets = QStringLiteral("\u2022\u2022\u2022");

struct LogState
{
    QMutex lock;
    bool opened = false;
    std::unique_ptr<QFile> handle;
};

LogState &state()
{
    static LogState instance;
    return instance;
}

QString logFolder()
{
    return platform::Paths::logs() + QStringLiteral("/Kimbet Hub");
}

// Opens the log for this run, moving an oversized one aside first.
// Returns no handle on any failure; the log then stays closed for the run.
std::unique_ptr<QFile> openLogFile()
{
    // The log holds account facts: only this user may read it.
    const QString folder = logFolder();
    if (!platform::PrivateFiles::makePrivateFolder(folder))
        return nullptr;

    const QString path = HubFileLog::fileURL();
    const QFileInfo info(path);
    if (info.exists() && info.size() > rotationLimitBytes) {
        const QString previous = HubFileLog::previousFileURL();
        QFile::remove(previous);
        if (!QFile::rename(path, previous))
            return nullptr;
    }

    // Unbuffered append: every line is one write at the end of the file, so a
    // failed write is seen at once and nothing waits in a buffer at exit.
    auto file = std::make_unique<QFile>();
    if (!platform::PrivateFiles::openPrivateForAppend(*file, path))
        return nullptr;
    return file;
}

// Number of characters as a person sees them (grapheme clusters).
qsizetype graphemeCount(const QString &text)
{
    if (text.isEmpty())
        return 0;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype count = 0;
    while (finder.toNextBoundary() != -1)
        ++count;
    return count;
}

QString firstGrapheme(const QString &text)
{
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    const qsizetype end = finder.toNextBoundary();
    return end > 0 ? text.left(end) : text.left(1);
}

QString redactedCount(const QString &value)
{
    return QStringLiteral("<redacted %1 chars>").arg(graphemeCount(value));
}

// Percent-decodes the way a strict URL decoder does: a "%" that is not
// followed by two hex digits, or bytes that are not UTF-8, fail the decoding.
bool strictPercentDecode(const QString &text, QString *decoded)
{
    const QByteArray raw = text.toUtf8();
    for (qsizetype i = 0; i < raw.size(); ++i) {
        if (raw.at(i) != '%')
            continue;
        if (i + 2 >= raw.size() || !isxdigit(static_cast<unsigned char>(raw.at(i + 1)))
            || !isxdigit(static_cast<unsigned char>(raw.at(i + 2))))
            return false;
        i += 2;
    }
    const std::optional<QString> result = decodeStrictUtf8(QByteArray::fromPercentEncoding(raw));
    if (!result)
        return false;
    *decoded = *result;
    return true;
}

using Replacer = std::function<QString(const QRegularExpressionMatch &)>;

// One rule: every non-overlapping match, left to right, replaced by what the
// replacer makes of its groups. A pattern that does not compile leaves the
// text as it is.
QString applyRule(const QString &text, const QRegularExpression &pattern, const Replacer &replace)
{
    if (!pattern.isValid())
        return text;
    QString out;
    qsizetype last = 0;
    auto it = pattern.globalMatch(text);
    while (it.hasNext()) {
        const QRegularExpressionMatch match = it.next();
        out += QStringView(text).mid(last, match.capturedStart(0) - last);
        out += replace(match);
        last = match.capturedEnd(0);
    }
    if (last == 0)
        return text;
    out += QStringView(text).mid(last);
    return out;
}

} // namespace

void HubFileLog::append(const QString &text)
{
    LogState &s = state();
    QMutexLocker locker(&s.lock);
    if (!s.opened) {
        s.opened = true;
        s.handle = openLogFile();
    }
    if (!s.handle)
        return;

    const QString line = QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz"))
        + QLatin1Char(' ') + text + QLatin1Char('\n');
    const QByteArray bytes = line.toUtf8();
    if (s.handle->write(bytes) != bytes.size())
        s.handle.reset();
}

QString HubFileLog::fileURL()
{
    return logFolder() + QStringLiteral("/Kimbet Hub.log");
}

QString HubFileLog::previousFileURL()
{
    return logFolder() + QStringLiteral("/Kimbet Hub.previous.log");
}

void HubFileLog::resetForTesting()
{
    LogState &s = state();
    QMutexLocker locker(&s.lock);
    s.opened = false;
    s.handle.reset();
}

QString HubLog::mask(const QString &email)
{
    const qsizetype at = email.indexOf(QLatin1Char('@'));
    if (at <= 0)
        return email.isEmpty() ? QStringLiteral("<empty>") : bullets;
    return firstGrapheme(email) + bullets + email.mid(at);
}

QString HubLog::redact(const QString &text)
{
    // "\s" is any white space, the no-break and ideographic spaces included:
    // a body that puts one beside a colon still has its secret masked, and a
    // query value ends where the text around it goes on.
    constexpr auto anySpace = QRegularExpression::UseUnicodePropertiesOption;
    static const QRegularExpression tokenField(QStringLiteral(R"re("token"\s*:\s*"([^"]*)"?)re"), anySpace);
    static const QRegularExpression signedField(QStringLiteral(R"re("(payload|sig)"\s*:\s*"([^"]*)"?)re"), anySpace);
    static const QRegularExpression emailField(QStringLiteral(R"re("email"\s*:\s*"([^"]*)")re"), anySpace);
    static const QRegularExpression emailQuery(QStringLiteral(R"re(([?&])email=([^&\s]+))re"), anySpace);
    // "sig" is masked as a query value too: a signed address's signature is
    // the same secret that the JSON rule masks, and signed addresses reach the
    // log inside answer bodies.
    static const QRegularExpression tokenQuery(QStringLiteral(R"re(([?&/])(token|bcdn_token|sig)=([^&\s"',}/]+))re"),
                                               anySpace);
    static const QRegularExpression freeEmail(QStringLiteral(R"re(([A-Za-z0-9._%+-]{2,})(@[A-Za-z0-9.-]+\.[A-Za-z]{2,}))re"));

    // The user name and password of an address ("https://user:pw@host")
    // never reach the log, not even in part. This rule stays with ASCII
    // white space on purpose: an address holds no white space at all, and a
    // wider "\s" (and "\b") would only let a strange one through unmasked.
    static const QRegularExpression userInfo(QStringLiteral(R"re(\b([A-Za-z][A-Za-z0-9+.-]*://)[^\s/?#"'<>]*@)re"));

    QString out = text;
    out = applyRule(out, userInfo, [](const QRegularExpressionMatch &m) { return m.captured(1); });
    out = applyRule(out, tokenField, [](const QRegularExpressionMatch &m) {
        return QStringLiteral("\"token\":\"") + redactedCount(m.captured(1)) + QLatin1Char('"');
    });
    out = applyRule(out, signedField, [](const QRegularExpressionMatch &m) {
        return QLatin1Char('"') + m.captured(1) + QStringLiteral("\":\"") + redactedCount(m.captured(2))
            + QLatin1Char('"');
    });
    out = applyRule(out, emailField, [](const QRegularExpressionMatch &m) {
        return QStringLiteral("\"email\":\"") + mask(m.captured(1)) + QLatin1Char('"');
    });
    out = applyRule(out, emailQuery, [](const QRegularExpressionMatch &m) {
        QString value = m.captured(2);
        QString decoded;
        if (strictPercentDecode(value, &decoded))
            value = decoded;
        return m.captured(1) + QStringLiteral("email=") + mask(value);
    });
    out = applyRule(out, tokenQuery, [](const QRegularExpressionMatch &m) {
        return m.captured(1) + m.captured(2) + QLatin1Char('=') + redactedCount(m.captured(3));
    });
    out = applyRule(out, freeEmail, [](const QRegularExpressionMatch &m) {
        return m.captured(1).left(1) + bullets + m.captured(2);
    });
    return out;
}
