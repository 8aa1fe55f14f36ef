#pragma once

#include <functional>
#include <optional>

#include <QPointer>
#include <QWidget>

#include "state/HubScreenRegistry.h"
#include "state/HubViewModel.h"
#include "ui/HubBannerText.h"

class HubChromeBar;
class HubDockSource;
class HubDownloadDock;
class HubDockChassis;
class HubLoadingLibrary;
class HubSceneBackground;
class KimbetSlideFade;
class KimbetTween;
class QAbstractButton;
class QGraphicsOpacityEffect;
class QVBoxLayout;

// A section whose screen has not landed: its section chips over the kit's
// loading placeholder.
class HubPlaceholderScreen final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(HubPlaceholderScreen)

public:
    HubPlaceholderScreen(HubViewModel *viewModel, HubViewModel::SidebarSection section, QWidget *parent = nullptr);
    HubViewModel::SidebarSection section() const { return m_section; }

private:
    HubViewModel::SidebarSection m_section;
};

// Frames the selected section's screen and swaps it when the section
// changes. The screen gets the well width (shell width − 48) through
// HubPageWell::setHubWellWidth.
class HubScreenContainer final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(HubScreenContainer)

public:
    explicit HubScreenContainer(HubViewModel *viewModel, QWidget *parent = nullptr);
    QWidget *screen() const { return m_screen; }
    // The screen of the section left, while it fades out over the new one.
    QWidget *leavingScreen() const { return m_leaving; }
    double leavingOpacity() const;
    HubViewModel::SidebarSection shownSection() const { return m_shown; }
    static bool isStage(HubViewModel::SidebarSection section);
    void setWellWidth(double width);

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void show(HubViewModel::SidebarSection section);

    QPointer<HubViewModel> m_viewModel;
    QPointer<QWidget> m_screen;
    QPointer<QWidget> m_leaving;
    class KimbetTween *m_leavingOpacity = nullptr;
    HubViewModel::SidebarSection m_shown;
    double m_wellWidth = 0;
};

// The one banner under the top bar: "// MESSAGE" and, with a retry action,
// "RETRY →".
class HubGlobalBanner final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(HubGlobalBanner)

public:
    enum class Tone { warn, muted };
    HubGlobalBanner(const QString &message, Tone tone, bool retry, QWidget *parent = nullptr);
    // A new text in place (the retry link comes and goes with `retry`).
    void setMessage(const QString &message, Tone tone, bool retry);
    QString shownText() const;
    // The text as drawn at the banner's width: at most two lines, the last
    // cut with an ellipsis (the whole text is then its tooltip).
    QStringList shownLines() const;
    Tone tone() const { return m_tone; }
    QWidget *retryLink() const { return m_retry; }
    // COPY, beside a message that offers commands: puts them on the
    // clipboard whole, in their own case, one a line (the drawn text may
    // cut them short).
    QAbstractButton *copyLink() const { return m_copy; }
    const QStringList &commands() const { return m_commands; }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;

signals:
    void retryRequested();

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    double textRoom(int width) const;
    void copyCommands();
    std::optional<HubBannerText> m_message;
    Tone m_tone = Tone::warn;
    QWidget *m_retry = nullptr;
    QAbstractButton *m_copy = nullptr;
    QStringList m_commands;
};

// Writes "window width: " and "content width: " once for each new whole
// width.
class ShellLayoutDebugReporter final
{
public:
    void report(double windowWidth, double contentWidth);
    int lastWindowWidth() const { return m_lastWindowWidth; }

private:
    int m_lastWindowWidth = 0;
    int m_lastContentWidth = 0;
};

// The signed-in window: top bar, banner, section screen, dock, and the
// loading placeholder until the library is ready.
class SamplePreviewPlayer;

class HubShellView final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(HubShellView)

public:
    explicit HubShellView(HubViewModel *viewModel, QWidget *parent = nullptr);
    ~HubShellView() override;

    // The download side's readings; the shell keeps an empty one until this
    // is called. The source must outlive the shell or be cleared first.
    void setDockSource(HubDockSource *source);
    HubDockSource *dockSource() const { return m_dockSource; }

    HubChromeBar *chromeBar() const { return m_bar; }
    HubScreenContainer *screenContainer() const { return m_container; }
    HubGlobalBanner *banner() const { return m_banner; }
    HubDownloadDock *dock() const { return m_dock; }
    // The areas that slide the banner in under the top bar and the dock up
    // from the bottom edge.
    KimbetSlideFade *bannerArea() const { return m_bannerSlot; }
    KimbetSlideFade *dockArea() const { return m_dockSlot; }
    // The dock area's strip while it carries the sample player, else null.
    HubDockChassis *playerDock() const { return m_playerDock; }
    // The dock carries the player: the samples page is shown and the player
    // has a current sample.
    bool dockCarriesPlayer() const;
    // The window's one sample preview player.
    SamplePreviewPlayer *previewPlayer() const { return m_player; }
    HubSceneBackground *sceneBackground() const { return m_scene; }
    // The loading placeholder is on screen (fading out included).
    bool showsLoading() const;
    // The placeholder's opacity (1 while it covers, down to 0 as it lifts).
    double loadingOpacity() const;
    bool isSettled() const { return m_settled; }
    // The self-update bar's slot, over the screen area's bottom-right corner.
    QWidget *updateBarSlot() const { return m_updateSlot; }
    // The scene picture's product for the current section, or none.
    std::optional<QString> sceneProductID() const;

    // A hook the library screens set: the product whose scene lies behind
    // LIBRARY (isStore false) or STORE (true).
    static void setSceneProductProvider(std::function<std::optional<QString>(HubViewModel &, bool isStore)> provider);

    // How the shell's own reading of the dock's visibility may be widened by
    // the sample player (the samples screen sets this).
    bool isDockVisible() const;

protected:
    void showEvent(QShowEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    // Changes of the shell's own are animated once it has settled.
    bool animates() const;
    void syncBanner();
    void syncDock();
    void syncLoading();
    void syncDownloadCount();
    void syncScene();
    void onSectionChanged();
    void retry();

    QPointer<HubViewModel> m_viewModel;
    SamplePreviewPlayer *m_player;
    HubDockSource *m_emptySource;
    QPointer<HubDockSource> m_dockSource;
    HubSceneBackground *m_scene;
    HubChromeBar *m_bar;
    KimbetSlideFade *m_bannerSlot;
    KimbetSlideFade *m_dockSlot;
    std::optional<QString> m_bannerOffline;
    QVBoxLayout *m_column;
    HubGlobalBanner *m_banner = nullptr;
    HubScreenContainer *m_container;
    QWidget *m_updateSlot;
    HubDownloadDock *m_dock = nullptr;
    HubDockChassis *m_playerDock = nullptr;
    QPointer<HubLoadingLibrary> m_loading; // also while it fades out
    bool m_loadingLeaving = false;
    QGraphicsOpacityEffect *m_loadingFade = nullptr;
    KimbetTween *m_loadingOpacity = nullptr;
    ShellLayoutDebugReporter m_reporter;
    bool m_settled = false;
    bool m_appeared = false;
};
