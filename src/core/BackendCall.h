#pragma once

#include <chrono>
#include <optional>

#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <QPointer>
#include <QString>
#include <QUrl>

#include <QCoro/QCoroTask>

#include "core/Cancellation.h"
#include "core/HubNetwork.h"

// One JSON call to the backend, the way both backend clients make it: the
// request is built, logged and waited on in one place, and the caller only
// reads the answer.
//
// JSON answers are small, so they are asked for uncompressed ("identity"):
// an answer cut short then fails as a transport error (worth retrying)
// instead of reading as a complete, shorter body. So does a chunked answer
// that stops inside its JSON text, which Qt does not always notice.
struct BackendCall
{
    QUrl url;
    QByteArray method = "GET";
    std::optional<QJsonObject> body;
    std::optional<QString> bearerToken;
    std::chrono::milliseconds timeout{25000};
    bool ignoreCaches = true;
    bool followRedirects = true;
    bool ephemeral = false;

    // Log lines, each left out when empty: `requestLine` before sending;
    // `answerLine` followed by the status (and with `logBody` by " body: "
    // and the answer's first characters, redacted); `failureLine` followed
    // by the transport failure's description, redacted.
    QString requestLine;
    QString answerLine;
    bool logBody = false;
    QString failureLine;

    // Sends the call and waits for the whole answer. Throws what
    // HubNetwork::send throws. The call is cancelled as soon as any of
    // `tokens` is cancelled or deleted; a client passes its own lifetime
    // token among them, so its calls end (as cancelled) when it goes away.
    static QCoro::Task<HttpAnswer> send(HubNetwork *network, BackendCall call,
                                        QList<QPointer<const CancellationToken>> tokens);

    // An address as the log shows it: without user name and password, redacted.
    static QString loggedAddress(const QUrl &url);
    // An answer for the log: its first 500 characters, or "<binary NB>" for
    // bytes that are not UTF-8; not yet redacted.
    static QString bodyForLog(const QByteArray &bytes);
};
