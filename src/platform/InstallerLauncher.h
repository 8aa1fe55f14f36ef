#pragma once

#include <memory>
#include <optional>

#include <QObject>
#include <QString>
#include <QStringList>

class QProcess;

namespace platform {

// An installer application the desktop started for a downloaded installer.
// Its terminated flag is set when the process ends.
class RunningInstaller
{
public:
    RunningInstaller(qint64 pid, QString identifier)
        : m_pid(pid)
        , m_identifier(std::move(identifier))
    {
    }
    qint64 pid() const { return m_pid; }
    // The program's name; empty when unknown.
    const QString &identifier() const { return m_identifier; }
    bool isTerminated() const { return m_terminated; }
    void markTerminated() { m_terminated = true; }

private:
    qint64 m_pid;
    QString m_identifier;
    bool m_terminated = false;
};

using RunningInstallerHandle = std::shared_ptr<RunningInstaller>;

// Hands a downloaded installer to the system. A downloaded file is never made
// executable nor run by this application: the desktop opens it with whatever
// application the user associated with its type.
class InstallerLauncher : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(InstallerLauncher)

public:
    struct Opened
    {
        // The system accepted the file.
        bool accepted = false;
        // The application that opened it, when the system hands one back.
        RunningInstallerHandle application;
        // Why the first way of opening failed (then a plain open was tried).
        std::optional<QString> firstAttemptError;
    };

    explicit InstallerLauncher(QObject *parent = nullptr)
        : QObject(parent)
    {
    }

    virtual Opened open(const QString &path) = 0;

signals:
    // An installer application this launcher started has quit.
    void applicationTerminated(qint64 pid);
};

// The desktop: "xdg-open" started detached (it hands back no application, so
// the install watch runs its ladder and is settled by reconcile when the user
// returns to the window); when it cannot start, QDesktopServices.
class DesktopInstallerLauncher final : public InstallerLauncher
{
    Q_OBJECT

public:
    using InstallerLauncher::InstallerLauncher;
    Opened open(const QString &path) override;
    // "xdg-open" unless changed (tests point it at a missing program).
    QString opener = QStringLiteral("xdg-open");
};

// Runs a given program with the installer's path as its last argument, as a
// child process: the child is the running installer and its exit the
// terminated notification.
class CommandInstallerLauncher final : public InstallerLauncher
{
    Q_OBJECT

public:
    CommandInstallerLauncher(QString program, QStringList arguments, QObject *parent = nullptr);
    ~CommandInstallerLauncher() override;
    Opened open(const QString &path) override;

private:
    QString m_program;
    QStringList m_arguments;
    QList<QProcess *> m_children;
};

} // namespace platform
