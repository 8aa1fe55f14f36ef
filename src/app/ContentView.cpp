#include "app/ContentView.h"

#include <QApplication>
#include <QCloseEvent>
#include <QPainter>

#include "state/HubViewModel.h"
#include "app/HubChrome.h"
#include "app/HubShellView.h"
#include "app/KimbetIntroView.h"
#include "app/LoginView.h"
#include "core/HubLog.h"
#include "platform/ReducedMotion.h"
#include "ui/KimbetTheme.h"
#include "update/HubUpdateChecker.h"
#include "update/views/KimbetUpdateViews.h"

ContentView::ContentView(HubViewModel *viewModel, Clock &time, QWidget *parent)
    : QWidget(parent)
    , m_viewModel(viewModel)
    , m_time(time)
    , m_landing(new KimbetIntroLanding(time, this))
    , m_updateLayer(new QWidget(this))
{
    setMinimumSize(HubMainWindow::minWidth, HubMainWindow::minHeight);
    KimbetIntroView::declareSpace(this);
    m_updateLayer->setAttribute(Qt::WA_TransparentForMouseEvents);
    m_updateLayer->hide();
    if (m_viewModel) {
        m_updateOverlay = KimbetUpdateOverlay::placeInto(m_updateLayer, m_viewModel->updateChecker());
        m_updateOverlay->setFocusPolicy(Qt::StrongFocus);
        connect(m_updateOverlay, &KimbetUpdateOverlay::shownChanged, this, &ContentView::syncContentInput);
    }
    // The launch's noted account shows its library as a session would until
    // the keychain answers.
    if (m_viewModel)
        for (auto signal : {&HubViewModel::sessionChanged, &HubViewModel::launchAccountChanged})
            connect(m_viewModel, signal, this, [this] {
                if (m_introState != IntroState::undecided && m_signedIn != m_viewModel->showsAccount())
                    rebuildContent();
            });
}

LoginView *ContentView::loginView() const
{
    return qobject_cast<LoginView *>(m_content.data());
}

HubShellView *ContentView::shellView() const
{
    return qobject_cast<HubShellView *>(m_content.data());
}

void ContentView::setDockSource(HubDockSource *source)
{
    m_dockSource = source;
    if (HubShellView *shell = shellView())
        shell->setDockSource(source);
}

void ContentView::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    if (m_introState == IntroState::undecided)
        decideIntro();
    // The launch's one update check, when the window is first shown.
    if (m_viewModel && !m_updateCheckStarted) {
        m_updateCheckStarted = true;
        m_viewModel->updateChecker()->checkOnLaunch();
    }
}

void ContentView::decideIntro()
{
    const bool signedOut = !m_viewModel || !m_viewModel->showsAccount();
    if (KimbetIntroGate::claim()) {
        m_introState = IntroState::playing;
        if (!m_landing->isRunning())
            m_landing->prime(signedOut ? KimbetIntroLanding::Destination::SignIn : KimbetIntroLanding::Destination::Shell,
                             platform::ReducedMotion::isOn() ? KimbetIntroMotion::Reduced : KimbetIntroMotion::Full);
        rebuildContent();
        m_intro = new KimbetIntroView(m_time, m_landing, this);
        m_intro->setGeometry(rect());
        connect(m_intro, &KimbetIntroView::finished, this, [this] {
            m_introState = IntroState::done;
            if (m_intro)
                m_intro->deleteLater();
            m_updateLayer->setGeometry(rect());
            m_updateLayer->show();
            m_updateLayer->raise();
            syncContentInput();
        });
        m_intro->show();
        m_intro->raise();
        return;
    }
    m_introState = IntroState::done;
    rebuildContent();
    m_updateLayer->setGeometry(rect());
    m_updateLayer->show();
    syncContentInput();
}

void ContentView::syncContentInput()
{
    if (!m_content)
        return;
    const bool blocked = m_updateLayer->isVisibleTo(this) && m_updateOverlay && m_updateOverlay->takesInput();
    // A disabled screen gets no keys and gives up its focus; the overlay's
    // opaque ground hides the look of it.
    m_content->setEnabled(!blocked);
    if (blocked) {
        QWidget *focus = QApplication::focusWidget();
        if (!focus || focus == m_content || m_content->isAncestorOf(focus))
            m_updateOverlay->setFocus(Qt::OtherFocusReason);
    }
}

