#pragma once

#include <QHash>
#include <QList>
#include <QObject>
#include <QString>

#include <optional>

#include "samples/data/HubLoadState.h"
#include "core/SamplePackIndex.h"

// The sample pack directory as the backend last answered it. It fetches
// nothing itself: the account refresh and the samples screen hand it each
// answer or failure. Sign-out does not touch it (it is catalogue, not account).
class HubPackDirectory final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(HubPackDirectory)

public:
    using State = HubLoadState;

    explicit HubPackDirectory(QObject *parent = nullptr);
    static HubPackDirectory &shared();

    const State &state() const { return m_state; }
    const QList<SamplePackIndex> &packs() const { return m_packs; }
    // Lookup whatever the case of the id.
    std::optional<SamplePackIndex> pack(const QString &id) const;

    // Takes a directory answer; `source` ("live", "disk cache") is for the log.
    void apply(const QList<SamplePackIndex> &packs, const QString &source);
    // The last attempt failed; the packs already held stay.
    void markUnavailable(const QString &reason);

signals:
    void stateChanged();
    void packsChanged();

private:
    void setState(const State &state);

    State m_state;
    QList<SamplePackIndex> m_packs;
    QHash<QString, SamplePackIndex> m_byID; // lower-cased id; the first of equal ids wins
};
