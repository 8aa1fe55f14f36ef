/*
 * Turns a product's demo video address into an embeddable player page. of() takes the video id
 * from the product's demo address and collects poster candidates; youtubeIDFrom accepts the short
 * host with the id as first path segment, and the main or embed host with either a watch query or
 * an embed, shorts, live or v path. embedURL builds the player address from the id, pageHTML wraps
 * it in a full-window frame plus a reachability probe, and pageBaseURL gives the origin that page
 * is loaded under.
 */
#include "store/HubVideo.h"

#include <QTextBoundaryFinder>
#include <QUrlQuery>

#include "core/AppConfiguration.h"
#include "core/Product.h"

bool HubVideo::isValidID(const QString &id)
{
    // Length is counted in grapheme clusters, then each code unit must be an ASCII letter, a
    // character QChar::isNumber accepts, a hyphen or an underscore.
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, id);
    int characters = 0;
    while (finder.toNextBoundary() != -1)
        ++characters;
    if (characters != 11)
        return false;
    for (const QChar c : id) {
        const bool letter = (c >= QLatin1Char('a') && c <= QLatin1Char('z')) || (c >= QLatin1Char('A') && c <= QLatin1Char('Z'));
        if (!letter && !c.isNumber() && c != QLatin1Char('-') && c != QLatin1Char('_'))
            return false;
    }
    return true;
}

std::optional<QString> HubVideo::youtubeIDFrom(const QUrl &url)
{
    QString host = url.host().toLower();
    if (host.isEmpty())
        return std::nullopt;
    if (host.startsWith(QLatin1String("www.")))
        host = host.mid(4);
    else if (host.startsWith(QLatin1String("m.")))
        host = host.mid(2);
    const QStringList pieces = url.path().split(QLatin1Char('/'), Qt::SkipEmptyParts);
    std::optional<QString> candidate;
    if (host == QLatin1String(HubVideoService::shortHost)) {
        if (pieces.isEmpty())
            return std::nullopt;
        // Extra segments after the first are ignored here.
        candidate = pieces.first();
    } else if (host == QLatin1String(HubVideoService::mainHost) || host == QLatin1String(HubVideoService::embedHost)) {
        if (!pieces.isEmpty() && pieces.first() == QLatin1String("watch")) {
            // Items are decoded before comparison, so percent escapes inside the id are undone
            // before validation; only the first "v" is used, and an empty one rejects the address.
            const QUrlQuery query(url.query(QUrl::FullyEncoded));
            for (const auto &[name, value] : query.queryItems(QUrl::FullyDecoded)) {
                if (name == QLatin1String("v")) {
                    if (value.isEmpty())
                        return std::nullopt;
                    candidate = value;
                    break;
                }
            }
            if (!candidate)
                return std::nullopt;
        } else if (pieces.size() >= 2
                   && QStringList{QStringLiteral("embed"), QStringLiteral("shorts"), QStringLiteral("live"), QStringLiteral("v")}
                          .contains(pieces.first())) {
            // "/shorts/<id>/more" gives the second segment as the id.
            candidate = pieces.at(1);
        } else {
            return std::nullopt;
        }
    } else {
        return std::nullopt;
    }
    // Every branch's candidate is checked here, so no unchecked text reaches embedURL.
    if (!candidate || !isValidID(*candidate))
        return std::nullopt;
    return candidate;
}

QUrl HubVideo::embedURL() const
{
    QUrl url;
    url.setScheme(QStringLiteral("https"));
    url.setHost(QStringLiteral("www.") + QLatin1String(HubVideoService::embedHost));
    url.setPath(QStringLiteral("/embed/") + youtubeID);
    url.setQuery(QStringLiteral("rel=0&modestbranding=1&autoplay=1&playsinline=1"));
    return url;
}

QString HubVideo::pageHTML() const
{
    static const QString head = QStringLiteral(
        "<!doctype html><html><head><meta charset=\"utf-8\"><style>html,body{margin:0;height:100%;background:#000;"
        "overflow:hidden}iframe{border:0;width:100%;height:100%;display:block}</style></head><body><iframe src=\"");
    static const QString tail = QStringLiteral(
        "\" title=\"Film\" allow=\"accelerometer; autoplay; clipboard-write; encrypted-media; picture-in-picture; "
        "web-share\" referrerpolicy=\"strict-origin-when-cross-origin\" allowfullscreen></iframe>");
    // A frame that cannot reach the film shows the embedding page's black;
    // the same address asked without reading the answer tells the window,
    // through the page title, whether it answered or is out of reach.
    static const QString probeHead = QStringLiteral("<script>fetch(\"");
    static const QString probeTail = QStringLiteral("\",{mode:\"no-cors\",cache:\"no-store\"}).then(function(){"
                                                    "document.title=\"") + QLatin1String(reachableTitle)
                                     + QStringLiteral("\";},function(){document.title=\"") + QLatin1String(unreachableTitle)
                                     + QStringLiteral("\";});</script></body></html>");
    // The address is built from a checked id, so it holds no quote or angle bracket.
    const QString address = embedURL().toString(QUrl::FullyEncoded);
    return head + address + tail + probeHead + address + probeTail;
}

QUrl HubVideo::pageBaseURL()
{
    QUrl url(AppConfiguration::fallbackWebOrigin());
    // An origin that is not https with a host yields an empty URL; the path is reset to the root.
    if (!url.isValid() || url.scheme() != QLatin1String("https") || url.host().isEmpty())
        return {};
    url.setPath(QStringLiteral("/"));
    return url;
}

std::optional<HubVideo> HubVideo::of(const Product &product)
{
    if (!product.demoVideoURL)
        return std::nullopt;
    const auto id = youtubeIDFrom(*product.demoVideoURL);
    if (!id)
        return std::nullopt;
    // The explicit poster is tried first, then the card images; with none of either the poster is
    // none.
    QList<QUrl> candidates;
    if (product.demoVideoPosterURL)
        candidates.append(*product.demoVideoPosterURL);
    candidates.append(product.cardImageCandidates());
    HubVideo video;
    video.youtubeID = *id;
    video.poster = candidates.isEmpty() ? Poster::none() : Poster::fromRemote(candidates);
    return video;
}
