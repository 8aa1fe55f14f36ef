#pragma once

#include <optional>

#include <QByteArray>
#include <QString>

// The one keychain item the session lives in, seen by the session store.
// Calls are synchronous and made on the main thread.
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

    virtual ~SessionKeychain() = default;

    virtual Result read() = 0;
    // Creates the item or replaces the data of the existing one.
    virtual Result write(const QByteArray &data) = 0;
    virtual Result remove() = 0;
};

// The desktop's Secret Service through QtKeychain. Never falls back to a
// file in clear: with no secret store every call fails and says why.
class SecretServiceKeychain final : public SessionKeychain
{
public:
    SecretServiceKeychain(const QString &service, const QString &account, int timeoutMs = 15000);

    Result read() override;
    Result write(const QByteArray &data) override;
    Result remove() override;

private:
    QString m_service;
    QString m_account;
    int m_timeoutMs;
};

// An item held in memory, for tests: counts the calls and can be told to fail.
class MemoryKeychain final : public SessionKeychain
{
public:
    Result read() override;
    Result write(const QByteArray &data) override;
    Result remove() override;

    std::optional<QByteArray> item;
    int reads = 0;
    int writes = 0;
    int removes = 0;
    bool failReads = false;
    bool failWrites = false;
    bool failRemoves = false;
};
