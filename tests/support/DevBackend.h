#pragma once

#include <QByteArray>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <QUrl>

namespace hubtest {

// Runs the local dev backend ($HUB_DEV_BACKEND) for one test: started with
// "--port 0 --code 123456" (plus any extra arguments), ready once it printed
// its listening line (waited for at most 10 s), stopped in the destructor.
// It also writes its package public key ("--public-key-out") into a folder of
// its own, read back once it listens.
class DevBackend
{
public:
    static constexpr const char *signInCode = "123456";

    explicit DevBackend(const QStringList &extraArguments = {});
    ~DevBackend();

    DevBackend(const DevBackend &) = delete;
    DevBackend &operator=(const DevBackend &) = delete;

    // False when the program is missing or did not announce itself in time;
    // errorString() says why.
    bool isRunning() const { return m_baseUrl.isValid(); }
    QString errorString() const { return m_error; }

    // http://127.0.0.1:PORT
    QUrl baseUrl() const { return m_baseUrl; }
    QUrl url(const QString &pathAndQuery) const { return QUrl(m_baseUrl.toString() + pathAndQuery); }

    // Base64 of the 32-byte Ed25519 public key that verifies the ".sig" files
    // it serves beside its packages.
    QString packagePublicKey() const { return m_packagePublicKey; }

    // Everything it printed on stdout so far.
    QByteArray output();

private:
    QTemporaryDir m_keyFolder;
    QProcess m_process;
    QUrl m_baseUrl;
    QString m_error;
    QString m_packagePublicKey;
    QByteArray m_output;
};

} // namespace hubtest
