#pragma once

#include <memory>
#include <optional>

#include <QMimeData>
#include <QPointer>
#include <QString>

class HubSampleFetcher;

// A dragged sample that is not on this computer yet. It offers
// "text/uri-list" but fills it only when the drop target asks: the answer
// waits, in a local event loop, for the fetcher's one fetch of the entry
// (the row started it when the drag began, so no second transfer runs),
// then gives the library file's file:// address. A failed fetch, the
// time-out or the end of the drag give no address. Ending a wait never
// cancels the fetch: the file still lands in the library.
class HubSampleFilePromise final : public QMimeData
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(HubSampleFilePromise)

public:
    static constexpr int defaultTimeoutMs = 60000;

    HubSampleFilePromise(HubSampleFetcher *fetcher, const QString &pack, const QString &path,
                         const QString &fileName);
    ~HubSampleFilePromise() override;

    const QString &pack() const { return m_pack; }
    const QString &path() const { return m_path; }
    // The name the file is promised under and its declared MIME type.
    const QString &fileName() const { return m_fileName; }
    const QString &declaredType() const { return m_declaredType; }

    void setTimeout(int milliseconds) { m_timeoutMs = milliseconds; }
    // The drag is over: a wait under way ends without an address, and no
    // later ask waits.
    void endDrag();
    bool hasEnded() const { return m_ended; }

    // Internal: what the awaiting task hands back (HubSampleFilePromise.cpp).
    struct Outcome;

    QStringList formats() const override;
    bool hasFormat(const QString &mimeType) const override;

protected:
    QVariant retrieveData(const QString &mimeType, QMetaType type) const override;

private:
    // The library file once the fetch answered, else nothing.
    std::optional<QString> waitForFile() const;

    QPointer<HubSampleFetcher> m_fetcher;
    QString m_pack;
    QString m_path;
    QString m_fileName;
    QString m_declaredType;
    int m_timeoutMs = defaultTimeoutMs;
    bool m_ended = false;
    // Shared with the awaiting task, which may outlive the promise.
    mutable std::shared_ptr<Outcome> m_outcome;
};
