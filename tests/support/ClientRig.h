#pragma once

#include <memory>

#include <QFile>
#include <QUrl>

#include "auth/AuthService.h"
#include "core/APIClient.h"
#include "core/APIError.h"
#include "core/HubLog.h"
#include "core/HubNetwork.h"
#include "core/SessionKeychain.h"
#include "core/SessionStore.h"

namespace hubtest {

// The backend client and the sign-in client as the state object builds them,
// over an in-memory keychain, pointed at one base address.
struct ClientRig
{
    explicit ClientRig(const QUrl &base)
        : keychain(std::make_shared<MemoryKeychain>())
        , store(keychain)
        , network(base)
    {
        configuration.apiBaseURL = base;
        configuration.productsManifestURL = base.resolved(QUrl(QStringLiteral("/api/productsManifest")));
        configuration.googleStartURL = base.resolved(QUrl(QStringLiteral("/api/googleStart")));
        auth = std::make_unique<AuthService>(configuration, &store, &network);
        client = std::make_unique<APIClient>(configuration, &store, &network);
    }

    void signIn(std::optional<QString> token, const QString &email = QStringLiteral("ada@example.com"))
    {
        UserSession session;
        session.accessToken = token;
        session.email = email;
        store.save(session);
    }

    AppConfiguration configuration;
    std::shared_ptr<MemoryKeychain> keychain;
    SessionStore store;
    HubNetwork network;
    std::unique_ptr<AuthService> auth;
    std::unique_ptr<APIClient> client;
};

inline QByteArray readLog()
{
    QFile f(HubFileLog::fileURL());
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// The exception of type E inside `error`; throws when it holds another type.
template<typename E>
E errorAs(const std::exception_ptr &error)
{
    try {
        if (error)
            std::rethrow_exception(error);
    } catch (const E &e) {
        return e;
    } catch (...) {
    }
    throw std::runtime_error("the task did not fail with the expected error type");
}

} // namespace hubtest
