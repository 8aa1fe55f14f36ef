#pragma once

#include <QDateTime>
#include <QList>
#include <QObject>
#include <QSet>
#include <QString>

// One favourite sample.
struct HubFavourite
{
    QString id;     // the sample's id
    QString packID; // lower-cased when the favourite is made
    QDateTime addedAt;

    friend bool operator==(const HubFavourite &, const HubFavourite &) = default;
};

// The samples the user marked as favourites, kept across launches in one
// JSON file of the application support folder. Belongs to the machine's
// user, not to an account.
class HubFavourites final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(HubFavourites)

public:
    // Loads the file once.
    explicit HubFavourites(QObject *parent = nullptr);
    static HubFavourites &shared();

    static QString fileURL();

    // Newest first.
    const QList<HubFavourite> &entries() const { return m_entries; }
    const QSet<QString> &index() const { return m_index; }

    // Makes the sample a favourite or stops it being one; true when it is one afterwards.
    bool toggle(const QString &id, const QString &pack);

signals:
    void entriesChanged();
    void indexChanged();

private:
    void load();
    void save();
    bool keepUnreadableFileAside();

    QList<HubFavourite> m_entries;
    QSet<QString> m_index;
    // The file on disk held favourites this run could not read: it is kept
    // aside before the first save replaces it, so nothing is lost.
    bool m_keepAside = false;
};