void ContentView::rebuildContent()
{
    if (m_content) {
        m_content->hide();
        m_content->deleteLater();
    }
    m_signedIn = m_viewModel && m_viewModel->showsAccount();
    if (m_signedIn) {
        auto *shell = new HubShellView(m_viewModel, this);
        if (m_dockSource)
            shell->setDockSource(m_dockSource);
        m_content = shell;
    } else {
        KimbetIntroLanding *landing = m_introState == IntroState::playing ? m_landing : nullptr;
        m_content = new LoginView(m_viewModel, true, landing, this);
    }
    m_content->setGeometry(rect());
    m_content->show();
    m_content->lower();
    if (m_intro)
        m_intro->raise();
    if (m_updateLayer->isVisible())
        m_updateLayer->raise();
    syncContentInput();
}

void ContentView::resizeEvent(QResizeEvent *)
{
    if (m_content)
        m_content->setGeometry(rect());
    if (m_intro)
        m_intro->setGeometry(rect());
    m_updateLayer->setGeometry(rect());
}

void ContentView::paintEvent(QPaintEvent *)
{
    // Before the first appearance decides, nothing of the content shows.
    QPainter(this).fillRect(rect(), KimbetTheme::bgBase());
}

bool ContentView::handleIncomingURL(const QUrl &url)
{
    if (url.scheme().isEmpty() || url.scheme().toLower() != QLatin1String("kimbethub"))
        return false;
    emit bringForwardRequested();
    const QString host = url.host().toLower();
    if (host == QLatin1String("auth")) {
        handleGoogleReturn(url);
    } else if (host == QLatin1String("signin") && m_viewModel && !m_viewModel->session()) {
        m_viewModel->setSignInFocusRequestID(m_viewModel->signInFocusRequestID() + 1);
    }
    return true;
}

void ContentView::handleGoogleReturn(const QUrl &url)
{
    // The state object checks the return against the flow under way and
    // logs what it drops.
    if (m_viewModel)
        m_viewModel->handleGoogleReturn(url);
}

// --- main window -----------------------------------------------------------

HubMainWindow::HubMainWindow(HubViewModel *viewModel, Clock &time, QWidget *parent)
    : QMainWindow(parent)
    , m_content(new ContentView(viewModel, time, this))
{
    setWindowTitle(QStringLiteral("Kimbet Hub"));
    setWindowIcon(QIcon());
    QPalette pal = palette();
    pal.setColor(QPalette::Window, HubWindowTitleBar::ground());
    setPalette(pal);
    setAutoFillBackground(true);
    setCentralWidget(m_content);
    resize(980, 680);
    connect(m_content, &ContentView::bringForwardRequested, this, &HubMainWindow::bringForward);
}

void HubMainWindow::bringForward()
{
    if (isMinimized())
        showNormal();
    else
        show();
    raise();
    activateWindow();
}

void HubMainWindow::showEvent(QShowEvent *event)
{
    QMainWindow::showEvent(event);
    if (!m_minSizeApplied)
        applyMinSize();
}

void HubMainWindow::applyMinSize()
{
    m_minSizeApplied = true;
    const QString min = QString::number(minWidth) + QStringLiteral("x") + QString::number(minHeight);
    HubFileLog::append(QStringLiteral("Window found"));
    HubFileLog::append(QStringLiteral("Current size: %1x%2").arg(width()).arg(height()));
    HubFileLog::append(QStringLiteral("Applying minSize: ") + min);
    setMinimumSize(minWidth, minHeight);
    HubFileLog::append(QStringLiteral("Applied minSize: %1x%2 (content)")
                           .arg(centralWidget()->minimumWidth())
                           .arg(centralWidget()->minimumHeight()));
    if (width() < minWidth || height() < minHeight) {
        resize(std::max(width(), minWidth), std::max(height(), minHeight));
        HubFileLog::append(QStringLiteral("Window size after resize: %1x%2").arg(width()).arg(height()));
    }
}

void HubMainWindow::resizeEvent(QResizeEvent *event)
{
    QMainWindow::resizeEvent(event);
    if (!m_minSizeApplied)
        return;
    HubFileLog::append(QStringLiteral("Window size: %1x%2").arg(width()).arg(height()));
    if (width() < minWidth || height() < minHeight)
        HubFileLog::append(QStringLiteral("Window resize below min attempted. minSize=%1x%2").arg(minWidth).arg(minHeight));
}

void HubMainWindow::closeEvent(QCloseEvent *event)
{
    if (m_keepsRunning) {
        // The tray keeps the application; the window comes back from it.
        hide();
        event->ignore();
        return;
    }
    QMainWindow::closeEvent(event);
    QApplication::quit();
}
