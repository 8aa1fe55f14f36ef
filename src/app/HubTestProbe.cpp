/*
 * Answers file-based requests from a driver outside the application. When the folder named by
 * HUB_TEST_PROBE_DIR gains a "request" file, look() reads the step name in it and deletes the
 * request. It then writes a compact JSON dump of the on-screen geometry of every visible widget to
 * geometry.json, saves a screenshot under shots/ when the step is not empty, and writes "answered"
 * last. A directory watcher and a slow timer both call look(). One geometry() call shares a hash
 * of seen regions, so each widget's region is worked out once even though parents recurse into
 * their children.
 */
#include "app/HubTestProbe.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileSystemWatcher>
#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLineEdit>
#include <QMenu>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QRegion>
#include <QSaveFile>
#include <QScreen>
#include <QTimer>
#include <QWidget>

#include "ui/HubOverlayMenu.h"
#include "samples/lists/HubSampleListView.h"

namespace {

// Rectangles serialise as [x, y, width, height]; QRect(10, 20, 30, 40) gives [10, 20, 30, 40].
QJsonArray rectJson(const QRect &r)
{
    return QJsonArray{r.x(), r.y(), r.width(), r.height()};
}

// A rectangle of `widget` in global coordinates, as it is drawn: both
// corners are mapped, since a widget in the STORE's zoomed scene is drawn
// scaled and its size on screen is not its own.
QRect globalRect(const QWidget *widget, const QRect &r)
{
    const QPointF topLeft = widget->mapToGlobal(QPointF(r.topLeft()));
    // The bottom-right corner is taken as x + width rather than QRect::right(), which is x + width
    // - 1, so the mapped size stays exact: a 100x50 rect drawn at scale 2 comes out 200x100.
    const QPointF bottomRight = widget->mapToGlobal(QPointF(r.x() + r.width(), r.y() + r.height()));
    const QPoint start = topLeft.toPoint();
    // Both corners are rounded to whole pixels and the size is their difference, so no rounding
    // error builds up across the width.
    return QRect(start, QSize(qRound(bottomRight.x()) - start.x(), qRound(bottomRight.y()) - start.y()));
}

using SeenRegions = QHash<const QWidget *, QRegion>;

// The part of `widget` on screen, in its own coordinates: what its ancestors
// and the siblings over it leave of it, with what its own children draw
// there. Qt's visible region leaves out the area of opaque children, so a
// frame wholly covered by its web view would not count as seen at all.
QRegion seenRegion(const QWidget *widget, SeenRegions &known)
{
    // A widget reached first through its parent's recursion and later in geometry()'s flat list is
    // computed only once, and the hash lives only for one dump.
    if (const auto it = known.constFind(widget); it != known.cend())
        return *it;
    QRegion seen = widget->visibleRegion();
    for (QObject *object : widget->children()) {
        const auto *child = qobject_cast<const QWidget *>(object);
        // Separate windows have their own place on screen, and hidden children draw nothing, so
        // neither adds to the parent's region.
        if (child && !child->isWindow() && child->isVisible())
            seen += seenRegion(child, known).translated(child->pos()) & widget->rect();
    }
    known.insert(widget, seen);
    return seen;
}

// The part of `widget` the user can see, in global coordinates.
QRect seenRect(const QWidget *widget, SeenRegions &known)
{
    // Only the bounding box is kept: an L-shaped seen region reports the box around both of its
    // arms.
    const QRect seen = seenRegion(widget, known).boundingRect();
    // An empty region gives a null rect, which geometry() takes as "not on screen" and skips.
    if (seen.isEmpty())
        return {};
    return globalRect(widget, seen);
}

void writeFile(const QString &path, const QByteArray &bytes)
{
    // QSaveFile writes to a temporary file and replaces the target only on commit, so a driver
    // never reads half of geometry.json or "answered"; if opening fails, nothing is written and
    // nothing is reported.
    QSaveFile out(path);
    if (out.open(QIODevice::WriteOnly)) {
        out.write(bytes);
        out.commit();
    }
}

} // namespace

