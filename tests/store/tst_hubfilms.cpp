#include <unistd.h>

#include <atomic>

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QScopeGuard>
#include <QMutex>
#include <QSignalSpy>
#include <QWebEnginePage>
#include <QWebEngineUrlRequestInterceptor>
#include <QtTest>

#include "HubTestHome.h"
#include "HubTestLog.h"
#include "ScriptedHttpServer.h"
#include "store/views/HubFilmViews.h"
#include "ui/HubButtons.h"

// The web engine's own code trips AddressSanitizer's new/delete size check.
extern "C" const char *__asan_default_options()
{
    return "new_delete_type_mismatch=0";
}

namespace {

// Sees every request of the frame's profile and blocks it (no internet
// needed), or sends the film's own address to `answerAt`.
class Recorder final : public QWebEngineUrlRequestInterceptor
{
public:
    explicit Recorder(const QUrl &answerAt = {})
        : m_answerAt(answerAt)
    {
    }
    void interceptRequest(QWebEngineUrlRequestInfo &info) override
    {
        QMutexLocker locker(&m_lock);
        m_seen << info.requestUrl();
        if (!m_answerAt.isEmpty() && info.requestUrl().host().endsWith(QLatin1String(HubVideoService::embedHost)))
            info.redirect(m_answerAt);
        else if (info.requestUrl().scheme().startsWith(QLatin1String("http"))
                 && info.requestUrl().host() != m_answerAt.host())
            info.block(true);
    }
    QList<QUrl> seen()
    {
        QMutexLocker locker(&m_lock);
        return m_seen;
    }

private:
    QUrl m_answerAt;
    QMutex m_lock;
    QList<QUrl> m_seen;
};

void save(QWidget &widget, const QString &name)
{
    widget.grab().save(QDir(hubtest::artifactFolder("store")).filePath(name + ".png"));
}

HubVideo film(HubVideo::Poster poster, std::optional<QString> title = {}, std::optional<QString> duration = {})
{
    return HubVideo{"dQw4w9WgXcQ", poster, title, duration};
}

// Sends the film's embed address, and the probe's request for it, to a
// server that holds them: the film's address never answers.
class Staller final : public QWebEngineUrlRequestInterceptor
{
public:
    explicit Staller(const QUrl &to)
        : m_to(to)
    {
    }
    void interceptRequest(QWebEngineUrlRequestInfo &info) override
    {
        if (info.requestUrl().host().endsWith(QLatin1String(HubVideoService::embedHost))) {
            m_held.store(true);
            info.redirect(m_to);
        } else if (info.requestUrl().scheme().startsWith(QLatin1String("http"))
                   && info.requestUrl().host() != m_to.host()) {
            info.block(true);
        }
    }
    bool heldOnce() const { return m_held.load(); }

private:
    QUrl m_to;
    std::atomic<bool> m_held{false};
};

} // namespace

class TestHubFilms : public QObject
{
    Q_OBJECT

private slots:
    void playerSize_data()
    {
        QTest::addColumn<double>("width");
        QTest::addColumn<QSizeF>("size");
        QTest::newRow("100") << 100.0 << QSizeF(200, 112.5);
        QTest::newRow("248") << 248.0 << QSizeF(200, 112.5);
        QTest::newRow("1000") << 1000.0 << QSizeF(952, 535.5);
        QTest::newRow("2000") << 2000.0 << QSizeF(1076, 605.25);
    }

    void playerSize()
    {
        QFETCH(double, width);
        QFETCH(QSizeF, size);
        QCOMPARE(HubPlayerOverlay::playerSize(width), size);
    }

    void overlayCloses()
    {
        QWidget host;
        host.resize(980, 680);
        auto blank = [](const HubVideo &, QWidget *parent) { return new QWidget(parent); };
        HubPlayerOverlay overlay(film(HubVideo::Poster::none()), QStringLiteral("MORVANE"), &host, blank);
        overlay.resize(980, 680);
        host.show();
        QApplication::setActiveWindow(&host);
        QSignalSpy closed(&overlay, &HubPlayerOverlay::closeRequested);
        QTRY_VERIFY(overlay.hasFocus());
        QTest::keyClick(&overlay, Qt::Key_Escape);
        QCOMPARE(closed.count(), 1);
        QTest::mouseClick(&overlay, Qt::LeftButton, {}, QPoint(5, 5));
        QCOMPARE(closed.count(), 2);
        // A click on the player column does not close.
        QTest::mouseClick(&overlay, Qt::LeftButton, {}, QPoint(490, 340));
        QCOMPARE(closed.count(), 2);
        QCOMPARE(static_cast<HubOutlineButton *>(overlay.closeButton())->title(), QStringLiteral("CLOSE  ESC"));
        QTest::mouseClick(overlay.closeButton(), Qt::LeftButton);
        QCOMPARE(closed.count(), 3);
        save(host, "film-overlay");
    }

