#pragma once

#include <memory>

#include <QFuture>
#include <QObject>
#include <QProcess>
#include <QString>

template<typename T>
class QPromise;
class QTimer;

namespace platform {

// What dpkg's own database says of a path: which installed package lists
// exactly this path among its files.
struct DpkgOwner
{
    // dpkg answered (a system without dpkg has no package of dpkg's either).
    // When false nothing is known: a package may well own the path.
    bool known = false;
    // The owning package's name (a checked Debian package name); empty when
    // no package owns the path.
    QString package;

    bool owned() const { return !package.isEmpty(); }
    bool operator==(const DpkgOwner &) const = default;
};

// Asked with "dpkg-query -S" (read-only, no privileges), the path's wildcard
// characters escaped, and only a line that names exactly this path counts.
// Known to have no owner when no dpkg-query is on PATH at all; unknown when
// one is there but cannot be started, fails, or does not answer in time.
// Blocks while the program runs: some tenths of a second on a full system,
// seconds on a cold disk.
DpkgOwner dpkgOwnerOf(const QString &path, int timeoutMs = 3000);

// The same question asked without blocking: dpkg-query runs beside the
// event loop, and the answer arrives through future(), which any number of
// callers may await. It always gets exactly one answer: "could not tell"
// when dpkg-query does not answer within the limit (it is then killed), or
// when the query goes away first.
class DpkgOwnerQuery final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(DpkgOwnerQuery)

public:
    DpkgOwnerQuery(const QString &path, int timeoutMs, QObject *parent = nullptr);
    ~DpkgOwnerQuery() override;

    const QString &path() const { return m_path; }
    QFuture<DpkgOwner> future() const;
    bool isFinished() const { return m_answered; }

private:
    void answer(const DpkgOwner &owner);
    void processFinished(int exitCode, QProcess::ExitStatus status);

    QString m_path;
    std::unique_ptr<QPromise<DpkgOwner>> m_promise;
    QProcess *m_process = nullptr;
    QTimer *m_limit = nullptr;
    bool m_answered = false;
};

} // namespace platform
