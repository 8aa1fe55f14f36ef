#include "samples/data/HubPackSamples.h"

#include <QPointer>

#include "core/APIClient.h"
#include "core/APIError.h"
#include "core/HubLog.h"
#include "core/SampleRow.h"

namespace {

const QString directorySource = QStringLiteral("directory");
const QString cacheSource = QStringLiteral("cache");
const QString liveSource = QStringLiteral("packSamples");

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

bool HubPackSamples::shareTexts(QList<SampleRow> &rows)
{
    // A first look without writing: texts not met before are kept as they
    // are, and the list is copied only when some text has a shared copy
    // already, so a list whose texts are all shared stays the caller's.
    bool copies = false;
    const auto note = [&](const QString &text) {
        if (text.isEmpty())
            return;
        const auto found = m_sharedTexts.constFind(text);
        if (found == m_sharedTexts.cend())
            m_sharedTexts.insert(text);
        else if (!found->isSharedWith(text))
            copies = true;
    };
    // A row's own texts and addresses are kept at their length: a text made
    // by joining or formatting may hold spare room (an encoded address
    // holds room for twice its length), and a store keeps every row for long.
    const auto roomy = [](const auto &text) { return text.capacity() > text.size(); };
    for (const SampleRow &row : std::as_const(rows)) {
        if (roomy(row.id) || roomy(row.title) || roomy(row.origin.path) || roomy(row.previewURL.encoded())
            || roomy(row.peaksURL.encoded()))
            copies = true;
        note(row.packID);
        note(row.category);
        note(row.key.value_or(QString()));
        note(row.format.value_or(QString()));
        note(row.publishedLength.value_or(QString()));
        if (row.tags.isEmpty())
            continue;
        const auto found = m_sharedTagLists.constFind(row.tags);
        if (found == m_sharedTagLists.cend()) {
            // A new list is kept with its tags' shared copies.
            QStringList kept = row.tags;
            for (qsizetype t = 0; t < kept.size(); ++t) {
                const QString &tag = std::as_const(kept).at(t);
                if (tag.isEmpty())
                    continue;
                const auto text = m_sharedTexts.constFind(tag);
                if (text == m_sharedTexts.cend())
                    m_sharedTexts.insert(tag);
                else if (!text->isSharedWith(tag))
                    kept[t] = *text;
            }
            if (!kept.isSharedWith(row.tags))
                copies = true;
            m_sharedTagLists.insert(kept);
        } else if (!found->isSharedWith(row.tags)) {
            copies = true;
        }
    }
    if (copies) {
        const auto share = [this](QString &text) {
            if (text.isEmpty())
                return;
            const auto found = m_sharedTexts.constFind(text);
            if (found != m_sharedTexts.cend() && !found->isSharedWith(text))
                text = *found;
        };
        const auto shareOptional = [&share](OptionalText &text) {
            if (!text)
                return;
            QString kept = *text;
            share(kept);
            text = kept;
        };
        for (SampleRow &row : rows) {
            // The store's own copy of each row text, at its length: the
            // list it came in is let go of with the texts the store now
            // shares, and none of its storage is then held by a row here.
            for (QString *own : {&row.id, &row.title, &row.origin.path})
                own->squeeze();
            row.previewURL.squeeze();
            row.peaksURL.squeeze();
            share(row.packID);
            share(row.category);
            shareOptional(row.key);
            shareOptional(row.format);
            shareOptional(row.publishedLength);
            if (row.tags.isEmpty())
                continue;
            const auto found = m_sharedTagLists.constFind(row.tags);
            if (found != m_sharedTagLists.cend() && !found->isSharedWith(row.tags))
                row.tags = *found;
        }
    }
    return copies;
}

void HubPackSamples::forgetUnusedTexts()
{
    for (auto it = m_sharedTexts.begin(); it != m_sharedTexts.end();)
        it = it->isDetached() ? m_sharedTexts.erase(it) : std::next(it);
    for (auto it = m_sharedTagLists.begin(); it != m_sharedTagLists.end();)
        it = it->isDetached() ? m_sharedTagLists.erase(it) : std::next(it);
}

void HubPackSamples::setRows(const QString &key, const QList<SampleRow> &rows, const QString &source)
{
    QList<SampleRow> stored = rows;
    shareTexts(stored);
    // One entry written always notifies: observers redraw once per source.
    m_rowsByPack.insert(key, stored);
    stored = {};
    forgetUnusedTexts();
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
