#pragma once

#include <functional>
#include <optional>
#include <vector>

#include <QByteArray>
#include <QString>

// The one keychain item the session lives in, seen by the session store.
// Calls are made on the main thread and never wait: each hands its result
// to `done` exactly once, at once or later from the event loop; only a call
// still held at a launch that quits before its first frame never answers.
class SessionKeychain
{
public:
    enum class Status {
        success,
        notFound, // no such item (read and remove only)
        failed,   // anything else: no secret store answered, access denied ...
    };

    struct Result
    {
        Status status = Status::failed;
        QByteArray data;  // the item's data after a successful read
        QString error;    // a description of a failure, for the log
    };

    using Done = std::function<void(const Result &)>;

    virtual ~SessionKeychain() = default;

    virtual void read(Done done) = 0;
    // Creates the item or replaces the data of the existing one.
    virtual void write(const QByteArray &data, Done done) = 0;
    virtual void remove(Done done) = 0;
};

// The desktop's Secret Service through QtKeychain. Never falls back to a
// file in clear: with no secret store every call fails and says why. A job
// has no time limit of its own (a locked keyring may wait for its password);
// whoever waits for a read decides how long to wait.
class SecretServiceKeychain final : public SessionKeychain
{
public:
    SecretServiceKeychain(const QString &service, const QString &account);

    void read(Done done) override;
    void write(const QByteArray &data, Done done) override;
    void remove(Done done) override;

private:
    QString m_service;
    QString m_account;
};

// An item held in memory, for tests: counts the calls and can be told to
// fail, or to hold reads until released (a slow keyring).
class MemoryKeychain final : public SessionKeychain
{
public:
    void read(Done done) override;
    void write(const QByteArray &data, Done done) override;
    void remove(Done done) override;

    // Answers every held read with the item as it is now.
    void releaseReads();
    int heldReads() const { return int(m_heldReads.size()); }

    std::optional<QByteArray> item;
    int reads = 0;
    int writes = 0;
    int removes = 0;
    bool failReads = false;
    bool failWrites = false;
    bool failRemoves = false;
    bool holdReads = false;

private:
    Result readNow();
    std::vector<Done> m_heldReads;
};
