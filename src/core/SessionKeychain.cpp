#include "core/SessionKeychain.h"

#include <qt6keychain/keychain.h>

#include "core/HubLaunchGate.h"

namespace {

// QtKeychain works asynchronously and runs its jobs one after another, so a
// write followed by a delete reaches the secret store in that order.
void runJob(QKeychain::Job *job, SessionKeychain::Done done)
{
    QObject::connect(job, &QKeychain::Job::finished, job, [done = std::move(done)](QKeychain::Job *finished) {
        SessionKeychain::Result result;
        switch (finished->error()) {
        case QKeychain::NoError:
            result.status = SessionKeychain::Status::success;
            if (auto *reader = qobject_cast<QKeychain::ReadPasswordJob *>(finished))
                result.data = reader->binaryData();
            break;
        case QKeychain::EntryNotFound:
            result.status = SessionKeychain::Status::notFound;
            break;
        default:
            result.status = SessionKeychain::Status::failed;
            result.error = finished->errorString().isEmpty()
                ? QStringLiteral("keychain error %1").arg(int(finished->error()))
                : finished->errorString();
            break;
        }
        if (done)
            done(result);
    });
    // The job deletes itself when it ends.
    job->setAutoDelete(true);
    // A job's start loads the Secret Service's libraries and readies its
    // connection on the main thread: a launch has it wait for its first
    // frame. A launch that quits first never starts it.
    HubLaunchGate::shared().whenOpen(job, [job] { job->start(); }, [job] { delete job; });
}

} // namespace

SecretServiceKeychain::SecretServiceKeychain(const QString &service, const QString &account)
    : m_service(service)
    , m_account(account)
{
}

void SecretServiceKeychain::read(Done done)
{
    auto *job = new QKeychain::ReadPasswordJob(m_service);
    job->setKey(m_account);
    job->setInsecureFallback(false);
    runJob(job, std::move(done));
}

void SecretServiceKeychain::write(const QByteArray &data, Done done)
{
    auto *job = new QKeychain::WritePasswordJob(m_service);
    job->setKey(m_account);
    job->setInsecureFallback(false);
    job->setBinaryData(data);
    runJob(job, std::move(done));
}

void SecretServiceKeychain::remove(Done done)
{
    auto *job = new QKeychain::DeletePasswordJob(m_service);
    job->setKey(m_account);
    job->setInsecureFallback(false);
    runJob(job, std::move(done));
}

SessionKeychain::Result MemoryKeychain::readNow()
{
    if (failReads)
        return {Status::failed, {}, QStringLiteral("no secret store answered")};
    if (!item)
        return {Status::notFound, {}, {}};
    return {Status::success, *item, {}};
}

void MemoryKeychain::read(Done done)
{
    ++reads;
    if (holdReads) {
        m_heldReads.push_back(std::move(done));
        return;
    }
    done(readNow());
}

void MemoryKeychain::releaseReads()
{
    std::vector<Done> held;
    held.swap(m_heldReads);
    for (const Done &done : held)
        done(readNow());
}

void MemoryKeychain::write(const QByteArray &data, Done done)
{
    ++writes;
    if (failWrites) {
        done({Status::failed, {}, QStringLiteral("no secret store answered")});
        return;
    }
    item = data;
    done({Status::success, {}, {}});
}

void MemoryKeychain::remove(Done done)
{
    ++removes;
    if (failRemoves) {
        done({Status::failed, {}, QStringLiteral("the item could not be deleted")});
        return;
    }
    if (!item) {
        done({Status::notFound, {}, {}});
        return;
    }
    item.reset();
    done({Status::success, {}, {}});
}