void HubTestProbe::startIfAsked(QObject *parent)
{
    const QString folder = qEnvironmentVariable("HUB_TEST_PROBE_DIR");
    if (folder.isEmpty())
        return;
    // The probe is owned by `parent` through QObject parenthood; no pointer to it is kept anywhere
    // else.
    new HubTestProbe(folder, parent);
}

HubTestProbe::HubTestProbe(const QString &folder, QObject *parent)
    : QObject(parent)
    , m_folder(folder)
    , m_timer(new QTimer(this))
    , m_watcher(new QFileSystemWatcher(this))
{
    // The shots folder is made up front so look() can save into it without checking first.
    QDir().mkpath(m_folder + QStringLiteral("/shots"));
    // Woken by the request itself: a probe that polled ten times a second
    // would be most of what an application at rest costs, and the driver
    // measures exactly that. The slow poll only covers a missed change.
    m_watcher->addPath(m_folder);
    connect(m_watcher, &QFileSystemWatcher::directoryChanged, this, &HubTestProbe::look);
    connect(m_timer, &QTimer::timeout, this, &HubTestProbe::look);
    // If the watcher could not add the folder, directories() is empty and the probe falls back to
    // polling every 100 ms; otherwise it polls every 2000 ms.
    m_timer->start(m_watcher->directories().isEmpty() ? 100 : 2000);
}

QByteArray HubTestProbe::geometry()
{
    QJsonArray widgets;
    SeenRegions known;
    for (QWidget *top : QApplication::topLevelWidgets()) {
        if (!top->isVisible())
            continue;
        // The top-level widget is listed first, then all of its descendants; a hidden top-level
        // skips its whole tree.
        QList<QWidget *> all{top};
        all += top->findChildren<QWidget *>();
        for (QWidget *w : std::as_const(all)) {
            if (!w->isVisible())
                continue;
            const QRect seen = seenRect(w, known);
            if (seen.isEmpty())
                continue;
            const auto *view = qobject_cast<const QAbstractItemView *>(w);
            // "rect" is the part the user sees, while "full" is the whole widget mapped to global
            // coordinates even where it is clipped.
            QJsonObject entry{{QStringLiteral("name"), w->objectName()},
                              {QStringLiteral("a11y"), w->accessibleName()},
                              {QStringLiteral("class"), QString::fromLatin1(w->metaObject()->className())},
                              {QStringLiteral("rect"), rectJson(seen)},
                              {QStringLiteral("full"), rectJson(globalRect(w, w->rect()))},
                              {QStringLiteral("enabled"), w->isEnabled()},
                              {QStringLiteral("focused"), w->hasFocus()}};
            if (const auto *button = qobject_cast<const QAbstractButton *>(w))
                entry.insert(QStringLiteral("text"), button->text());
            if (const auto *line = qobject_cast<const QLineEdit *>(w)) {
                entry.insert(QStringLiteral("text"), line->text());
                entry.insert(QStringLiteral("placeholder"), line->placeholderText());
                entry.insert(QStringLiteral("selected"), line->selectedText());
            }
            if (const auto *text = qobject_cast<const QPlainTextEdit *>(w)) {
                entry.insert(QStringLiteral("text"), text->toPlainText());
                entry.insert(QStringLiteral("selected"), text->textCursor().selectedText());
            }
            // Each request item gets its title and its row rectangle, mapped from panel
            // coordinates to global ones.
            if (const auto *panel = qobject_cast<const HubMenuPanel *>(w)) {
                QJsonArray items;
                for (int i = 0; i < panel->request().items.size(); ++i) {
                    const QRect r = panel->rowRect(i).toAlignedRect();
                    items.append(QJsonObject{{QStringLiteral("title"), panel->request().items.at(i).title},
                                             {QStringLiteral("rect"), rectJson(globalRect(w, r))}});
                }
                entry.insert(QStringLiteral("items"), items);
            }
            if (const auto *menu = qobject_cast<const QMenu *>(w)) {
                QJsonArray items;
                for (QAction *action : menu->actions()) {
                    const QRect r = menu->actionGeometry(action);
                    // Separators and actions with an empty geometry are left out, so indices in
                    // "items" need not match menu->actions().
                    if (!action->isSeparator() && !r.isEmpty())
                        items.append(QJsonObject{{QStringLiteral("title"), action->text()},
                                                 {QStringLiteral("rect"), rectJson(globalRect(w, r))}});
                }
                entry.insert(QStringLiteral("items"), items);
            }
            const auto *samples = qobject_cast<const HubSampleListView *>(w);
            if (view && view->model()) {
                // Rows on screen: their rectangles in global coordinates.
                QJsonArray rows;
                const QWidget *port = view->viewport();
                const QRect shown = port->rect();
                // Every model row in column 0 is visited and only those touching the viewport are
                // kept, so the cost grows with the row count, not with the rows shown.
                for (int r = 0; r < view->model()->rowCount(); ++r) {
                    const QModelIndex index = view->model()->index(r, 0);
                    const QRect at = view->visualRect(index);
                    if (!at.intersects(shown))
                        continue;
                    // For a row half scrolled out, e.g. a 40-pixel row at y 280 in a 300-pixel
                    // viewport, "rect" is the full 40 pixels and "seen" only the 20 inside.
                    QJsonObject row{{QStringLiteral("row"), r},
                                            {QStringLiteral("rect"), rectJson(globalRect(port, at))},
                                            {QStringLiteral("seen"), rectJson(globalRect(port, at & shown))}};
                    if (samples) {
                        // The row's own parts: play glyph, name and its three slots.
                        const HubSampleRowView part = samples->rowView(r);
                        const HubSampleRowView::Geometry g = part.geometry(at.width());
                        const auto place = [&](const QRectF &inRow) {
                            // Part rectangles are in row coordinates: they are aligned outward to
                            // whole pixels, then shifted by the row's top-left into viewport
                            // coordinates.
                            const QRect local = inRow.toAlignedRect().translated(at.topLeft());
                            return rectJson(globalRect(port, local));
                        };
                        row.insert(QStringLiteral("id"), part.row().id);
                        row.insert(QStringLiteral("title"), part.row().title);
                        row.insert(QStringLiteral("glyph"), place(g.glyph));
                        row.insert(QStringLiteral("nameRect"), place(g.name));
                        // Slots 0, 1 and 2 are reported as status, heart and overflow, in that
                        // order.
                        row.insert(QStringLiteral("status"), place(g.slot[0]));
                        row.insert(QStringLiteral("heart"), place(g.slot[1]));
                        row.insert(QStringLiteral("overflow"), place(g.slot[2]));
                    }
                    rows.append(row);
                }
                entry.insert(QStringLiteral("rows"), rows);
                entry.insert(QStringLiteral("viewport"), rectJson(seenRect(port, known)));
            }
            widgets.append(entry);
        }
    }
    return QJsonDocument(QJsonObject{{QStringLiteral("widgets"), widgets}}).toJson(QJsonDocument::Compact);
}