    void tiles()
    {
        HubVideoFacade face(film(HubVideo::Poster::none()), HubVideoFacade::Size::face);
        face.resize(480, 270);
        save(face, "film-tile-face");
        QVERIFY(!face.showsTitle());
        HubVideoFacade titled(film(HubVideo::Poster::none(), QStringLiteral("ORSEL IN TWO MINUTES"), QStringLiteral("2:04")),
                              HubVideoFacade::Size::wide);
        titled.resize(720, 405);
        QVERIFY(titled.showsTitle());
        save(titled, "film-tile-wide-title");
        HubVideoFacade asset(film(HubVideo::Poster::fromAsset(":/scenes/scene_pandu.jpg"), QStringLiteral("NOT SHOWN"),
                                  QStringLiteral("1:30")),
                             HubVideoFacade::Size::wide);
        asset.resize(720, 405);
        QVERIFY(!asset.showsTitle());
        save(asset, "film-tile-wide-asset");
        QCOMPARE(asset.accessibleName(), QStringLiteral("Play the film"));
        QSignalSpy clicked(&asset, &QAbstractButton::clicked);
        asset.show();
        QTest::mouseClick(&asset, Qt::LeftButton);
        QCOMPARE(clicked.count(), 1);
    }

    // A broken install (no film module): the frame says at once that the
    // film could not be loaded, in the overlay as anywhere. Runs before any
    // frame of this process has loaded the module.
    void frameWithoutTheModuleIsUnreachable()
    {
        const QByteArray module = qgetenv("HUB_FILM_MODULE");
        qputenv("HUB_FILM_MODULE", QFile::encodeName(QDir::tempPath() + QStringLiteral("/no-such-film-module.so")));
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("^The film module cannot be loaded")));
        HubPlayerOverlay overlay(film(HubVideo::Poster::none()), QStringLiteral("Film"));
        qputenv("HUB_FILM_MODULE", module);
        auto *frame = qobject_cast<HubYouTubeFrame *>(overlay.frame());
        QVERIFY(frame);
        QVERIFY(!frame->webFrame());
        QVERIFY(!overlay.showsUnreachable());
        QTRY_VERIFY(overlay.showsUnreachable());
        QVERIFY(frame->isUnreachable());
        QVERIFY(frame->isVisibleTo(&overlay));
        QCOMPARE(frame->accessibleName(), QStringLiteral("THE FILM COULD NOT BE LOADED"));
        overlay.resize(980, 680);
        save(overlay, "film-overlay-unreachable");
    }

    // A film whose address never answers (the request held by a server on
    // 127.0.0.1 that does not answer) says so within the bound, as one out
    // of reach does at once; the page is emptied. The frame is shown alone,
    // as the assistant page shows it.
    void frameThatNeverHearsBackIsUnreachableWithinTheBound()
    {
        hubtest::ScriptedHttpServer server;
        server.server().Get("/stall", [&server](const httplib::Request &, httplib::Response &res) {
            server.stall(60000);
            res.status = 504;
        });
        server.start();
        Staller staller(server.url(QStringLiteral("/stall")));
        HubYouTubeFrame::setAnswerBoundForTesting(3000);
        auto restore = qScopeGuard([] { HubYouTubeFrame::setAnswerBoundForTesting(15000); });
        hubtest::clearLog();
        HubYouTubeFrame frame(film(HubVideo::Poster::none()), nullptr, &staller);
        // The bound runs from the end of the frame's construction, which
        // loads the web engine first (seconds, on a loaded machine).
        QElapsedTimer since;
        since.start();
        QSignalSpy unreachable(&frame, &HubYouTubeFrame::unreachable);
        QWebEnginePage *page = frame.webFrame()->findChild<QWebEnginePage *>();
        QVERIFY(page);
        frame.resize(640, 360);
        frame.show();
        QTRY_VERIFY_WITH_TIMEOUT(staller.heldOnce(), 30000);
        QVERIFY(!frame.isUnreachable());
        QTRY_VERIFY_WITH_TIMEOUT(frame.isUnreachable(), 10000);
        // The bound said it (the page never did; a coarse timer may end a
        // little early), and not much after it.
        QVERIFY2(since.elapsed() >= 2800 && since.elapsed() < 6000, qPrintable(QString::number(since.elapsed())));
        QCOMPARE(unreachable.count(), 1);
        QVERIFY(frame.webFrame()->isHidden());
        QVERIFY(hubtest::logLines().contains(QStringLiteral("[Video] film unreachable id=dQw4w9WgXcQ")));
        const QImage picture = frame.grab().toImage();
        save(frame, "film-frame-unreachable");
        // The words stand in the middle, on black.
        QCOMPARE(picture.pixelColor(5, 5), QColor(Qt::black));
        int lit = 0;
        for (int y = picture.height() / 2 - 30; y < picture.height() / 2 + 30; ++y)
            for (int x = 0; x < picture.width(); ++x)
                lit += qGray(picture.pixel(x, y)) > 100 ? 1 : 0;
        QVERIFY2(lit > 50, "no words across the middle of the frame");
        // Nothing plays behind them: the page is emptied.
        QElapsedTimer emptied;
        emptied.start();
        QString iframes;
        for (;;) {
            iframes = QStringLiteral("?");
            page->runJavaScript(QStringLiteral("String(document.querySelectorAll('iframe').length)"),
                                [&iframes](const QVariant &value) { iframes = value.toString(); });
            QTRY_VERIFY_WITH_TIMEOUT(iframes != QStringLiteral("?"), 10000);
            if (iframes == QStringLiteral("0") || emptied.elapsed() > 10000)
                break;
            QTest::qWait(100);
        }
        QCOMPARE(iframes, QStringLiteral("0"));
        server.stop();
    }

    // The film's address answers (a server on 127.0.0.1 stands in for it):
    // the page keeps its one iframe past the bound, and is emptied when the
    // frame is taken down.
    void frameLoadsTheEmbedPage()
    {
        hubtest::clearLog();
        hubtest::ScriptedHttpServer server;
        server.server().Get("/film", [](const httplib::Request &, httplib::Response &res) {
            res.set_content("<!doctype html><html><body></body></html>", "text/html");
        });
        server.start();
        HubYouTubeFrame::setAnswerBoundForTesting(3000);
        auto restore = qScopeGuard([] { HubYouTubeFrame::setAnswerBoundForTesting(15000); });
        Recorder recorder(server.url(QStringLiteral("/film")));
        const HubVideo video = film(HubVideo::Poster::none());
        auto frame = std::make_unique<HubYouTubeFrame>(video, nullptr, &recorder);
        QVERIFY(frame->webFrame());
        QWebEnginePage *page = frame->webFrame()->findChild<QWebEnginePage *>();
        QVERIFY(page);
        QSignalSpy loaded(page, &QWebEnginePage::loadFinished);
        QSignalSpy unreachable(frame.get(), &HubYouTubeFrame::unreachable);
        frame->resize(640, 360);
        frame->show();
        QVERIFY(hubtest::logLines().contains(QStringLiteral("[Video] frame opened id=dQw4w9WgXcQ")));
        // The iframe asks for the embed address.
        QTRY_VERIFY_WITH_TIMEOUT(recorder.seen().contains(video.embedURL()), 30000);
        QTRY_VERIFY_WITH_TIMEOUT(loaded.count() >= 1, 30000);
        QTRY_COMPARE_WITH_TIMEOUT(page->title(), QStringLiteral("hub-film-reachable"), 30000);
        // Past the bound, the film still stands.
        QTest::qWait(3500);
        QCOMPARE(unreachable.count(), 0);
        QVERIFY(!frame->isUnreachable());
        QVERIFY(frame->webFrame()->isVisible());
        // The page holds the one iframe, pointing at the embed address.
        QString src = QStringLiteral("?");
        const QString script = QStringLiteral("(function(){var f=document.querySelectorAll('iframe');"
                                              "return f.length===1?f[0].getAttribute('src'):'none';})()");
        page->runJavaScript(script, [&src](const QVariant &value) { src = value.toString(); });
        QTRY_VERIFY_WITH_TIMEOUT(src != QStringLiteral("?"), 10000);
        QCOMPARE(src, video.embedURL().toString(QUrl::FullyEncoded));
        // Taken down: the page is empty.
        frame->takeDown();
        QVERIFY(frame->isTakenDown());
        QTRY_VERIFY_WITH_TIMEOUT(loaded.count() >= 2, 10000);
        src = QStringLiteral("?");
        page->runJavaScript(script, [&src](const QVariant &value) { src = value.toString(); });
        QTRY_VERIFY_WITH_TIMEOUT(src != QStringLiteral("?"), 10000);
        QCOMPARE(src, QStringLiteral("none"));
    }
};

int main(int argc, char **argv)
{
    hubtest::useTemporaryHome();
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // The film module of this build, when ctest has not named it.
    if (qEnvironmentVariableIsEmpty("HUB_FILM_MODULE"))
        qputenv("HUB_FILM_MODULE", HUB_FILM_MODULE_PATH);
    // As root the engine refuses to start inside its sandbox.
    if (qEnvironmentVariableIsEmpty("QTWEBENGINE_DISABLE_SANDBOX") && geteuid() == 0)
        qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication app(argc, argv);
    TestHubFilms tc;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&tc, argc, argv);
}

#include "tst_hubfilms.moc"
