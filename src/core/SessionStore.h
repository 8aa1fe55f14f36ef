#pragma once

#include <chrono>
#include <memory>
#include <optional>

#include <QByteArray>
#include <QDateTime>
#include <QMutex>
#include <QObject>
#include <QString>

#include <QCoro/QCoroTask>

#include "core/SessionKeychain.h"

class CancellationToken;
class Clock;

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

// Keeps the session in exactly one keychain item, with a memory copy behind
// its own lock. The keychain is read at most once per process, and nothing
// here ever waits: the read is asynchronous and the launch awaits it through
// load(), so no request is made while the session is half read. After the
// read, a save or a clear, the memory copy answers alone.
class SessionStore final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(SessionStore)

public:
    static const QString service;  // "com.kimbet.hub"
    static const QString account;  // "kimbet.session"
    // How long load() waits for the keychain before it runs signed out.
    static constexpr std::chrono::milliseconds readPatience{15000};

    // The store over the desktop's Secret Service, with the account note in
    // the user's application support folder; reads nothing yet.
    explicit SessionStore(QObject *parent = nullptr);
    // The store over another keychain (tests use an in-memory one); an
    // account note only at `accountNotePath` when given.
    explicit SessionStore(std::shared_ptr<SessionKeychain> keychain, QObject *parent = nullptr,
                          const QString &accountNotePath = {});
    ~SessionStore() override;

    // The memory copy, at once. Starts the keychain read when none ran yet;
    // until that read has answered there is no session.
    std::optional<UserSession> currentSession();
    // Starts the keychain read once per process (nothing when it ran or runs).
    void startRead();
    // Waits for the keychain read, at most `patience` on `clock`. A read that
    // does not answer in time is not an answer: the caller runs signed out for
    // now, and the session is taken when the read completes (readFinished()).
    QCoro::Task<std::optional<UserSession>> load(Clock &clock, std::chrono::milliseconds patience = readPatience);
    // The keychain has answered, or a save or clear made the copy authoritative.
    bool hasReadKeychain() const;

    void save(const UserSession &session);
    void clear();

    // The address of the account the last save was for, kept beside the
    // keychain in a private file of its own (the address only, never a
    // token): a launch can draw that account's cached library while the
    // keychain is still being read. A save writes it, a clear removes it, and
    // a keychain read that finds no session, or another account, corrects it.
    std::optional<QString> notedAccount() const;
    const QString &accountNotePath() const { return m_accountNotePath; }

signals:
    // The keychain read answered (whatever it found).
    void readFinished();

private:
    void finishRead(const SessionKeychain::Result &result);
    void noteAccount(const std::optional<QString> &email);

    std::shared_ptr<SessionKeychain> m_keychain;
    mutable QMutex m_cacheLock;
    std::optional<UserSession> m_cachedSession;
    bool m_hasReadKeychain = false;
    bool m_reading = false;
    // Cancelled when the keychain read answers; wakes load().
    std::shared_ptr<CancellationToken> m_readAnswered;
    // Raised by every save and clear, so a late answer of an earlier keychain
    // call can tell it is stale.
    quint64 m_generation = 0;
    QString m_accountNotePath;
};