void HubTestProbe::look()
{
    QFile request(m_folder + QStringLiteral("/request"));
    // With no request file nothing happens, so the wakeups caused by the probe's own writes into
    // the folder cost almost nothing.
    if (!request.exists() || !request.open(QIODevice::ReadOnly))
        return;
    const QString step = QString::fromUtf8(request.readAll()).trimmed();
    request.close();
    // The request is removed before answering, so the watcher wakeups caused by the answer's own
    // writes find no request and do not answer twice.
    request.remove();
    writeFile(m_folder + QStringLiteral("/geometry.json"), geometry());
    // An empty step asks for geometry only; no picture is taken.
    if (!step.isEmpty()) {
        QPixmap shot;
        if (QScreen *screen = QGuiApplication::primaryScreen())
            shot = screen->grabWindow(0);
        // When the whole-screen grab yields nothing, the active window renders itself instead,
        // which shows that window alone.
        if (shot.isNull())
            if (QWidget *window = QApplication::activeWindow())
                shot = window->grab();
        if (!shot.isNull())
            shot.save(m_folder + QStringLiteral("/shots/") + step + QStringLiteral(".png"));
    }
    // "answered" is written last, so once the driver sees it the geometry and the picture are
    // already in place; it holds the step name so the answer can be matched to its request.
    writeFile(m_folder + QStringLiteral("/answered"), step.toUtf8());
}
