#pragma once

#include <QByteArray>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QUrl>

namespace hubtest {

// Runs the local dev backend ($HUB_DEV_BACKEND) for one test: started with
// "--port 0 --code 123456" (plus any extra arguments), ready once it printed
// its listening line (waited for at most 10 s), stopped in the destructor.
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

    // Everything it printed on stdout so far.
    QByteArray output();

private:
    QProcess m_process;
    QUrl m_baseUrl;
    QString m_error;
    QByteArray m_output;
};

} // namespace hubtest
