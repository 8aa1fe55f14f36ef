#include "core/SessionKeychain.h"

#include <memory>

#include <QEventLoop>
#include <QTimer>

#include <qt6keychain/keychain.h>

namespace {

// QtKeychain works asynchronously; the store's contract is synchronous, so
// each job runs in a short nested event loop, bounded in time so that a
// Secret Service that never answers cannot hang the application.
SessionKeychain::Result runJob(QKeychain::Job *job, int timeoutMs)
{
    struct Outcome
    {
        bool finished = false;
        SessionKeychain::Result result;
    };
    auto outcome = std::make_shared<Outcome>();
    QEventLoop loop;
    QObject::connect(job, &QKeychain::Job::finished, &loop, [outcome, &loop](QKeychain::Job *done) {
        outcome->finished = true;
        switch (done->error()) {
        case QKeychain::NoError:
            outcome->result.status = SessionKeychain::Status::success;
            if (auto *reader = qobject_cast<QKeychain::ReadPasswordJob *>(done))
                outcome->result.data = reader->binaryData();
            break;
        case QKeychain::EntryNotFound:
            outcome->result.status = SessionKeychain::Status::notFound;
            break;
        default:
            outcome->result.status = SessionKeychain::Status::failed;
            outcome->result.error = done->errorString().isEmpty()
                ? QStringLiteral("keychain error %1").arg(int(done->error()))
                : done->errorString();
            break;
        }
        loop.quit();
    });
    // The job deletes itself when it ends, also when it ends after we gave up.
    job->setAutoDelete(true);
    job->start();
    if (!outcome->finished) {
        QTimer::singleShot(timeoutMs, &loop, &QEventLoop::quit);
        loop.exec(QEventLoop::ExcludeUserInputEvents);
    }
    if (!outcome->finished) {
        QObject::disconnect(job, nullptr, &loop, nullptr);
        SessionKeychain::Result late;
        late.error = QStringLiteral("the secret store did not answer within %1 ms").arg(timeoutMs);
        return late;
    }
    return outcome->result;
}

} // namespace

SecretServiceKeychain::SecretServiceKeychain(const QString &service, const QString &account, int timeoutMs)
    : m_service(service)
    , m_account(account)
    , m_timeoutMs(timeoutMs)
{
}

SessionKeychain::Result SecretServiceKeychain::read()
{
    auto *job = new QKeychain::ReadPasswordJob(m_service);
    job->setKey(m_account);
    job->setInsecureFallback(false);
    return runJob(job, m_timeoutMs);
}

SessionKeychain::Result SecretServiceKeychain::write(const QByteArray &data)
{
    auto *job = new QKeychain::WritePasswordJob(m_service);
    job->setKey(m_account);
    job->setInsecureFallback(false);
    job->setBinaryData(data);
    return runJob(job, m_timeoutMs);
}

SessionKeychain::Result SecretServiceKeychain::remove()
{
    auto *job = new QKeychain::DeletePasswordJob(m_service);
    job->setKey(m_account);
    job->setInsecureFallback(false);
    return runJob(job, m_timeoutMs);
}

SessionKeychain::Result MemoryKeychain::read()
{
    ++reads;
    if (failReads)
        return {Status::failed, {}, QStringLiteral("no secret store answered")};
    if (!item)
        return {Status::notFound, {}, {}};
    return {Status::success, *item, {}};
}

SessionKeychain::Result MemoryKeychain::write(const QByteArray &data)
{
    ++writes;
    if (failWrites)
        return {Status::failed, {}, QStringLiteral("no secret store answered")};
    item = data;
    return {Status::success, {}, {}};
}

SessionKeychain::Result MemoryKeychain::remove()
{
    ++removes;
    if (failRemoves)
        return {Status::failed, {}, QStringLiteral("the item could not be deleted")};
    if (!item)
        return {Status::notFound, {}, {}};
    item.reset();
    return {Status::success, {}, {}};
}
