// The film's web frame, built as a module of its own that the application
// loads the first time a film is shown. The web engine is the largest part of
// what the application links; kept out of the executable, it costs nothing at
// start for a user who never opens a film. This file reads only Qt's headers:
// what the module needs of the application arrives through its one entry
// point, and the frame answers with a signal and a slot found by name.

#include <QUrl>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineSettings>
#include <QWebEngineUrlRequestInterceptor>
#include <QWebEngineView>
#include <QWidget>

namespace {

class HubWebFilm final : public QWidget
{
    Q_OBJECT

public:
    HubWebFilm(const QString &html, const QUrl &base, const QString &reachableTitle, const QString &unreachableTitle,
               QObject *interceptor, QWidget *parent)
        : QWidget(parent)
    {
        // A profile without a storage name is off the record: nothing the
        // page stores outlives this frame.
        m_profile = new QWebEngineProfile(this);
        m_profile->settings()->setAttribute(QWebEngineSettings::PlaybackRequiresUserGesture, false);
        if (auto *watcher = qobject_cast<QWebEngineUrlRequestInterceptor *>(interceptor))
            m_profile->setUrlRequestInterceptor(watcher);
        m_page = new QWebEnginePage(m_profile, this);
        m_page->setBackgroundColor(Qt::transparent);
        m_view = new QWebEngineView(this);
        m_view->setPage(m_page);
        m_view->setAttribute(Qt::WA_TranslucentBackground);
        connect(m_page, &QWebEnginePage::titleChanged, this,
                [this, reachableTitle, unreachableTitle](const QString &title) {
                    if (m_down)
                        return;
                    if (title == reachableTitle)
                        emit reachable();
                    else if (title == unreachableTitle)
                        emit unreachable();
                });
        connect(m_page, &QWebEnginePage::loadFinished, this, [this](bool ok) {
            if (!ok && !m_down)
                emit unreachable();
        });
        connect(m_page, &QWebEnginePage::renderProcessTerminated, this, [this] {
            if (!m_down)
                emit unreachable();
        });
        m_page->setHtml(html, base);
    }

    ~HubWebFilm() override
    {
        takeDown();
        // The page goes before its profile.
        delete m_view;
        delete m_page;
        delete m_profile;
    }

signals:
    void reachable();
    void unreachable();

public slots:
    // Loads the empty page, which stops sound and picture at once.
    void takeDown()
    {
        if (m_down)
            return;
        m_down = true;
        m_page->setHtml(QString());
    }

protected:
    void resizeEvent(QResizeEvent *) override { m_view->setGeometry(rect()); }

private:
    QWebEngineProfile *m_profile = nullptr;
    QWebEnginePage *m_page = nullptr;
    QWebEngineView *m_view = nullptr;
    bool m_down = false;
};

} // namespace

// The module's entry point: a frame that plays `html` (loaded against `base`)
// and says "reachable()" when the page's title becomes `reachableTitle`,
// "unreachable()" when it becomes `unreachableTitle`, its load fails or its
// process ends. `interceptor`, when a QWebEngineUrlRequestInterceptor, sees
// every request of the frame's profile.
extern "C" Q_DECL_EXPORT QWidget *kimbetHubMakeFilmFrame(const QString &html, const QUrl &base,
                                                       const QString &reachableTitle,
                                                       const QString &unreachableTitle, QObject *interceptor,
                                                       QWidget *parent)
{
    return new HubWebFilm(html, base, reachableTitle, unreachableTitle, interceptor, parent);
}

#include "HubWebFilm.moc"
