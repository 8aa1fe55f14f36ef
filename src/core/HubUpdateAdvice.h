#pragma once

#include <QHash>
#include <QList>
#include <QObject>
#include <QString>

#include <optional>

// The one shared record of installed products advised to be below their
// minimum supported version, and at which installed version that advice
// holds. Main thread only. Readers connect to belowFloorChanged to redraw.
class HubUpdateAdvice final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(HubUpdateAdvice)

public:
    using VersionMap = QHash<QString, QString>;

    struct Entry
    {
        QString id;
        QString installed;
    };

    Q_PROPERTY(VersionMap belowFloor READ belowFloor NOTIFY belowFloorChanged)

    // Made on first use and kept for the run.
    static HubUpdateAdvice *shared();

    explicit HubUpdateAdvice(QObject *parent = nullptr);

    // Lower-cased product id -> the installed version text advised as below
    // the product's floor.
    const VersionMap &belowFloor() const { return m_belowFloor; }

    // Replaces the advice with the given pairs (ids lower-cased, the first of
    // a repeated id winning); notifies only when the map changes. The
    // application's own advised version is accepted and not kept.
    void apply(const QList<Entry> &products, const std::optional<QString> &hubInstalled = std::nullopt);
    void clear();

signals:
    void belowFloorChanged();

private:
    void setBelowFloor(const VersionMap &map);

    VersionMap m_belowFloor;
};
