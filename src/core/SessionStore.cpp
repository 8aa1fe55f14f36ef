#include "core/SessionStore.h"

#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMutexLocker>
#include <QPointer>
#include <QTimeZone>

#include "core/Cancellation.h"
#include "core/Clock.h"
#include "core/HubLog.h"
#include "core/SessionKeychain.h"
#include "platform/Paths.h"
#include "platform/PrivateFiles.h"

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

namespace {

QString defaultAccountNotePath()
{
    const QString base = platform::Paths::applicationSupport();
    return base.isEmpty() ? QString() : base + QStringLiteral("/Kimbet Hub/Last Account");
}

// An address is one short line; anything else in the note is no account.
constexpr qint64 accountNoteLimit = 512;

} // namespace

SessionStore::SessionStore(QObject *parent)
    : SessionStore(std::make_shared<SecretServiceKeychain>(service, account), parent, defaultAccountNotePath())
{
}

SessionStore::SessionStore(std::shared_ptr<SessionKeychain> keychain, QObject *parent, const QString &accountNotePath)
    : QObject(parent)
    , m_keychain(std::move(keychain))
    , m_accountNotePath(accountNotePath)
{
}

SessionStore::~SessionStore() = default;

bool SessionStore::hasReadKeychain() const
{
    QMutexLocker locker(&m_cacheLock);
    return m_hasReadKeychain;
}

std::optional<UserSession> SessionStore::currentSession()
{
    startRead();
    QMutexLocker locker(&m_cacheLock);
    return m_cachedSession;
}

void SessionStore::startRead()
{
    {
        QMutexLocker locker(&m_cacheLock);
        if (m_hasReadKeychain || m_reading)
            return;
        m_reading = true;
        m_readAnswered = std::make_shared<CancellationToken>();
    }
    // The keychain may answer at once (before read() returns) or later.
    QPointer<SessionStore> self(this);
    m_keychain->read([self](const SessionKeychain::Result &result) {
        if (self)
            self->finishRead(result);
    });
}

void SessionStore::finishRead(const SessionKeychain::Result &result)
{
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
    bool taken = false;
    {
        QMutexLocker locker(&m_cacheLock);
        m_reading = false;
        // A save or clear that ran meanwhile is newer than what was read.
        if (!m_hasReadKeychain) {
            m_cachedSession = session;
            m_hasReadKeychain = true;
            taken = true;
        }
    }
    // The keychain is the truth: the note follows what it held.
    if (taken && notedAccount() != (session ? std::optional(session->email) : std::nullopt))
        noteAccount(session ? std::optional(session->email) : std::nullopt);
    // Observers take the session first; then the waiting launch goes on.
    emit readFinished();
    if (const std::shared_ptr<CancellationToken> answered = m_readAnswered)
        answered->cancel();
}

QCoro::Task<std::optional<UserSession>> SessionStore::load(Clock &clock, std::chrono::milliseconds patience)
{
    startRead();
    if (hasReadKeychain())
        co_return currentSession();

    QPointer<SessionStore> self(this);
    // The read's answer ends the wait early. The store keeps the token, so
    // it outlives the wake-up that may end this coroutine inside cancel().
    std::shared_ptr<CancellationToken> answered = m_readAnswered;
    const bool waitedInVain = co_await clock.sleep(patience, answered.get());
    if (!self)
        co_return std::nullopt;
    if (waitedInVain && !hasReadKeychain()) {
        HubFileLog::append(QStringLiteral("[Keychain] read did not answer within ")
                           + QString::number(patience.count() / 1000)
                           + QStringLiteral(" s; running signed out until it does"));
        co_return std::nullopt;
    }
    co_return currentSession();
}

void SessionStore::save(const UserSession &session)
{
    {
        QMutexLocker locker(&m_cacheLock);
        m_cachedSession = session;
        m_hasReadKeychain = true;
        ++m_generation;
    }
    // The copy is authoritative now: a launch waiting for the read goes on.
    if (const std::shared_ptr<CancellationToken> answered = m_readAnswered)
        answered->cancel();
    noteAccount(session.email);
    m_keychain->write(session.encoded(), [](const SessionKeychain::Result &result) {
        if (result.status != SessionKeychain::Status::success) {
            HubFileLog::append(QStringLiteral("[Keychain] save failed, the session lasts until quit: ")
                               + HubLog::redact(result.error));
        }
    });
}

void SessionStore::clear()
{
    quint64 generation = 0;
    {
        QMutexLocker locker(&m_cacheLock);
        m_cachedSession.reset();
        m_hasReadKeychain = true;
        generation = ++m_generation;
    }
    noteAccount(std::nullopt);
    if (const std::shared_ptr<CancellationToken> answered = m_readAnswered)
        answered->cancel();
    QPointer<SessionStore> self(this);
    std::shared_ptr<SessionKeychain> keychain = m_keychain;
    m_keychain->remove([self, keychain, generation](const SessionKeychain::Result &result) {
        if (result.status != SessionKeychain::Status::failed)
            return;
        // Left alone, the old item would sign the user back in at the next
        // launch. An empty item reads as no session. A sign-in that saved a
        // new session meanwhile must not be overwritten.
        if (!self || self->m_generation != generation)
            return;
        HubFileLog::append(QStringLiteral("[Keychain] delete failed, overwriting the item with an empty value: ")
                           + HubLog::redact(result.error));
        keychain->write(QByteArray(), [](const SessionKeychain::Result &overwrite) {
            if (overwrite.status != SessionKeychain::Status::success) {
                HubFileLog::append(QStringLiteral("[Keychain] overwrite failed too: ")
                                   + HubLog::redact(overwrite.error));
            }
        });
    });
}

std::optional<QString> SessionStore::notedAccount() const
{
    if (m_accountNotePath.isEmpty())
        return std::nullopt;
    qint64 size = 0;
    if (!platform::PrivateFiles::isPlainFile(m_accountNotePath, &size) || size <= 0 || size > accountNoteLimit)
        return std::nullopt;
    QFile file(m_accountNotePath);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QString email = QString::fromUtf8(file.readAll()).trimmed();
    if (email.isEmpty() || email.contains(QLatin1Char('\n')))
        return std::nullopt;
    return email;
}

void SessionStore::noteAccount(const std::optional<QString> &email)
{
    if (m_accountNotePath.isEmpty())
        return;
    if (!email) {
        QFile::remove(m_accountNotePath);
        return;
    }
    QFile file;
    const QString folder = QFileInfo(m_accountNotePath).absolutePath();
    if (!platform::PrivateFiles::makePrivateFolder(folder)
        || !platform::PrivateFiles::createNew(file, m_accountNotePath)
        || !file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner)
        || file.write(email->toUtf8()) < 0) {
        file.close();
        QFile::remove(m_accountNotePath);
        HubFileLog::append(QStringLiteral("[Keychain] the account note could not be written"));
    }
}
