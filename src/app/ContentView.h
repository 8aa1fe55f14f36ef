#pragma once

#include <QMainWindow>
#include <QPointer>
#include <QUrl>
#include <QWidget>

#include "ui/HubDockSource.h"

class Clock;
class HubShellView;
class HubViewModel;
class KimbetIntroLanding;
class KimbetIntroView;
class LoginView;

// The main window's content: the sign-in screens while nobody is signed in,
// the signed-in shell otherwise, and over them the launch intro (once per
// process) and then the self-update overlay's slot.
class KimbetUpdateOverlay;

class ContentView final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(ContentView)

public:
    enum class IntroState { undecided, playing, done };

    // `time` drives the intro; it must outlive the view.
    ContentView(HubViewModel *viewModel, Clock &time, QWidget *parent = nullptr);

    IntroState introState() const { return m_introState; }
    KimbetIntroLanding *landing() const { return m_landing; }
    LoginView *loginView() const;
    HubShellView *shellView() const;
    QWidget *content() const { return m_content; }
    // The self-update overlay goes here once the intro is over.
    QWidget *updateOverlayLayer() const { return m_updateLayer; }

    // The download side's readings for every shell this view builds.
    void setDockSource(HubDockSource *source);

    // Every link the window receives. Returns whether it was ours.
    bool handleIncomingURL(const QUrl &url);
    void handleGoogleReturn(const QUrl &url);

signals:
    // A link of our scheme arrived: the window should come forward.
    void bringForwardRequested();

protected:
    void showEvent(QShowEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    void decideIntro();
    void rebuildContent();
    // While the update overlay is up, nothing under it takes input: not the
    // pointer (the overlay stops it) and not the keyboard either.
    void syncContentInput();

    QPointer<HubViewModel> m_viewModel;
    Clock &m_time;
    IntroState m_introState = IntroState::undecided;
    KimbetIntroLanding *m_landing;
    QPointer<QWidget> m_content;
    QPointer<KimbetIntroView> m_intro;
    QWidget *m_updateLayer;
    QPointer<KimbetUpdateOverlay> m_updateOverlay;
    bool m_updateCheckStarted = false;
    QPointer<HubDockSource> m_dockSource;
    bool m_signedIn = false;
};

// The main window: 980 × 680 at first, never below 820 × 620, on the
// title-bar ground colour.
class HubMainWindow final : public QMainWindow
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(HubMainWindow)

public:
    static constexpr int minWidth = 820;
    static constexpr int minHeight = 620;

    HubMainWindow(HubViewModel *viewModel, Clock &time, QWidget *parent = nullptr);
    ContentView *contentView() const { return m_content; }
    // Whether closing hides the window (a tray keeps the app) or quits.
    void setKeepsRunningWhenClosed(bool keeps) { m_keepsRunning = keeps; }
    void bringForward();

protected:
    void showEvent(QShowEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void closeEvent(QCloseEvent *event) override;

private:
    void applyMinSize();
    ContentView *m_content;
    bool m_keepsRunning = false;
    bool m_minSizeApplied = false;
};
