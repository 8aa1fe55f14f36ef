#pragma once

#include <exception>
#include <functional>
#include <memory>
#include <optional>

#include <QByteArray>
#include <QObject>
#include <QString>

#include <QCoro/QCoroTask>

#include "core/DownloadProgress.h"
#include "core/HubVersionRecord.h"

class APIClient;
class CancellationToken;
class Clock;
class DownloadService;

namespace platform {
class Workspace;
}

// Where a running update stands.
struct HubUpdatePhase
{
    enum class Kind { idle, downloading, verifying, installing, opened, relaunching, failed };
    Kind kind = Kind::idle;
    // downloading: absent until the first report.
    std::optional<DownloadProgress> progress;
    // failed: the message shown.
    QString message;

    static HubUpdatePhase idle() { return {}; }
    static HubUpdatePhase downloading(std::optional<DownloadProgress> progress = std::nullopt)
    {
        return {Kind::downloading, std::move(progress), {}};
    }
    static HubUpdatePhase of(Kind kind) { return {kind, std::nullopt, {}}; }
    static HubUpdatePhase failed(QString message) { return {Kind::failed, std::nullopt, std::move(message)}; }
    bool operator==(const HubUpdatePhase &) const = default;
};

// The installer step failed: unpacking or moving folders.
class HubUpdateInstallError final : public std::exception
{
public:
    HubUpdateInstallError(int status, QString detail);
    int status() const { return m_status; }
    const QString &detail() const { return m_detail; }
    // The detail, or "The installer could not finish (code N)." without one.
    QString description() const;
    const char *what() const noexcept override { return m_utf8.constData(); }

private:
    int m_status;
    QString m_detail;
    QByteArray m_utf8;
};

// The application's own update: the launch check against the published
// version record, the visibility of the update bar and overlay, and the two
// ways of taking an update (the overlay's UPDATE NOW and the bar's DOWNLOAD
// both install the verified package into the user's application folder and
// relaunch; a failure on the bar's path leaves the overlay alone). Main thread only; properties notify only when they change.
class HubUpdateChecker final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(HubUpdateChecker)

public:
    static constexpr double remindInterval = 86400.0;

    HubUpdateChecker(APIClient *apiClient, DownloadService *downloadService, Clock *clock,
                     platform::Workspace *workspace, QObject *parent = nullptr);
    ~HubUpdateChecker() override;

    // Runs the launch check once per run; later calls return at once.
    QCoro::Task<> checkOnLaunch();

    const std::optional<HubVersionRecord> &update() const { return m_update; }
    const HubUpdatePhase &phase() const { return m_phase; }
    bool isBarVisible() const;
    bool isOverlayVisible() const;
    bool isMandatory() const;
    bool isDismissedForSession() const { return m_isDismissedForSession; }
    const std::optional<QString> &deliveryFailure() const { return m_deliveryFailure; }
    bool hasRunningAttempt() const { return bool(m_downloadToken); }

    // The overlay's UPDATE and REMIND ME LATER; the bar's DOWNLOAD / RETRY and
    // LATER / DISMISS.
    void updateNow();
    void remindMeLater();
    void downloadUpdate();
    void dismissForSession();

    // The folder the application is installed in: "<home>/.local/opt/Kimbet Hub".
    static QString installRoot();
    static QString installedBundlePath();
    static QString stagingPath();

    // Unpacks the package beside the installed application and swaps it in;
    // answers the folder the previous install was moved to (empty when there
    // was none). Throws HubUpdateInstallError; on failure the previous
    // install is back in place and staging is cleaned.
    static QCoro::Task<QString> install(QString packagePath);
    // Puts the previous install back (after a refused installed version), or
    // drops it (after a passing one); both clean staging.
    static void rollBack(const QString &previousPath);
    static void commit(const QString &previousPath);
    // Starts the detached relaunch helper: it waits until `pid` has exited,
    // 0.5 s more, then runs the installed executable. Never throws.
    static void relaunchAfterExit(const QString &bundlePath, qint64 pid);

    // Tests: the process the relaunch waits for and the way the app quits.
    void setRelaunchTarget(qint64 pid, std::function<void()> quit);
    // Tests of the views: shows a phase without running an attempt.
    void setPhaseForTesting(const HubUpdatePhase &phase) { setPhase(phase); }

signals:
    void updateChanged();
    void phaseChanged();
    void visibilityChanged();

private:
    QCoro::Task<> runCheck();
    void start(bool fromOverlay);
    QCoro::Task<> runAttempt(bool fromOverlay, QUrl address, HubVersionRecord record,
                             std::shared_ptr<CancellationToken> token);
    void setPhase(const HubUpdatePhase &phase);
    void setUpdate(const HubVersionRecord &record);
    bool remindWindowOpen() const;

    APIClient *m_apiClient;
    DownloadService *m_downloadService;
    Clock *m_clock;
    platform::Workspace *m_workspace;

    std::optional<HubVersionRecord> m_update;
    HubUpdatePhase m_phase;
    bool m_isDismissedForSession = false;
    bool m_hasChecked = false;
    std::shared_ptr<CancellationToken> m_downloadToken;
    std::optional<QString> m_deliveryFailure;
    bool m_isOverlayDismissed = false;

    qint64 m_relaunchPid;
    std::function<void()> m_quit;
};
