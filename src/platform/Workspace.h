#pragma once

#include <QList>
#include <QString>
#include <QUrl>

namespace platform {

// Hands addresses, files and folders to the desktop: web pages open in the
// user's browser, files in their associated application, folders in the file
// manager.
class Workspace
{
public:
    virtual ~Workspace() = default;
    // True when the desktop accepted the address.
    virtual bool openUrl(const QUrl &url) = 0;
    // Opens a file with its application, or a folder in the file manager.
    virtual bool openPath(const QString &path) { return openUrl(QUrl::fromLocalFile(path)); }
    // Shows the file manager with the file selected: the desktop's file
    // manager over D-Bus (org.freedesktop.FileManager1), else its folder.
    virtual bool revealPath(const QString &path) = 0;
    // Starts an installed application's program, detached, in its own folder.
    virtual bool runProgram(const QString &program) = 0;
};

// The desktop through QDesktopServices and the session bus.
class DesktopWorkspace final : public Workspace
{
public:
    bool openUrl(const QUrl &url) override;
    bool revealPath(const QString &path) override;
    bool runProgram(const QString &program) override;
};

// Records every address instead of opening it (tests).
class RecordingWorkspace final : public Workspace
{
public:
    bool openUrl(const QUrl &url) override
    {
        opened.append(url);
        return answer;
    }
    bool revealPath(const QString &path) override
    {
        revealed.append(path);
        return answer;
    }
    bool runProgram(const QString &program) override
    {
        ran.append(program);
        return answer;
    }
    QList<QUrl> opened;
    QList<QString> revealed;
    QList<QString> ran;
    bool answer = true;
};

} // namespace platform
