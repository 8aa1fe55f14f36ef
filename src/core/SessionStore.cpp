#include "core/SessionStore.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QMutexLocker>
#include <QTimeZone>

#include "core/HubLog.h"
#include "core/SessionKeychain.h"

namespace {

const QDateTime referenceDate = QDateTime(QDate(2001, 1, 1), QTime(0, 0), QTimeZone::utc());

std::optional<QString> optionalText(const QJsonObject &object, const QString &key, bool *ok)
{
    const QJsonValue value = object.value(key);
    if (value.isUndefined() || value.isNull())
        return std::nullopt;
    if (!value.isString())
        *ok = false;
    return value.toString();
}

} // namespace

const QString SessionStore::service = QStringLiteral("com.kimbet.hub");
const QString SessionStore::account = QStringLiteral("kimbet.session");

QByteArray UserSession::encoded() const
{
    QJsonObject object;
    if (accessToken)
        object.insert(QStringLiteral("accessToken"), *accessToken);
    if (refreshToken)
        object.insert(QStringLiteral("refreshToken"), *refreshToken);
    if (expiresAt)
        object.insert(QStringLiteral("expiresAt"), double(referenceDate.msecsTo(*expiresAt)) / 1000.0);
    object.insert(QStringLiteral("email"), email);
    if (fullName)
        object.insert(QStringLiteral("fullName"), *fullName);
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

std::optional<UserSession> UserSession::decoded(const QByteArray &bytes)
{
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(bytes, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return std::nullopt;
    const QJsonObject object = document.object();

    const QJsonValue email = object.value(QStringLiteral("email"));
    if (!email.isString())
        return std::nullopt;

    bool ok = true;
    UserSession session;
    session.email = email.toString();
    session.accessToken = optionalText(object, QStringLiteral("accessToken"), &ok);
    session.refreshToken = optionalText(object, QStringLiteral("refreshToken"), &ok);
    session.fullName = optionalText(object, QStringLiteral("fullName"), &ok);
    const QJsonValue expires = object.value(QStringLiteral("expiresAt"));
    if (!expires.isUndefined() && !expires.isNull()) {
        if (!expires.isDouble())
            return std::nullopt;
        session.expiresAt = referenceDate.addMSecs(qint64(std::llround(expires.toDouble() * 1000.0)));
    }
    if (!ok)
        return std::nullopt;
    return session;
}

SessionStore::SessionStore()
    : SessionStore(std::make_shared<SecretServiceKeychain>(service, account))
{
}

SessionStore::SessionStore(std::shared_ptr<SessionKeychain> keychain)
    : m_keychain(std::move(keychain))
{
}

SessionStore::~SessionStore() = default;

std::optional<UserSession> SessionStore::currentSession()
{
    QMutexLocker locker(&m_cacheLock);
    if (m_hasReadKeychain)
        return m_cachedSession;
    // The real keychain waits in a nested event loop; a call that arrives from
    // inside that loop must not start a second read, and it cannot wait for
    // the first one either, so it sees no session yet.
    if (m_reading)
        return std::nullopt;
    m_reading = true;
    const SessionKeychain::Result result = m_keychain->read();
    m_reading = false;

    std::optional<UserSession> session;
    switch (result.status) {
    case SessionKeychain::Status::success:
        session = UserSession::decoded(result.data);
        break;
    case SessionKeychain::Status::notFound:
        break;
    case SessionKeychain::Status::failed:
        HubFileLog::append(QStringLiteral("[Keychain] read failed, running signed out: ")
                           + HubLog::redact(result.error));
        break;
    }
    // A save or clear that ran meanwhile is newer than what was read.
    if (!m_hasReadKeychain) {
        m_cachedSession = session;
        m_hasReadKeychain = true;
    }
    return m_cachedSession;
}

void SessionStore::save(const UserSession &session)
{
    const QByteArray data = session.encoded();
    const SessionKeychain::Result result = m_keychain->write(data);
    if (result.status != SessionKeychain::Status::success) {
        HubFileLog::append(QStringLiteral("[Keychain] save failed, the session lasts until quit: ")
                           + HubLog::redact(result.error));
    }
    QMutexLocker locker(&m_cacheLock);
    m_cachedSession = session;
    m_hasReadKeychain = true;
}

void SessionStore::clear()
{
    const SessionKeychain::Result result = m_keychain->remove();
    if (result.status == SessionKeychain::Status::failed) {
        // Left alone, the old item would sign the user back in at the next
        // launch. An empty item reads as no session.
        HubFileLog::append(QStringLiteral("[Keychain] delete failed, overwriting the item with an empty value: ")
                           + HubLog::redact(result.error));
        const SessionKeychain::Result overwrite = m_keychain->write(QByteArray());
        if (overwrite.status != SessionKeychain::Status::success) {
            HubFileLog::append(QStringLiteral("[Keychain] overwrite failed too: ")
                               + HubLog::redact(overwrite.error));
        }
    }
    QMutexLocker locker(&m_cacheLock);
    m_cachedSession.reset();
    m_hasReadKeychain = true;
}
