/*
 * Fetches a JSON blog feed once and keeps its first keptPosts decoded posts for the shelf.
 * loadIfNeeded sends one request and logs a transport failure or a status outside 200-299. On
 * success it decodes the body through decodePosts, which keeps each row that HubBlogPost::fromJson
 * accepts, and emits postsChanged only then. fromJson reads camelCase keys first, falls back to
 * snake_case ones, and accepts only http(s) addresses and whole numbers that fit in an int.
 */
#include "store/HubBlogFeed.h"

#include <cmath>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocale>
#include <QPointer>

#include "core/HubLog.h"
#include "core/HubNetwork.h"
#include "core/NetworkWait.h"

namespace {

// Only web pages count: a post's page and cover are opened and fetched, so a
// "file:" or "javascript:" address from the feed is never taken.
std::optional<QUrl> webAddress(const QJsonValue &value)
{
    if (!value.isString())
        return std::nullopt;
    const QUrl url(value.toString(), QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    // A string that fails strict parsing or names no host, such as "https:foo", is rejected as
    // well.
    if (!url.isValid() || url.host().isEmpty() || (scheme != QLatin1String("http") && scheme != QLatin1String("https")))
        return std::nullopt;
    return url;
}

// Accepts only a whole JSON number in int range: 6 gives 6, while 6.5, "6" or 3e10 give nothing,
// so the cast below cannot overflow.
std::optional<int> integer(const QJsonValue &value)
{
    if (!value.isDouble())
        return std::nullopt;
    const double d = value.toDouble();
    if (std::floor(d) != d || d < double(std::numeric_limits<int>::min()) || d > double(std::numeric_limits<int>::max()))
        return std::nullopt;
    return int(d);
}

} // namespace

std::optional<HubBlogPost> HubBlogPost::fromJson(const QJsonValue &value)
{
    if (!value.isObject())
        return std::nullopt;
    const QJsonObject o = value.toObject();
    const QJsonValue title = o.value(QStringLiteral("title"));
    const auto url = webAddress(o.value(QStringLiteral("url")));
    if (!title.isString() || !url)
        return std::nullopt;
    HubBlogPost post;
    post.title = title.toString();
    post.url = *url;
    post.coverURL = webAddress(o.value(QStringLiteral("coverURL")));
    // The snake_case key is tried whenever the camelCase one gave no usable web address, including
    // one that was present but not http(s).
    if (!post.coverURL)
        post.coverURL = webAddress(o.value(QStringLiteral("cover_url")));
    // The first key wins whenever it holds text, readable or not.
    if (o.value(QStringLiteral("publishedAt")).isString())
        post.publishedAt = HubBlogFeed::parseDay(o.value(QStringLiteral("publishedAt")).toString());
    else if (o.value(QStringLiteral("published_at")).isString())
        post.publishedAt = HubBlogFeed::parseDay(o.value(QStringLiteral("published_at")).toString());
    // Unlike the date, a readingMinutes that is present but not a whole number still falls back to
    // reading_minutes.
    post.readingMinutes = integer(o.value(QStringLiteral("readingMinutes")));
    if (!post.readingMinutes)
        post.readingMinutes = integer(o.value(QStringLiteral("reading_minutes")));
    return post;
}

QString HubBlogPost::metaLine() const
{
    QStringList parts;
    // fromJson keeps zero or negative minutes, but this line leaves them out; with neither part
    // known the join gives an empty string.
    if (readingMinutes && *readingMinutes >= 1)
        parts.append(QString::number(*readingMinutes) + QStringLiteral(" MIN READ"));
    if (publishedAt)
        parts.append(HubBlogFeed::formatDay(*publishedAt).toUpper());
    return parts.join(QStringLiteral("  \u00B7  "));
}

HubBlogFeed::HubBlogFeed(HubNetwork *network, const QUrl &feedURL, QObject *parent)
    : QObject(parent)
    , m_network(network)
    , m_feedURL(feedURL)
{
}

std::optional<QDateTime> HubBlogFeed::parseDay(const QString &text)
{
    // Only the first ten characters are matched, so "2024-03-05T10:00:00Z" gives midnight UTC on 5
    // March 2024; a short form such as "2024-3-5" passes only when nothing follows it.
    const QString head = text.left(10);
    static const QRegularExpression shape(QStringLiteral("^\\d{4}-\\d{1,2}-\\d{1,2}$"));
    if (!shape.match(head).hasMatch())
        return std::nullopt;
    const QStringList parts = head.split(QLatin1Char('-'));
    const QDate day(parts[0].toInt(), parts[1].toInt(), parts[2].toInt());
    // The pattern admits impossible days such as 2024-02-30; QDate rejects them here.
    if (!day.isValid())
        return std::nullopt;
    return QDateTime(day, QTime(0, 0), Qt::UTC);
}

QString HubBlogFeed::formatDay(const QDateTime &day)
{
    // The C locale keeps the month abbreviation in English whatever the user's language.
    return QLocale::c().toString(day.toUTC().date(), QStringLiteral("d MMM yyyy"));
}

QList<HubBlogPost> HubBlogFeed::decodePosts(const QByteArray &body)
{
    const QJsonDocument doc = QJsonDocument::fromJson(body);
    // A body that is not a JSON object, or that has no "posts" array, is logged and gives an empty
    // list; bad rows inside a good array are skipped without a log line.
    const QJsonValue posts = doc.isObject() ? doc.object().value(QStringLiteral("posts")) : QJsonValue();
    if (!posts.isArray()) {
        HubFileLog::append(QStringLiteral("[Blog] the feed could not be read"));
        return {};
    }
    QList<HubBlogPost> result;
    for (const QJsonValue &row : posts.toArray())
        if (auto post = HubBlogPost::fromJson(row))
            result.append(*post);
    return result;
}

QCoro::Task<void> HubBlogFeed::loadIfNeeded()
{
    if (m_asked)
        co_return;
    // Set before the request, so a concurrent or later call returns at once, even after this one
    // fails.
    m_asked = true;
    QPointer<HubBlogFeed> self(this);
    HttpRequest request;
    request.url = m_feedURL;
    request.ignoreCaches = false;
    request.timeout = std::chrono::milliseconds(8000);
    request.headers.append(qMakePair(QByteArray("Accept"), QByteArray("application/json")));
    HttpAnswer answer;
    try {
        answer = co_await m_network->send(request);
    } catch (const TransportError &e) {
        HubFileLog::append(QStringLiteral("[Blog] feed failed: ") + HubLog::redact(e.description())
                           + QStringLiteral(" (the shelf stays hidden)"));
        co_return;
    } catch (const std::exception &e) {
        HubFileLog::append(QStringLiteral("[Blog] feed failed: ") + HubLog::redact(QString::fromUtf8(e.what()))
                           + QStringLiteral(" (the shelf stays hidden)"));
        co_return;
    }
    // The object may have been destroyed while the request was pending; nothing may touch its
    // members after that.
    if (!self)
        co_return;
    if (answer.statusCode < 200 || answer.statusCode > 299) {
        HubFileLog::append(QStringLiteral("[Blog] feed \u2192 %1 (the shelf stays hidden)").arg(answer.statusCode));
        co_return;
    }
    const QList<HubBlogPost> decoded = decodePosts(answer.body);
    // Keeps the first twelve posts in feed order, or all of them when fewer were decoded; the log
    // then reports both counts, such as 20 and 12.
    m_posts = decoded.mid(0, keptPosts);
    HubFileLog::append(QStringLiteral("[Blog] feed \u2192 200, %1 post(s), %2 kept for the rotation")
                           .arg(decoded.size())
                           .arg(m_posts.size()));
    emit postsChanged();
}
