#pragma once

#include <exception>
#include <memory>
#include <optional>

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QObject>
#include <QSet>
#include <QString>

#include <qcoro/qcorotask.h>

#include "core/SampleRow.h"
#include "samples/data/HubLoadState.h"
#include "core/SamplePackIndex.h"

class APIClient;

// Where a pack's sample lists come from: the list last cached on disk and
// the live paged list of the backend. The backend client provides both; the
// store only needs these two calls.
class HubPackSamplesSource
{
public:
    // A failed live request, with the sentence the user reads.
    class Failure : public std::exception
    {
    public:
        explicit Failure(QString description)
            : m_description(std::move(description))
            , m_what(m_description.toUtf8())
        {
        }
        const QString &description() const { return m_description; }
        const char *what() const noexcept override { return m_what.constData(); }

    private:
        QString m_description;
        QByteArray m_what;
    };

    virtual ~HubPackSamplesSource() = default;
    // The pack's list as last cached on disk; none when missing or unreadable.
    virtual std::optional<QList<SampleRow>> getCachedPackSamples(const QString &product) = 0;
    // The live list, every page; throws on failure (Failure or any std::exception).
    virtual QCoro::Task<QList<SampleRow>> getPackSamples(const QString &product) = 0;

    // The backend client as a source, held weakly. A client deleted while a
    // list is under way cancels that request, which then fails (the pack
    // reads as unavailable); a source whose client is gone fails at once.
    static std::shared_ptr<HubPackSamplesSource> from(APIClient &client);
};

// The sample rows of each pack for the samples screen, from up to three
// sources in a fixed order, each replacing the last: the rows embedded in the
// directory entry ("directory"), the cached list ("cache") and the live list
// ("packSamples"). Keyed by the lower-cased pack id; main thread only.
class HubPackSamples final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(HubPackSamples)

public:
    using State = HubLoadState;

    explicit HubPackSamples(QObject *parent = nullptr);
    static HubPackSamples &shared();

    const QHash<QString, State> &statesByPack() const { return m_statesByPack; }
    const QHash<QString, QList<SampleRow>> &rowsByPack() const { return m_rowsByPack; }
    const QHash<QString, QString> &sourceByPack() const { return m_sourceByPack; }

    State state(const QString &packID) const;
    QList<SampleRow> rows(const QString &packID) const;
    // The rows that are files in the pack's zip; store renders are left out.
    QList<SampleRow> deliverableRows(const QString &packID) const;
    int packFileCount(const QString &packID) const;

    // Shows the pack's embedded rows when nothing is shown yet.
    void seed(const SamplePackIndex &pack);
    // Loads the cached and the live list unless loaded (without `force`) or under way.
    void ensureLoaded(const QString &packID, std::shared_ptr<HubPackSamplesSource> source, bool force = false);
    void ensureLoaded(const QString &packID, APIClient &client, bool force = false);
    void apply(const QList<SampleRow> &rows, const QString &packID, const QString &source);
    void markUnavailable(const QString &packID, const QString &reason);

    bool isLoading(const QString &packID) const { return m_inFlight.contains(packID.toLower()); }

signals:
    void statesByPackChanged();
    void rowsByPackChanged();
    void sourceByPackChanged();
    // A load task ended (the live list applied or the failure marked).
    void loadFinished(const QString &packKey);

private:
    QCoro::Task<> load(QString key, std::shared_ptr<HubPackSamplesSource> source);
    void setState(const QString &key, const State &state);
    void setRows(const QString &key, const QList<SampleRow> &rows, const QString &source);
    // Makes the texts that many rows repeat (pack, category, key, format,
    // length word, tags) share one stored copy each; a list copied for it
    // (or for spare room in a row's own texts or addresses) gets its own
    // copy of each row's id, title, path and addresses at their length, so
    // none of the given list's storage stays held. True when `rows` had to
    // be copied.
    bool shareTexts(QList<SampleRow> &rows);
    // Lets go of shared texts that no stored row uses any more.
    void forgetUnusedTexts();

    QHash<QString, State> m_statesByPack;
    QHash<QString, QList<SampleRow>> m_rowsByPack;
    QHash<QString, QString> m_sourceByPack;
    QSet<QString> m_inFlight;
    QSet<QString> m_sharedTexts;
    QSet<QStringList> m_sharedTagLists;
};
