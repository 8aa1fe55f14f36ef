#include "samples/data/HubPackSamples.h"

#include <QPointer>

#include "core/APIClient.h"
#include "core/APIError.h"
#include "core/HubLog.h"

namespace {

const QString directorySource = QStringLiteral("directory");
const QString cacheSource = QStringLiteral("cache");
const QString liveSource = QStringLiteral("packSamples");

bool isPackFile(const SampleRow &row)
{
    return row.origin.kind == SampleRow::Origin::Case::packFile;
}

class ClientSource final : public HubPackSamplesSource
{
public:
    explicit ClientSource(APIClient &client)
        : m_client(&client)
    {
    }

    std::optional<QList<SampleRow>> getCachedPackSamples(const QString &product) override
    {
        if (!m_client)
            return std::nullopt;
        return m_client->getCachedPackSamples(product);
    }

    QCoro::Task<QList<SampleRow>> getPackSamples(const QString &product) override
    {
        if (!m_client)
            throw Failure(APIError::invalidResponse().errorDescription());
        try {
            co_return co_await m_client->getPackSamples(product);
        } catch (const APIError &error) {
            // The sentence the user reads; reason words and bodies stay out of it.
            throw Failure(error.errorDescription());
        }
    }

private:
    QPointer<APIClient> m_client;
};

} // namespace

std::shared_ptr<HubPackSamplesSource> HubPackSamplesSource::from(APIClient &client)
{
    return std::make_shared<ClientSource>(client);
}

HubPackSamples::HubPackSamples(QObject *parent)
    : QObject(parent)
{
}

HubPackSamples &HubPackSamples::shared()
{
    static HubPackSamples *instance = new HubPackSamples;
    return *instance;
}

HubPackSamples::State HubPackSamples::state(const QString &packID) const
{
    return m_statesByPack.value(packID.toLower(), State::loading());
}

QList<SampleRow> HubPackSamples::rows(const QString &packID) const
{
    return m_rowsByPack.value(packID.toLower());
}

QList<SampleRow> HubPackSamples::deliverableRows(const QString &packID) const
{
    QList<SampleRow> out;
    for (const SampleRow &row : m_rowsByPack.value(packID.toLower())) {
        if (isPackFile(row))
            out.append(row);
    }
    return out;
}

int HubPackSamples::packFileCount(const QString &packID) const
{
    return int(deliverableRows(packID).size());
}

void HubPackSamples::setState(const QString &key, const State &state)
{
    const auto it = m_statesByPack.constFind(key);
    if (it != m_statesByPack.constEnd() && *it == state)
        return;
    m_statesByPack.insert(key, state);
    emit statesByPackChanged();
}

void HubPackSamples::setRows(const QString &key, const QList<SampleRow> &rows, const QString &source)
{
    // One entry written always notifies: observers redraw once per source.
    m_rowsByPack.insert(key, rows);
    emit rowsByPackChanged();
    m_sourceByPack.insert(key, source);
    emit sourceByPackChanged();
}

void HubPackSamples::seed(const SamplePackIndex &pack)
{
    const QString key = pack.id.toLower();
    if (m_rowsByPack.contains(key) || pack.rows.isEmpty())
        return;
    setRows(key, pack.rows, directorySource);
    setState(key, State::loading());
}

void HubPackSamples::ensureLoaded(const QString &packID, std::shared_ptr<HubPackSamplesSource> source, bool force)
{
    const QString key = packID.toLower();
    if (m_inFlight.contains(key))
        return;
    if (!force && state(key) == State::loaded())
        return;
    m_inFlight.insert(key);
    if (!m_rowsByPack.contains(key))
        setState(key, State::loading());
    load(key, std::move(source));
}

void HubPackSamples::ensureLoaded(const QString &packID, APIClient &client, bool force)
{
    ensureLoaded(packID, HubPackSamplesSource::from(client), force);
}

QCoro::Task<> HubPackSamples::load(QString key, std::shared_ptr<HubPackSamplesSource> source)
{
    QPointer<HubPackSamples> self(this);

    if (!m_rowsByPack.contains(key) || m_sourceByPack.value(key) == directorySource) {
        const std::optional<QList<SampleRow>> cached = source->getCachedPackSamples(key);
        if (cached && !cached->isEmpty()) {
            setRows(key, *cached, cacheSource);
            HubFileLog::append(QStringLiteral("[PackSamples] ") + key + QStringLiteral(": ")
                               + QString::number(cached->size())
                               + QStringLiteral(" satir onbellekten, canli liste bekleniyor"));
        }
    }

    std::optional<QList<SampleRow>> live;
    QString failure;
    try {
        live = co_await source->getPackSamples(key);
    } catch (const HubPackSamplesSource::Failure &error) {
        failure = error.description();
    } catch (const std::exception &error) {
        failure = QString::fromUtf8(error.what());
    } catch (...) {
        failure = QStringLiteral("bilinmeyen hata");
    }
    if (!self)
        co_return;
    if (live)
        apply(*live, key, liveSource);
    else
        markUnavailable(key, failure);
    m_inFlight.remove(key);
    emit loadFinished(key);
}

void HubPackSamples::apply(const QList<SampleRow> &rows, const QString &packID, const QString &source)
{
    const QString key = packID.toLower();
    setRows(key, rows, source);
    setState(key, State::loaded());
    qsizetype files = 0;
    for (const SampleRow &row : rows) {
        if (isPackFile(row))
            ++files;
    }
    HubFileLog::append(QStringLiteral("[PackSamples] ") + key + QStringLiteral(": ") + QString::number(rows.size())
                       + QStringLiteral(" satir (") + source + QStringLiteral("), ") + QString::number(files)
                       + QStringLiteral(" tanesi arsiv dosyasi, ") + QString::number(rows.size() - files)
                       + QStringLiteral(" magaza render'i listelenmiyor"));
}

void HubPackSamples::markUnavailable(const QString &packID, const QString &reason)
{
    const QString key = packID.toLower();
    setState(key, State::unavailable(reason));
    HubFileLog::append(QStringLiteral("[PackSamples] ") + key + QStringLiteral(": liste okunamadi (")
                       + QString::number(m_rowsByPack.value(key).size()) + QStringLiteral(" satir elde): ")
                       + HubLog::redact(reason));
}
