#pragma once

#include <functional>
#include <optional>

#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QWidget>

#include "samples/query/HubClosedRange.h"
#include "samples/query/HubKeyName.h"
#include "samples/lists/SamplesScreenState.h"

class HubChip;

// The rail's block of filter chips: BPM, KEY, MODE and TYPE rows of toggle
// chips. It keeps nothing: the active flags follow the values it is given,
// and a tap only reports the wish through the callbacks.
class HubSampleFilterBlock final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(HubSampleFilterBlock)

public:
    struct Chip
    {
        QString title;
        QString id;
        bool isActive = false;
        friend bool operator==(const Chip &, const Chip &) = default;
    };

    struct Fields
    {
        QList<HubBpmBand> bands;
        QStringList keys;
        std::optional<HubClosedRange> bpm;
        QSet<QString> keyRoots;
        std::optional<HubKeyMode> keyMode;
        std::optional<QString> type;
        std::function<void(const std::optional<HubClosedRange> &)> onBpm;
        std::function<void(const QString &)> onKeyRoot;
        std::function<void(HubKeyMode)> onKeyMode;
        std::function<void()> onKeyClear;
        std::function<void(const std::optional<QString> &)> onType;
    };

    explicit HubSampleFilterBlock(Fields fields, QWidget *parent = nullptr);
    // New readings for the same rows of chips: the chips stay and take
    // their active flags.
    void setFields(Fields fields);
    // The rows' titles and chip ids: equal keys lay out the same chips.
    QString structureKey() const;

    QList<Chip> bpmChips() const;
    QList<Chip> keyChips() const;
    QList<Chip> modeChips() const;
    QList<Chip> typeChips() const;
    static QList<QList<Chip>> chunk(const QList<Chip> &chips, int by);
    // Every row of the block, top to bottom: its title ("" after a group's
    // first row) and its chips.
    QList<std::pair<QString, QList<Chip>>> rows() const;
    void tapped(const Chip &chip) const;
    // The chip views, in row order.
    const QList<HubChip *> &chipViews() const { return m_views; }

private:
    Fields m_fields;
    QList<HubChip *> m_views;
};
