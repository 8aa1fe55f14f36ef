#pragma once

#include <functional>
#include <memory>
#include <optional>

#include <QElapsedTimer>
#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>

#include <QCoro/QCoroTask>

#include "core/BrellEngineRelease.h"

class HubNetwork;
class QTemporaryDir;
struct HttpRequest;

namespace platform {
class RunningApplications;
struct RunningApplication;
} // namespace platform

// A message the install pass leaves for the user.
struct BrellNotice
{
    enum class Kind { engineDownload, closeHost };

    Kind kind = Kind::engineDownload;
    QString payload; // the failure text, or the host's display name

    static BrellNotice engineDownload(const QString &text) { return {Kind::engineDownload, text}; }
    static BrellNotice closeHost(const QString &name) { return {Kind::closeHost, name}; }

    QString message() const;
    bool operator==(const BrellNotice &) const = default;
};

// The user's home folder, as the device installer uses it.
class BrellEngineInstall final
{
public:
    BrellEngineInstall() = delete;
    static QString homeDirectory();
};

// The install pass of the device package: asks the backend where the package
// lies, downloads it with its signature, checks its digest and installs it
// into the shared Max packages folder. While Live or Max runs it touches no
// file: it waits for the host to quit and then starts the pass by itself.
//
// Lives on the main thread. The pass's file work (digest, unpacking,
// verification, the swap) runs on a worker thread and is awaited; its results
// are applied here. Every property notifies only when its value changes.
class BrellV1Coordinator final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(BrellV1Coordinator)
    Q_PROPERTY(bool isInstallingEngine READ isInstallingEngine NOTIFY isInstallingEngineChanged)
    Q_PROPERTY(double installFraction READ installFraction NOTIFY installFractionChanged)
    Q_PROPERTY(QString installStage READ installStage NOTIFY installStageChanged)
    Q_PROPERTY(QString lastFailure READ lastFailureText NOTIFY lastFailureChanged)
    Q_PROPERTY(QString waitingForHost READ waitingForHostText NOTIFY waitingForHostChanged)

public:
    // What the owner supplies. Every function runs on the main thread.
    struct Wiring
    {
        // Where the current engine package lies (the backend client's
        // resolveBrellEngine("mac")); throws the client's errors.
        std::function<QCoro::Task<BrellEngineRelease>()> resolveEngine;
        // The backend no longer accepts the signed-in account.
        std::function<void()> onHubUnauthorized;
        // Right after a package was installed.
        std::function<void()> packageChanged;
    };

    BrellV1Coordinator(Wiring wiring, HubNetwork &network, QObject *parent = nullptr);
    ~BrellV1Coordinator() override;

    // Runs one pass and returns when it ended; at once when a pass runs, and
    // as soon as the host wait is armed when Live or Max runs. Never throws.
    QCoro::Task<void> installEngine();

    const std::optional<BrellNotice> &notice() const { return m_notice; }
    bool isInstallingEngine() const { return m_isInstallingEngine; }
    double installFraction() const { return m_installFraction; }
    QString installStage() const { return m_installStage; }
    const std::optional<QString> &lastFailure() const { return m_lastFailure; }
    const std::optional<QString> &waitingForHost() const { return m_waitingForHost; }
    QString lastFailureText() const { return m_lastFailure.value_or(QString()); }
    QString waitingForHostText() const { return m_waitingForHost.value_or(QString()); }

    // The packages folder the pass installs into.
    static QString installRoot();

    static constexpr double downloadShare = 0.85;
    // The most a package download may bring: the release names no size, and
    // a package is a few megabytes, so an answer past this is not one and
    // must not fill the cache before its digest can be checked.
    static constexpr qint64 defaultMaximumPackageBytes = 512LL * 1024 * 1024;
    void setMaximumPackageBytes(qint64 bytes) { m_maximumPackageBytes = bytes; }

signals:
    void noticeChanged();
    void isInstallingEngineChanged();
    void installFractionChanged();
    void installStageChanged();
    void lastFailureChanged();
    void waitingForHostChanged();

private:
    struct Downloaded
    {
        QString archive;
        std::optional<QString> version;
        // The private folder holding the archive; removed when the last
        // holder lets it go.
        std::shared_ptr<QTemporaryDir> folder;
    };

    void waitForHost(const platform::RunningApplication &host);
    QCoro::Task<void> hostQuit();
    QCoro::Task<std::optional<Downloaded>> downloadFromWorker();
    void stage(const QString &word, double fraction);
    // One transfer to `destination`; the HTTP status, or throws the
    // transport's error.
    QCoro::Task<int> run(HttpRequest request, QString destination, std::function<void(qint64, qint64)> onBytes,
                         qint64 maximumBytes);
    void stopObservingHosts();

    void setNotice(const std::optional<BrellNotice> &notice);
    void setInstallingEngine(bool on);
    void setInstallFraction(double fraction);
    void setInstallStage(const QString &word);
    void setLastFailure(const std::optional<QString> &text);
    void setWaitingForHost(const std::optional<QString> &name);

    Wiring m_wiring;
    HubNetwork &m_network;
    std::optional<BrellNotice> m_notice;
    bool m_isInstallingEngine = false;
    double m_installFraction = 0;
    QString m_installStage;
    std::optional<QString> m_lastFailure;
    std::optional<QString> m_waitingForHost;
    qint64 m_maximumPackageBytes = defaultMaximumPackageBytes;
    // The did-terminate observer while a host wait is armed.
    QMetaObject::Connection m_hostObserver;
    QPointer<platform::RunningApplications> m_observed;
};
