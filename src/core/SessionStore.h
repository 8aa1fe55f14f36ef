#pragma once

#include <memory>
#include <optional>

#include <QByteArray>
#include <QDateTime>
#include <QMutex>
#include <QString>

class SessionKeychain;

// The signed-in session as kept in the keychain.
struct UserSession
{
    std::optional<QString> accessToken;
    std::optional<QString> refreshToken;
    std::optional<QDateTime> expiresAt;
    QString email;
    std::optional<QString> fullName;

    bool operator==(const UserSession &other) const = default;

    // The stored form: a JSON object of the present fields only, with
    // "expiresAt" as seconds (with fraction) since 2001-01-01 00:00:00 UTC.
    QByteArray encoded() const;
    // Nothing when the bytes are not that form (not JSON, no "email", a wrong
    // type, a date in any other form).
    static std::optional<UserSession> decoded(const QByteArray &bytes);
};

// Keeps the session in exactly one keychain item. The keychain is read at
// most once per process; after the first read, save or clear, the memory
// copy answers alone.
class SessionStore final
{
    Q_DISABLE_COPY_MOVE(SessionStore)

public:
    static const QString service;  // "com.kimbet.hub"
    static const QString account;  // "kimbet.session"

    // The store over the desktop's Secret Service; reads nothing yet.
    SessionStore();
    // The store over another keychain (tests use an in-memory one).
    explicit SessionStore(std::shared_ptr<SessionKeychain> keychain);
    ~SessionStore();

    std::optional<UserSession> currentSession();
    void save(const UserSession &session);
    void clear();

private:
    std::shared_ptr<SessionKeychain> m_keychain;
    QRecursiveMutex m_cacheLock;
    std::optional<UserSession> m_cachedSession;
    bool m_hasReadKeychain = false;
    bool m_reading = false;
};
