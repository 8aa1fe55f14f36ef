#pragma once

#include <optional>

#include <QByteArray>
#include <QDateTime>
#include <QJsonValue>
#include <QList>
#include <QObject>
#include <QString>
#include <QUrl>

#include <QCoro/QCoroTask>

class HubNetwork;

// One post of the maker's blog as the shelf shows it.
struct HubBlogPost
{
    QString title;
    QUrl url;
    std::optional<QUrl> coverURL;
    std::optional<QDateTime> publishedAt; // midnight UTC of the day
    std::optional<int> readingMinutes;

    QString id() const { return url.toString(QUrl::FullyEncoded); }
    // "6 MIN READ  ·  5 MAR 2024"; empty when neither part is known.
    QString metaLine() const;

    // Nothing when "title" or "url" is missing, of the wrong type, or the url
    // is not an http or https address.
    static std::optional<HubBlogPost> fromJson(const QJsonValue &value);

    bool operator==(const HubBlogPost &) const = default;
};

// The blog feed, fetched once per run. The library and store screens ask it
// to load when they show; the shelf takes its posts.
class HubBlogFeed final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(HubBlogFeed)

public:
    static constexpr int keptPosts = 12;

    // `feedURL` is the configuration's blog feed address.
    HubBlogFeed(HubNetwork *network, const QUrl &feedURL, QObject *parent = nullptr);

    // Loads the feed the first time; later calls (also after a failure) do
    // nothing. Two callers at once make one request.
    QCoro::Task<void> loadIfNeeded();

    const QList<HubBlogPost> &posts() const { return m_posts; }
    bool asked() const { return m_asked; }

    // Decodable posts of a feed body, in feed order; empty for a body that
    // is not a feed.
    static QList<HubBlogPost> decodePosts(const QByteArray &body);
    // The first ten characters as "yyyy-MM-dd", midnight UTC; else nothing.
    static std::optional<QDateTime> parseDay(const QString &text);
    // The shown day: "5 MAR 2024" (upper-cased by the meta line).
    static QString formatDay(const QDateTime &day);

signals:
    void postsChanged();

private:
    HubNetwork *m_network;
    QUrl m_feedURL;
    QList<HubBlogPost> m_posts;
    bool m_asked = false;
};
