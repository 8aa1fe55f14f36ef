#include "samples/data/HubFavourites.h"

#include <algorithm>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QSaveFile>

#include "core/HubLog.h"
#include "platform/Paths.h"

namespace {

// ISO 8601 internet date and time to the whole second.
std::optional<QDateTime> parseDate(const QJsonValue &value)
{
    static const QRegularExpression form(
        QStringLiteral("^\\d{4}-\\d{2}-\\d{2}T\\d{2}:\\d{2}:\\d{2}(Z|[+-]\\d{2}:\\d{2})$"));
    if (!value.isString() || !form.match(value.toString()).hasMatch())
        return std::nullopt;
    const QDateTime date = QDateTime::fromString(value.toString(), Qt::ISODate);
    if (!date.isValid())
        return std::nullopt;
    return date.toUTC();
}

QString formatDate(const QDateTime &date)
{
    return date.toUTC().toString(QStringLiteral("yyyy-MM-dd'T'HH:mm:ss'Z'"));
}

// One favourite, or the reason it cannot be one.
std::optional<HubFavourite> decode(const QJsonValue &value, QString *reason)
{
    if (!value.isObject()) {
        *reason = QStringLiteral("kayit bir nesne degil");
        return std::nullopt;
    }
    const QJsonObject object = value.toObject();
    for (const char *key : {"id", "packID"}) {
        if (!object.value(QLatin1String(key)).isString()) {
            *reason = QStringLiteral("\"%1\" eksik ya da metin degil").arg(QLatin1String(key));
            return std::nullopt;
        }
    }
    const auto date = parseDate(object.value(QLatin1String("addedAt")));
    if (!date) {
        *reason = QStringLiteral("\"addedAt\" okunamadi");
        return std::nullopt;
    }
    return HubFavourite{object.value(QLatin1String("id")).toString(),
                        object.value(QLatin1String("packID")).toString(), *date};
}

} // namespace

HubFavourites::HubFavourites(QObject *parent)
    : QObject(parent)
{
    load();
}

HubFavourites &HubFavourites::shared()
{
    static HubFavourites *instance = new HubFavourites;
    return *instance;
}

QString HubFavourites::fileURL()
{
    QString base = platform::Paths::applicationSupport();
    if (base.isEmpty())
        base = platform::Paths::temporary();
    return base + QStringLiteral("/Kimbet Hub/favourites.json");
}

void HubFavourites::load()
{
    QFile file(fileURL());
    if (!file.open(QIODevice::ReadOnly)) {
        // A file that is there but cannot be read (permissions, a folder in
        // its place) is moved aside before the next save, never overwritten.
        if (QFileInfo::exists(fileURL())) {
            HubFileLog::append(QStringLiteral("[Favourites] liste okunamadi: ") + file.errorString());
            m_keepAside = true;
        }
        return;
    }
    const QByteArray bytes = file.readAll();
    file.close();

    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(bytes, &error);
    if (error.error != QJsonParseError::NoError || !document.isArray()) {
        const QString reason = error.error != QJsonParseError::NoError ? error.errorString()
                                                                       : QStringLiteral("bir dizi degil");
        HubFileLog::append(QStringLiteral("[Favourites] liste okunamadi: ") + reason);
        m_keepAside = true;
        return;
    }

    // Entry by entry: one damaged favourite must not cost the others.
    QList<HubFavourite> loaded;
    int dropped = 0;
    QString firstReason;
    for (const QJsonValue &value : document.array()) {
        QString reason;
        if (auto favourite = decode(value, &reason)) {
            loaded.append(*favourite);
        } else {
            if (dropped == 0)
                firstReason = reason;
            ++dropped;
        }
    }
    if (dropped > 0) {
        HubFileLog::append(QStringLiteral("[Favourites] liste okunamadi: ") + QString::number(dropped)
                           + QStringLiteral(" kayit atlandi (") + firstReason + QStringLiteral(")"));
        m_keepAside = true;
    }

    std::stable_sort(loaded.begin(), loaded.end(),
                     [](const HubFavourite &a, const HubFavourite &b) { return a.addedAt > b.addedAt; });
    m_entries = loaded;
    m_index.clear();
    for (const HubFavourite &favourite : std::as_const(m_entries))
        m_index.insert(favourite.id);
}

bool HubFavourites::toggle(const QString &id, const QString &pack)
{
    if (m_index.contains(id)) {
        m_entries.removeIf([&id](const HubFavourite &favourite) { return favourite.id == id; });
        m_index.remove(id);
        emit entriesChanged();
        emit indexChanged();
        save();
        HubFileLog::append(QStringLiteral("[Favourites] cikarildi: ") + pack + QStringLiteral(" / ") + id
                           + QStringLiteral(" (kalan ") + QString::number(m_entries.size()) + QStringLiteral(")"));
        return false;
    }

    // Whole seconds, as the file keeps them, so a reload gives the same value.
    QDateTime now = QDateTime::currentDateTimeUtc();
    now.setTime(QTime(now.time().hour(), now.time().minute(), now.time().second()));
    m_entries.prepend(HubFavourite{id, pack.toLower(), now});
    m_index.insert(id);
    emit entriesChanged();
    emit indexChanged();
    save();
    HubFileLog::append(QStringLiteral("[Favourites] eklendi: ") + pack + QStringLiteral(" / ") + id
                       + QStringLiteral(" (toplam ") + QString::number(m_entries.size()) + QStringLiteral(")"));
    return true;
}

bool HubFavourites::keepUnreadableFileAside()
{
    const QString path = fileURL();
    if (!QFileInfo::exists(path)) {
        m_keepAside = false;
        return true;
    }
    QString aside = path + QStringLiteral(".unreadable");
    if (QFileInfo::exists(aside))
        aside = path + QStringLiteral(".unreadable-")
                + QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyyMMdd-HHmmss-zzz"));
    // A move, not a copy: it works for a file this process cannot read too.
    if (!QFile::rename(path, aside))
        return false;
    HubFileLog::append(QStringLiteral("[Favourites] okunamayan liste saklandi: ") + aside);
    m_keepAside = false;
    return true;
}

void HubFavourites::save()
{
    // Never overwrite favourites this run could not read before they are kept aside.
    if (m_keepAside && !keepUnreadableFileAside()) {
        HubFileLog::append(QStringLiteral("[Favourites] liste yazilamadi: okunamayan liste bir kenara konamadi"));
        return;
    }

    const QString path = fileURL();
    const QString folder = QFileInfo(path).absolutePath();
    if (!QDir().mkpath(folder)) {
        HubFileLog::append(QStringLiteral("[Favourites] liste yazilamadi: klasor olusturulamadi: ") + folder);
        return;
    }
    QJsonArray array;
    for (const HubFavourite &favourite : std::as_const(m_entries)) {
        // QJsonObject keeps its keys sorted: addedAt, id, packID.
        array.append(QJsonObject{{QStringLiteral("addedAt"), formatDate(favourite.addedAt)},
                                 {QStringLiteral("id"), favourite.id},
                                 {QStringLiteral("packID"), favourite.packID}});
    }
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        HubFileLog::append(QStringLiteral("[Favourites] liste yazilamadi: ") + file.errorString());
        return;
    }
    const QByteArray bytes = QJsonDocument(array).toJson(QJsonDocument::Indented);
    if (file.write(bytes) != bytes.size() || !file.commit())
        HubFileLog::append(QStringLiteral("[Favourites] liste yazilamadi: ") + file.errorString());
}
