/*
 * Starts the dev backend program named by HUB_DEV_BACKEND on a free port with the fixed sign-in
 * code and a key output path, then reads its stdout line by line until the listening announcement
 * yields the base URL, and reads the public key file. Any failure leaves the URL invalid and
 * stores a reason in m_error; the destructor stops the process.
 */
#include "DevBackend.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

namespace hubtest {

DevBackend::DevBackend(const QStringList &extraArguments)
{
    const QString program = qEnvironmentVariable("HUB_DEV_BACKEND");
    if (program.isEmpty() || !QFileInfo(program).isExecutable()) {
        m_error = QStringLiteral("HUB_DEV_BACKEND does not name the dev backend program");
        return;
    }
    m_process.setProcessChannelMode(QProcess::SeparateChannels);
    m_process.setProgram(program);
    const QString keyFile = m_keyFolder.filePath(QStringLiteral("package-key.pub"));
    m_process.setArguments(QStringList{QStringLiteral("--port"), QStringLiteral("0"), QStringLiteral("--code"),
                                       QString::fromLatin1(signInCode), QStringLiteral("--public-key-out"), keyFile}
                           + extraArguments);
    m_process.start();
    if (!m_process.waitForStarted(5000)) {
        m_error = QStringLiteral("the dev backend did not start: ") + m_process.errorString();
        return;
    }

    static const QRegularExpression announced(
        QStringLiteral("^kimbet-dev-backend listening on (http://127\\.0\\.0\\.1:\\d+)\\s*$"));
    const QDeadlineTimer deadline(10000);
    while (!deadline.hasExpired()) {
        // With no full line buffered, wait up to the time left; if nothing arrived and the process
        // has exited, give up early, otherwise loop and recheck the deadline.
        if (!m_process.canReadLine() && !m_process.waitForReadyRead(int(deadline.remainingTime()))) {
            if (m_process.state() != QProcess::Running)
                break;
            continue;
        }
        while (m_process.canReadLine()) {
            const QByteArray line = m_process.readLine();
            // Every line is kept so the timeout error and output() include what came before the
            // announcement.
            m_output += line;
            const auto match = announced.match(QString::fromUtf8(line));
            if (match.hasMatch()) {
                m_baseUrl = QUrl(match.captured(1));
                QFile key(keyFile);
                // An unreadable key file still counts as started, leaving the key empty.
                if (key.open(QIODevice::ReadOnly))
                    m_packagePublicKey = QString::fromLatin1(key.readAll().trimmed());
                return;
            }
        }
    }
    m_error = QStringLiteral("the dev backend did not announce itself within 10 s: ")
        + QString::fromUtf8(m_output + m_process.readAllStandardError());
}

DevBackend::~DevBackend()
{
    // A constructor that failed before starting the process leaves nothing to stop.
    if (m_process.state() == QProcess::NotRunning)
        return;
    m_process.terminate();
    // Escalates to kill only when terminate gets no exit within 5 s.
    if (!m_process.waitForFinished(5000)) {
        m_process.kill();
        m_process.waitForFinished(2000);
    }
}

QByteArray DevBackend::output()
{
    // Appends stdout not yet read by the constructor's line loop.
    m_output += m_process.readAllStandardOutput();
    return m_output;
}

} // namespace hubtest
