#include "store/views/HubFilmGL.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QOpenGLContext>
#include <QSurfaceFormat>

// Qt's own accessors of the shared context (exported by Qt GUI; the web
// engine declares them the same way).
QT_BEGIN_NAMESPACE
Q_GUI_EXPORT void qt_gl_set_global_share_context(QOpenGLContext *context);
Q_GUI_EXPORT QOpenGLContext *qt_gl_global_share_context();
QT_END_NAMESPACE

namespace HubFilmGL {

void reserve()
{
    if (QCoreApplication::instance() || qt_gl_global_share_context())
        return;
    // Lives as long as the process: the web engine may use it until exit.
    qt_gl_set_global_share_context(new QOpenGLContext);
    // What Qt's widgets and the web engine read to share their contexts
    // with that one; Qt makes no context of its own for it, as one is
    // registered already.
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
}

void ensure()
{
    QOpenGLContext *shared = qt_gl_global_share_context();
    if (!shared || shared->isValid())
        return;
    shared->setScreen(QGuiApplication::primaryScreen());
    shared->setFormat(QSurfaceFormat::defaultFormat());
    shared->create();
}

} // namespace HubFilmGL
