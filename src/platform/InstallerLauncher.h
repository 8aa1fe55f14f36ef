#pragma once

#include <memory>
#include <optional>

#include <QObject>
#include <QString>
#include <QStringList>

class QProcess;

namespace platform {

// An installer application the desktop started for a downloaded installer.
// Its terminated flag is set when the process ends; a desktop's opener that
// ended with success has handed the file on to a program of its own, whose
// result is not known from the opener's end.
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
    // Ended, and the file went on to another program: whether that one
    // installed it is not known yet.
    bool wasHandedOn() const { return m_terminated && m_handedOn; }
    void markTerminated(bool handedOn = false)
    {
        m_terminated = true;
        m_handedOn = handedOn;
    }

private:
    qint64 m_pid;
    QString m_identifier;
    bool m_terminated = false;
    bool m_handedOn = false;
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
    // True when this launcher tells through openSettled() whether each open
    // really reached an application (the desktop's opener answers only after
    // it looked for a handler).
    virtual bool reportsOpenOutcome() const { return false; }

signals:
    // An installer application this launcher started has quit.
    void applicationTerminated(qint64 pid);
    // The outcome of opening `path`: opened, or not with the reason (for
    // example no application handles the file type).
    void openSettled(const QString &path, bool opened, const QString &detail);
};

// The desktop: the package goes to "xdg-open", which hands it to the
// package installer the desktop associates with its type (GNOME Software,
// Discover, …). The opener itself is handed back as the running installer:
// the install watch stays open while it runs. Most desktops' openers pass
// the file to a running program and exit 0 at once; such an exit is marked
// as handed on (RunningInstaller::wasHandedOn), the installer then being
// open elsewhere, so the watch goes on on its ladder rather than ending.
// The opener's exit tells the outcome: 0 opened, anything else (3: no
// application for the type, 4: the application failed) not; an opener still
// running after `settleDelayMs` is running the installer itself, which
// counts as opened.
class DesktopInstallerLauncher final : public InstallerLauncher
{
    Q_OBJECT

public:
    using InstallerLauncher::InstallerLauncher;
    ~DesktopInstallerLauncher() override;
    Opened open(const QString &path) override;
    bool reportsOpenOutcome() const override { return true; }
    // "xdg-open" unless changed (tests point it at a stand-in).
    QString opener = QStringLiteral("xdg-open");
    int settleDelayMs = 4000;

private:
    QList<QProcess *> m_openers;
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
    bool reportsOpenOutcome() const override { return true; }

private:
    QString m_program;
    QStringList m_arguments;
    QList<QProcess *> m_children;
};

} // namespace platform
