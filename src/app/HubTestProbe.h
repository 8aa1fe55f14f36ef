#pragma once

#include <QObject>
#include <QString>

class QFileSystemWatcher;
class QTimer;

// For driving the application from outside under a real X server: when
// HUB_TEST_PROBE_DIR names a folder, the probe looks there for a file
// "request" holding a step name (when the folder changes, and every few
// seconds in case a change went unseen); it answers by writing "geometry.json"
// (every visible widget with an object name: its global rectangle, and the
// visible rows of item views), a picture of the screen as "shots/<step>.png",
// and then "answered" holding the step name. Without the variable nothing
// runs.
class HubTestProbe final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(HubTestProbe)

public:
    // Starts the probe when the environment asks for it.
    static void startIfAsked(QObject *parent);

    // The dump of the widgets now, as written to geometry.json.
    static QByteArray geometry();

private:
    HubTestProbe(const QString &folder, QObject *parent);
    void look();

    QString m_folder;
    QTimer *m_timer;
    QFileSystemWatcher *m_watcher;
};
