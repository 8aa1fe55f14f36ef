#pragma once

#include <QList>
#include <QUrl>

namespace platform {

// Hands addresses to the desktop: web pages open in the user's browser.
class Workspace
{
public:
    virtual ~Workspace() = default;
    // True when the desktop accepted the address.
    virtual bool openUrl(const QUrl &url) = 0;
};

// The desktop through QDesktopServices.
class DesktopWorkspace final : public Workspace
{
public:
    bool openUrl(const QUrl &url) override;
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

    QList<QUrl> opened;
    bool answer = true;
};

} // namespace platform
