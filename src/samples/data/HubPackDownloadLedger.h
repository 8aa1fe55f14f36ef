#pragma once

#include <QHash>
#include <QList>
#include <QObject>
#include <QString>

#include <optional>

#include "samples/data/HubLoadState.h"
#include "core/PackDownloadRecord.h"

// Per sample pack: when the signed-in account first and last downloaded it
// and how often. Filled from the backend's download history and by each
// local pack download; emptied at sign-out. Keyed by the lower-cased product id.
class HubPackDownloadLedger final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(HubPackDownloadLedger)

public:
    // loading, loaded, unavailable, or noAccount after sign-out.
    using State = HubLoadState;

    explicit HubPackDownloadLedger(QObject *parent = nullptr);
    static HubPackDownloadLedger &shared();

    const State &state() const { return m_state; }
    const QHash<QString, PackDownloadRecord> &rows() const { return m_rows; }
    bool hasAnswer() const { return m_hasAnswer; }

    // Replaces every row with the history's pack-level records.
    void apply(const QList<PackDownloadRecord> &records, const QString &source);
    // One local download of the pack's zip; the state stays as it is.
    void noteDownload(const QString &productID);
    // The last history request failed; the rows stay.
    void markUnavailable(const QString &reason);
    std::optional<PackDownloadRecord> record(const QString &productID) const;

    // Sign-out: no rows, no answer, state noAccount.
    void resetForSignOut();

    // Field writers; each notifies only when the value changes.
    void setState(const State &state);
    void setRows(const QHash<QString, PackDownloadRecord> &rows);
    void setHasAnswer(bool hasAnswer);

signals:
    void stateChanged();
    void rowsChanged();
    void hasAnswerChanged();

private:
    State m_state;
    QHash<QString, PackDownloadRecord> m_rows;
    bool m_hasAnswer = false;
};
