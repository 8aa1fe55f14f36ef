#include "samples/lists/HubSampleFilePromise.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QKeyEvent>
#include <QList>
#include <QTimer>
#include <QUrl>

#include <QCoro/QCoroTask>

#include "samples/fetch/HubSampleFetcher.h"
#include "samples/lists/HubDragTypes.h"

namespace {

const QString uriList = QStringLiteral("text/uri-list");

// Escape ends a drag; while a drop target waits inside it, the key would
// otherwise only be seen once the wait is over.
class EscapeWatch final : public QObject
{
public:
    explicit EscapeWatch(HubSampleFilePromise *promise)
        : m_promise(promise)
    {
        QCoreApplication::instance()->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::KeyPress && static_cast<QKeyEvent *>(event)->key() == Qt::Key_Escape
            && m_promise)
            m_promise->endDrag();
        return false;
    }

private:
    QPointer<HubSampleFilePromise> m_promise;
};

} // namespace

struct HubSampleFilePromise::Outcome
{
    bool done = false;
    std::optional<QString> file;
    QList<QPointer<QEventLoop>> waiting;

    void finish(std::optional<QString> answer)
    {
        done = true;
        file = std::move(answer);
        for (const QPointer<QEventLoop> &loop : waiting)
            if (loop)
                loop->quit();
    }
};

namespace {

QCoro::Task<void> awaitFile(QPointer<HubSampleFetcher> fetcher, QString pack, QString path,
                            std::shared_ptr<HubSampleFilePromise::Outcome> outcome)
{
    std::optional<QString> answer;
    if (fetcher) {
        try {
            auto fetching = fetcher->file(pack, path);
            answer = co_await std::move(fetching);
        } catch (...) {
            // The fetcher keeps the failure as the entry's phase, which the
            // row shows; the drop target just gets no address.
        }
    }
    outcome->finish(std::move(answer));
}

} // namespace

HubSampleFilePromise::HubSampleFilePromise(HubSampleFetcher *fetcher, const QString &pack, const QString &path,
                                           const QString &fileName)
    : m_fetcher(fetcher)
    , m_pack(pack)
    , m_path(path)
    , m_fileName(fileName)
    , m_declaredType(HubDragTypes::identifier(fileName))
{
}

HubSampleFilePromise::~HubSampleFilePromise()
{
    // A wait cannot be under way here (it runs inside one of our calls), but
    // the awaiting task may still be: it holds the outcome, not us.
}

void HubSampleFilePromise::endDrag()
{
    m_ended = true;
    if (m_outcome)
        for (const QPointer<QEventLoop> &loop : m_outcome->waiting)
            if (loop)
                loop->quit();
}

QStringList HubSampleFilePromise::formats() const
{
    if (m_declaredType == HubDragTypes::fallback)
        return {uriList};
    return {uriList, m_declaredType};
}

bool HubSampleFilePromise::hasFormat(const QString &mimeType) const
{
    return formats().contains(mimeType);
}

std::optional<QString> HubSampleFilePromise::waitForFile() const
{
    if (!m_outcome) {
        // One awaiting task per promise; the fetcher joins it to the fetch
        // already running for the entry.
        auto outcome = std::make_shared<Outcome>();
        m_outcome = outcome;
        QPointer<HubSampleFetcher> fetcher = m_fetcher;
        QString pack = m_pack;
        QString path = m_path;
        awaitFile(fetcher, pack, path, outcome);
    }
    const std::shared_ptr<Outcome> outcome = m_outcome;
    if (!outcome->done && !m_ended && m_timeoutMs > 0) {
        QEventLoop loop;
        QTimer limit;
        limit.setSingleShot(true);
        QObject::connect(&limit, &QTimer::timeout, &loop, &QEventLoop::quit);
        limit.start(m_timeoutMs);
        outcome->waiting.append(&loop);
        EscapeWatch escape(const_cast<HubSampleFilePromise *>(this));
        loop.exec();
        outcome->waiting.removeAll(QPointer<QEventLoop>(&loop));
    }
    return outcome->done ? outcome->file : std::nullopt;
}

QVariant HubSampleFilePromise::retrieveData(const QString &mimeType, QMetaType type) const
{
    if (!hasFormat(mimeType))
        return {};
    const std::optional<QString> file = waitForFile();
    if (!file)
        return {};
    if (mimeType != uriList) {
        // The declared type: the file's bytes, as the file drag gives them.
        return HubSampleFileData(*file).data(mimeType);
    }
    const QUrl url = QUrl::fromLocalFile(*file);
    if (type.id() == QMetaType::QByteArray || type.id() == QMetaType::QString)
        return url.toEncoded() + QByteArrayLiteral("\r\n");
    return QVariantList{QVariant(url)};
}
