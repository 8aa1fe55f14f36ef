#include "samples/data/HubPackDownloadLedger.h"

#include <algorithm>
#include <limits>

#include <QStringList>

#include "core/HubLog.h"

HubPackDownloadLedger::HubPackDownloadLedger(QObject *parent)
    : QObject(parent)
{
}

HubPackDownloadLedger &HubPackDownloadLedger::shared()
{
    static HubPackDownloadLedger *instance = new HubPackDownloadLedger;
    return *instance;
}

void HubPackDownloadLedger::setState(const State &state)
{
    if (m_state == state)
        return;
    m_state = state;
    emit stateChanged();
}

void HubPackDownloadLedger::setRows(const QHash<QString, PackDownloadRecord> &rows)
{
    if (m_rows == rows)
        return;
    m_rows = rows;
    emit rowsChanged();
}

void HubPackDownloadLedger::setHasAnswer(bool hasAnswer)
{
    if (m_hasAnswer == hasAnswer)
        return;
    m_hasAnswer = hasAnswer;
    emit hasAnswerChanged();
}

void HubPackDownloadLedger::apply(const QList<PackDownloadRecord> &records, const QString &source)
{
    QHash<QString, PackDownloadRecord> rows;
    for (const PackDownloadRecord &record : records) {
        // A record naming one sample is not about the whole pack.
        if (record.sampleID)
            continue;
        const QString key = record.product.toLower();
        if (!rows.contains(key))
            rows.insert(key, record);
    }
    setRows(rows);
    setHasAnswer(true);
    setState(State::loaded());

    QStringList keys = rows.keys();
    std::sort(keys.begin(), keys.end());
    HubFileLog::append(QStringLiteral("[PackLedger] ") + QString::number(rows.size()) + QStringLiteral(" satir (")
                       + source + QStringLiteral("): ") + keys.join(QStringLiteral(", ")));
}

void HubPackDownloadLedger::noteDownload(const QString &productID)
{
    const QString key = productID.toLower();
    const QDateTime now = QDateTime::currentDateTimeUtc();
    const auto current = m_rows.constFind(key);
    const bool known = current != m_rows.constEnd();

    PackDownloadRecord record;
    record.product = key;
    record.firstDownloadedAt = known && current->firstDownloadedAt ? current->firstDownloadedAt : now;
    record.lastDownloadedAt = now;
    // The count cannot grow past the largest 64-bit integer; it stays there.
    const qint64 count = known ? current->downloadCount : 0;
    record.downloadCount = count == std::numeric_limits<qint64>::max() ? count : count + 1;

    m_rows.insert(key, record);
    emit rowsChanged();
    setHasAnswer(true);
}

void HubPackDownloadLedger::markUnavailable(const QString &reason)
{
    setState(State::unavailable(reason));
    HubFileLog::append(QStringLiteral("[PackLedger] okunamadi (") + QString::number(m_rows.size())
                       + QStringLiteral(" satir elde): ") + HubLog::redact(reason));
}

std::optional<PackDownloadRecord> HubPackDownloadLedger::record(const QString &productID) const
{
    const auto it = m_rows.constFind(productID.toLower());
    if (it == m_rows.constEnd())
        return std::nullopt;
    return *it;
}

void HubPackDownloadLedger::resetForSignOut()
{
    setRows({});
    setHasAnswer(false);
    setState(State::noAccount());
}
