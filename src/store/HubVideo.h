#pragma once

#include <optional>

#include <QList>
#include <QString>
#include <QUrl>

struct Product;

// The outside video service that hosts product films, in one place: its main
// host, its short-link host and its privacy-enhanced embed host.
namespace HubVideoService {
inline constexpr const char *mainHost = "youtube.com";
inline constexpr const char *shortHost = "youtu.be";
inline constexpr const char *embedHost = "youtube-nocookie.com";
} // namespace HubVideoService

// A product film: the service's video id, a poster, and for films the
// application describes itself a title and a duration text.
struct HubVideo
{
    struct Poster
    {
        enum class Kind { asset, remote, none };
        Kind kind = Kind::none;
        QString asset;       // resource path of a packaged picture
        QList<QUrl> remote;  // candidates, best first
        static Poster fromAsset(const QString &name) { return {Kind::asset, name, {}}; }
        static Poster fromRemote(const QList<QUrl> &urls) { return {Kind::remote, {}, urls}; }
        static Poster none() { return {}; }
        bool operator==(const Poster &) const = default;
    };

    QString youtubeID;
    Poster poster;
    std::optional<QString> title;
    std::optional<QString> duration;

    bool operator==(const HubVideo &) const = default;

    // The film on the privacy-enhanced embed page, playing at once.
    QUrl embedURL() const;
    // The page the film frame loads: the service's player in one iframe.
    QString pageHTML() const;
    // The title the page takes when the film's address cannot be reached,
    // and the one it takes when it answered.
    static constexpr const char *unreachableTitle = "hub-film-unreachable";
    static constexpr const char *reachableTitle = "hub-film-reachable";
    // The maker's web root the page is loaded under (an https address, path "/").
    static QUrl pageBaseURL();

    // The video id of a film address on one of the service's hosts, or nothing.
    static std::optional<QString> youtubeIDFrom(const QUrl &url);
    // 11 characters, each an ASCII letter, a number, "-" or "_".
    static bool isValidID(const QString &id);

    // A catalogue product's film: its demo video address, the poster from the
    // poster address and the card images; nothing without a usable address.
    static std::optional<HubVideo> of(const Product &product);
};
