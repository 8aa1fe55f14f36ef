#include "core/BackendCall.h"

#include <QJsonDocument>
#include <QTextBoundaryFinder>

#include "core/HubLog.h"
#include "core/Utf8Decode.h"
#include "core/NetworkWait.h"

namespace {

constexpr qsizetype loggedBodyCharacters = 500;

bool anyGone(const QList<QPointer<const CancellationToken>> &tokens)
{
    for (const auto &token : tokens) {
        if (!token || token->isCancelled())
            return true;
    }
    return false;
}

// Whether `bytes` stop inside a JSON text: in a string, or with an object or
// array still open. A whole text (or bytes that are no JSON at all) does not.
bool endsInsideJson(const QByteArray &bytes)
{
    qsizetype depth = 0;
    bool inString = false;
    bool escaped = false;
    for (const char c : bytes) {
        if (inString) {
            if (escaped)
                escaped = false;
            else if (c == '\\')
                escaped = true;
            else if (c == '"')
                inString = false;
        } else if (c == '"') {
            inString = true;
        } else if (c == '{' || c == '[') {
            ++depth;
        } else if ((c == '}' || c == ']') && --depth < 0) {
            return false;
        }
    }
    return inString || depth > 0;
}

// A chunked answer ends with a last, empty chunk, but Qt's HTTP/1 reader
// also finishes a reply without error when the connection closes while its
// body is still being read (as it should for a body that runs until the
// close), and so, now and then, a chunked body cut before its last chunk
// reads as whole. Whether the connection closed first or the cut was seen
// is a race inside Qt; what arrived tells it: a JSON answer that stops
// inside its text, or sends nothing of it, was cut short.
bool chunkedAndCutShort(const HttpAnswer &answer)
{
    const auto coding = answer.header("Transfer-Encoding");
    if (!coding || !coding->toLower().contains("chunked"))
        return false;
    if (answer.body.trimmed().isEmpty()) {
        const QByteArray type = answer.header("Content-Type").value_or(QByteArray()).toLower();
        return type.startsWith("application/json") || type.contains("+json");
    }
    return endsInsideJson(answer.body);
}

} // namespace

QString BackendCall::loggedAddress(const QUrl &url)
{
    return HubLog::redact(url.adjusted(QUrl::RemoveUserInfo).toString(QUrl::FullyEncoded));
}

// Cut before the redaction; the token rule of the redaction also masks a
// value whose closing quote was cut off.
QString BackendCall::bodyForLog(const QByteArray &bytes)
{
    const std::optional<QString> decoded = decodeStrictUtf8(bytes);
    if (!decoded)
        return QStringLiteral("<binary %1B>").arg(bytes.size());
    const QString &text = *decoded;
    if (text.size() <= loggedBodyCharacters)
        return text;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype count = 0;
    qsizetype end = 0;
    while (count < loggedBodyCharacters) {
        const qsizetype next = finder.toNextBoundary();
        if (next == -1)
            break;
        end = next;
        ++count;
    }
    return text.left(end);
}

QCoro::Task<HttpAnswer> BackendCall::send(HubNetwork *network, BackendCall call,
                                          QList<QPointer<const CancellationToken>> tokens)
{
    HttpRequest request;
    request.url = call.url;
    request.method = call.method;
    request.timeout = call.timeout;
    request.ignoreCaches = call.ignoreCaches;
    request.followRedirects = call.followRedirects;
    request.ephemeral = call.ephemeral;
    request.bearerToken = call.bearerToken;
    request.headers = {{"Accept", "application/json"}, {"Accept-Encoding", "identity"}};
    if (call.body) {
        request.headers.append(qMakePair(QByteArray("Content-Type"), QByteArray("application/json")));
        request.body = QJsonDocument(*call.body).toJson(QJsonDocument::Compact);
    }

    // One token for the network wait that fires with any of the given ones.
    CancellationToken linked;
    for (const auto &token : tokens) {
        if (token)
            QObject::connect(token.data(), &CancellationToken::cancelled, &linked, &CancellationToken::cancel);
    }
    if (anyGone(tokens))
        linked.cancel();

    if (!call.requestLine.isEmpty())
        HubFileLog::append(call.requestLine);
    HttpAnswer answer;
    try {
        answer = co_await network->send(request, &linked);
        if (chunkedAndCutShort(answer))
            throw TransportError(TransportError::Kind::failed, QNetworkReply::RemoteHostClosedError,
                                 QStringLiteral("The connection closed before the whole answer arrived."));
    } catch (const TransportError &error) {
        if (!call.failureLine.isEmpty())
            HubFileLog::append(call.failureLine + HubLog::redact(error.description()));
        throw;
    }
    // The caller may be gone although the answer came: it is not delivered.
    if (anyGone(tokens)) {
        if (!call.failureLine.isEmpty())
            HubFileLog::append(call.failureLine + QStringLiteral("The request was cancelled."));
        throw TransportError(TransportError::Kind::cancelled, QNetworkReply::OperationCanceledError,
                             QStringLiteral("The request was cancelled."));
    }
    if (!call.answerLine.isEmpty()) {
        QString line = call.answerLine + QString::number(answer.statusCode);
        if (call.logBody)
            line += QStringLiteral(" body: ") + HubLog::redact(bodyForLog(answer.body));
        HubFileLog::append(line);
    }
    co_return answer;
}
