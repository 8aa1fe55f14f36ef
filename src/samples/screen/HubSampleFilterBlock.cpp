#include "samples/screen/HubSampleFilterBlock.h"

#include <QBoxLayout>

#include "ui/HubChips.h"
#include "ui/HubWords.h"
#include "ui/KimbetTheme.h"

HubSampleFilterBlock::HubSampleFilterBlock(Fields fields, QWidget *parent)
    : QWidget(parent)
    , m_fields(std::move(fields))
{
    setObjectName(QStringLiteral("filter-block"));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(16, 0, 16, 14);
    column->setSpacing(10);
    const QFont titleFont = KimbetTheme::trackedFace(QStringLiteral("JetBrainsMono-Regular"), 9,
                                                     KimbetTheme::FontDesign::Monospaced, 1.44);
    for (const auto &[title, chips] : rows()) {
        auto *row = new QHBoxLayout;
        row->setSpacing(8);
        auto *word = new HubWord(title, titleFont, KimbetTheme::textMid(), false, this);
        word->setFixedWidth(56);
        row->addWidget(word, 0, Qt::AlignVCenter);
        for (const Chip &chip : chips) {
            auto *view = new HubChip(chip.title, chip.isActive, this);
            view->setObjectName(QStringLiteral("chip:") + chip.id);
            // The chip as it reads at the tap (its active flag follows setFields).
            connect(view, &QAbstractButton::clicked, this, [this, view, chip] {
                Chip now = chip;
                now.isActive = view->isActive();
                tapped(now);
            });
            row->addWidget(view, 0, Qt::AlignVCenter);
            m_views.append(view);
        }
        row->addStretch(1);
        column->addLayout(row);
    }
    setMaximumWidth(272);
}

void HubSampleFilterBlock::setFields(Fields fields)
{
    m_fields = std::move(fields);
    qsizetype i = 0;
    for (const auto &[title, chips] : rows())
        for (const Chip &chip : chips) {
            if (i < m_views.size())
                m_views.at(i)->setActive(chip.isActive);
            ++i;
        }
}

QString HubSampleFilterBlock::structureKey() const
{
    QString key;
    for (const auto &[title, chips] : rows()) {
        key += title + QChar(0x1e);
        for (const Chip &chip : chips)
            key += chip.id + QChar(0x1f);
    }
    return key;
}

QList<HubSampleFilterBlock::Chip> HubSampleFilterBlock::bpmChips() const
{
    QList<Chip> chips{{QStringLiteral("ANY"), QStringLiteral("bpm-any"), !m_fields.bpm.has_value()}};
    for (const HubBpmBand &band : m_fields.bands)
        chips.append({band.label, QStringLiteral("bpm-") + band.label, m_fields.bpm && *m_fields.bpm == band.range});
    return chips;
}

QList<HubSampleFilterBlock::Chip> HubSampleFilterBlock::keyChips() const
{
    QList<Chip> chips{
        {QStringLiteral("ANY"), QStringLiteral("key-any"), m_fields.keyRoots.isEmpty() && !m_fields.keyMode}};
    for (const QString &key : m_fields.keys)
        chips.append({key, QStringLiteral("key-") + key, m_fields.keyRoots.contains(key)});
    return chips;
}

QList<HubSampleFilterBlock::Chip> HubSampleFilterBlock::modeChips() const
{
    QList<Chip> chips;
    for (const HubKeyMode mode : allHubKeyModes())
        chips.append({rawValue(mode).toUpper(), QStringLiteral("mode-") + rawValue(mode), m_fields.keyMode == mode});
    return chips;
}

QList<HubSampleFilterBlock::Chip> HubSampleFilterBlock::typeChips() const
{
    return {{QStringLiteral("LOOP"), QStringLiteral("type-loop"), m_fields.type == QStringLiteral("LOOP")},
            {QStringLiteral("ONE SHOT"), QStringLiteral("type-one"), m_fields.type == QStringLiteral("ONE SHOT")}};
}

QList<QList<HubSampleFilterBlock::Chip>> HubSampleFilterBlock::chunk(const QList<Chip> &chips, int by)
{
    QList<QList<Chip>> out;
    for (qsizetype i = 0; i < chips.size(); i += by)
        out.append(chips.mid(i, by));
    return out;
}

QList<std::pair<QString, QList<HubSampleFilterBlock::Chip>>> HubSampleFilterBlock::rows() const
{
    QList<std::pair<QString, QList<Chip>>> out;
    auto group = [&out](const QString &title, const QList<QList<Chip>> &chunks) {
        for (qsizetype i = 0; i < chunks.size(); ++i)
            out.append({i == 0 ? title : QString(), chunks.at(i)});
    };
    group(QStringLiteral("BPM"), chunk(bpmChips(), 2));
    group(QStringLiteral("KEY"), chunk(keyChips(), 4));
    group(QStringLiteral("MODE"), {modeChips()});
    group(QStringLiteral("TYPE"), {typeChips()});
    return out;
}

void HubSampleFilterBlock::tapped(const Chip &chip) const
{
    const QString &id = chip.id;
    if (id == QStringLiteral("bpm-any")) {
        if (m_fields.onBpm)
            m_fields.onBpm(std::nullopt);
        return;
    }
    if (id == QStringLiteral("key-any")) {
        if (m_fields.onKeyClear)
            m_fields.onKeyClear();
        return;
    }
    if (id.startsWith(QStringLiteral("bpm-"))) {
        std::optional<HubClosedRange> range;
        for (const HubBpmBand &band : m_fields.bands)
            if (QStringLiteral("bpm-") + band.label == id) {
                if (!chip.isActive)
                    range = band.range;
                break;
            }
        if (m_fields.onBpm)
            m_fields.onBpm(range);
        return;
    }
    if (id.startsWith(QStringLiteral("mode-"))) {
        const auto mode = hubKeyModeFromRawValue(id.mid(5));
        if (mode && m_fields.onKeyMode)
            m_fields.onKeyMode(*mode);
        return;
    }
    if (id.startsWith(QStringLiteral("key-"))) {
        if (m_fields.onKeyRoot)
            m_fields.onKeyRoot(id.mid(4));
        return;
    }
    if (m_fields.onType)
        m_fields.onType(chip.isActive ? std::nullopt : std::optional<QString>(chip.title));
}
