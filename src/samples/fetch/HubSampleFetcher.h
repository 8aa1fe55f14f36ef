#pragma once

#include <exception>
#include <memory>
#include <optional>

#include <QElapsedTimer>
#include <QFuture>
#include <QHash>
#include <QObject>
#include <QPointer>
#include <QPromise>
#include <QString>

#include <QCoro/QCoroTask>

#include "core/APIClient.h"

class HubPackContents;
class HubPackDirectory;
class HubRemotePackArchive;

// Single samples of the packs on demand: as a file in the sample library
// (drags and row actions) or as bytes for listening. A fetch tries its doors
// in order: the library file, a listened copy in the preview cache, the
// pack's downloaded zip, the pack's remote archive. Concurrent requests for
// one sample share one fetch (library fetches and listening reads apart);
// a caller that stops waiting never cancels the fetch. Each sample's phase
// (progress or failure message) is published per key, so one row repaints
// alone.
//
// Sample key: the pack id lower-cased, "/", the entry path as it stands.
// Main thread; zip work and writes run on workers.
class HubSampleFetcher final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(HubSampleFetcher)
    Q_PROPERTY(int fetchedOverWire READ fetchedOverWire NOTIFY fetchedOverWireChanged)
    Q_PROPERTY(int streamedForListening READ streamedForListening NOTIFY streamedForListeningChanged)

public:
    // A fetch failure's own description, as the log shows it.
    static QString describe(const std::exception_ptr &error);

    struct Phase
    {
        enum class Kind { fetching, failed };
        Kind kind = Kind::fetching;
        qint64 received = 0;
        qint64 expected = 0;
        QString message;

        static Phase fetching(qint64 received, qint64 expected) { return {Kind::fetching, received, expected, {}}; }
        static Phase failed(const QString &message) { return {Kind::failed, 0, 0, message}; }
        friend bool operator==(const Phase &, const Phase &) = default;
    };

    // `archive` is the remote archive reader (the network door); without it
    // the network door fails as without a client.
    explicit HubSampleFetcher(HubRemotePackArchive *archive, QObject *parent = nullptr);

    static QString sampleKey(const QString &pack, const QString &path) { return pack.toLower() + QLatin1Char('/') + path; }

    std::optional<Phase> phase(const QString &pack, const QString &file) const;
    void clearFailure(const QString &pack, const QString &file);
    const QHash<QString, Phase> &phases() const { return m_phases; }

    // The sample's file in the sample library, fetched first when missing.
    QCoro::Task<QString> file(QString pack, QString path);
    // The sample's bytes for listening; nothing is written into the library.
    QCoro::Task<QByteArray> audioForListening(QString pack, QString path);

    int fetchedOverWire() const { return m_fetchedOverWire; }
    int streamedForListening() const { return m_streamedForListening; }
    bool isFetching(const QString &key) const { return m_tasks.contains(key); }
    bool isListening(const QString &key) const { return m_listens.contains(key); }

    APIClient *client() const { return m_client; }
    void setClient(APIClient *client) { m_client = client; }
    // The stores consulted (the shared ones unless set).
    void setStores(HubPackContents *contents, HubPackDirectory *directory);

    // The user's message for a failed fetch.
    static QString message(const std::exception_ptr &error);

signals:
    // The phase of one sample key changed (set, changed or removed).
    void phaseChanged(const QString &key);
    void phasesChanged();
    void tasksChanged();
    void listensChanged();
    void fetchedOverWireChanged();
    void streamedForListeningChanged();

public:
    // Internal: the detached fetch and listening read (HubSampleFetcher.cpp).
    QCoro::Task<QString> fetch(QString pack, QString path, QString key, qint64 pressed);
    QCoro::Task<QByteArray> readForListening(QString pack, QString path);
    void finishFetch(const QString &lp, const QString &path, const QString &key, qint64 pressed, const QString &url,
                     const std::exception_ptr &error, const std::shared_ptr<QPromise<QString>> &promise);
    void finishListen(const QString &key);

private:
    void startFetch(const QString &lp, const QString &path, const QString &key, qint64 pressed,
                    const std::shared_ptr<QPromise<QString>> &promise);
    void startListen(const QString &lp, const QString &path, const QString &key,
                     const std::shared_ptr<QPromise<QByteArray>> &promise);
    void setPhase(const QString &key, const std::optional<Phase> &phase);
    HubPackContents &contents() const;
    HubPackDirectory &directory() const;
    // The pack's download endpoint, or noEndpoint.
    QString endpointOf(const QString &pack) const;

    QPointer<HubRemotePackArchive> m_archive;
    QPointer<APIClient> m_client;
    HubPackContents *m_contents = nullptr;
    HubPackDirectory *m_directory = nullptr;
    QHash<QString, Phase> m_phases;
    int m_fetchedOverWire = 0;
    int m_streamedForListening = 0;
    QHash<QString, QFuture<QString>> m_tasks;
    QHash<QString, QFuture<QByteArray>> m_listens;
    QElapsedTimer m_time;
};
