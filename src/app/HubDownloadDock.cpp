/*
 * Shows a dock of download and install progress. The rows come from a HubDockSource, with the
 * HubViewModel supplying row colours and the help link. On every source or product change, rebuild
 * asks plan for an ordered list of keyed lines for whichever single case wins: a held row, an
 * engine install, a package install, a ready installer, one transfer, a completed download or a
 * summary of several. It then reuses the widgets of the leading lines whose keys match and
 * replaces the rest. The dock's own height follows the column through a tween, animating for
 * expand, collapse and changes in the number of transfers, and jumping otherwise. A transfer that
 * finishes moments after it appeared stays on screen briefly as a DONE row.
 */
#include "app/HubDownloadDock.h"

#include <cmath>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QPainter>
#include <QTimer>
#include <QVBoxLayout>
#include "core/HubLog.h"
#include "state/HubProductStatus.h"
#include "state/HubViewModel.h"
#include "ui/HubButtons.h"
#include "ui/HubHeldPress.h"
#include "ui/HubPageWell.h"
#include "ui/HubWords.h"
#include "ui/KimbetKit.h"
#include "ui/KimbetMotion.h"
#include "ui/KimbetPaint.h"
#include "ui/KimbetTheme.h"

namespace {

// Separator between parts of a subline or reading: a middle dot with two spaces on each side.
const QString dot = QStringLiteral("  \u00B7  ");

QString roundedPercent(double fraction)
{
    // Rounds to the nearest whole percent, halves away from zero: 0.456 gives 46% and 0.995 gives
    // 100%.
    return QString::number(std::lround(fraction * 100.0)) + QStringLiteral("%");
}

} // namespace

// --- dock ------------------------------------------------------------------

HubDownloadDock::HubDownloadDock(HubViewModel *viewModel, HubDockSource *source, QWidget *parent)
    : QWidget(parent)
    , m_viewModel(viewModel)
    , m_source(source)
    , m_body(new QWidget(this))
    , m_column(new QVBoxLayout(m_body))
    , m_height(new KimbetTween(0.0, this))
{
    // Starts the clock that times how long a transfer row has been on screen.
    m_time.start();
    // The 1-point top margin leaves room for the line paintEvent draws along the top edge.
    m_column->setContentsMargins(0, 1, 0, 0);
    m_column->setSpacing(0);
    // The fixed vertical policy makes the layout honour sizeHint's height, which the tween drives.
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    // The lines lie at their full height at the top; the dock's own height
    // follows them with the panel animation and clips what is not in yet.
    connect(m_height, &KimbetTween::valueChanged, this, [this] {
        updateGeometry();
        emit heightChanged();
    });
    if (m_source)
        connect(m_source, &HubDockSource::changed, this, &HubDownloadDock::onSourceChanged);
    // Product changes can alter row colours and names, so they rebuild too.
    if (m_viewModel)
        connect(m_viewModel, &HubViewModel::productsChanged, this, &HubDownloadDock::rebuild);
    const auto active = m_source ? m_source->activeDownloads() : QList<DownloadTaskState>();
    // A transfer already running at construction is timed from now, so the short-finish hold
    // applies to it as well.
    if (!active.isEmpty()) {
        m_lastActive = active;
        m_rowShownAt = m_time.elapsed();
    }
    rebuild();
    // The first height is set without animation, so the dock appears at its full size.
    m_height->jumpTo(contentHeight());
}

bool HubDownloadDock::wantsDock(const HubDockSource &source)
{
    // Checks only the source, so it can be asked before any dock exists.
    return !source.activeDownloads().isEmpty() || source.lastCompletedDownload().has_value()
           || source.engineInstall().isInstalling || source.packageInstall().has_value()
           || source.dockReadyInstaller().has_value();
}

void HubDownloadDock::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
}

QList<DownloadTaskState> HubDownloadDock::activeRows() const
{
    if (!m_source)
        return {};
    const auto a = m_source->activeDownloads();
    // Falls back to the last rows seen while nothing is active and no completion has been
    // reported, so those rows stay on screen until one is; once a completion exists the list is
    // empty.
    if (!a.isEmpty())
        return a;
    if (!m_source->lastCompletedDownload())
        return m_lastActive;
    return {};
}

void HubDownloadDock::onSourceChanged()
{
    if (!m_source)
        return;
    const auto n = m_source->activeDownloads();
    // The active list is empty, so decide whether the finished row must linger.
    if (n.isEmpty()) {
        holdIfFinishedTooSoon();
    } else {
        m_lastActive = n;
        // The shown time is set once per run of active rows, not on every progress update.
        if (!m_rowShownAt)
            m_rowShownAt = m_time.elapsed();
        // New activity ends any lingering DONE row at once.
        m_heldRow.reset();
    }
    rebuild();
}

void HubDownloadDock::holdIfFinishedTooSoon()
{
    const auto done = m_source->lastCompletedDownload();
    // Only a single-row dock whose one transfer is the product reported completed is held; several
    // rows or a different product pass straight through.
    if (m_rowShownAt && m_lastActive.size() == 1 && done && done->productId == m_lastActive.first().productId) {
        const DownloadTaskState row = m_lastActive.first();
        const double elapsed = (m_time.elapsed() - *m_rowShownAt) / 1000.0;
        const double floor = (!row.progress || *row.progress < 0.99) ? 0.3 : 0.0;
        // The row stays at least 0.4 s in total; if it ended below 99%, or with no known progress,
        // it also stays at least 0.3 s more so the full bar is seen. Example: shown 1.0 s at 50%
        // gives max(0.3, -0.6) = 0.3 s; shown 0.1 s at 99.5% gives 0.3 s from the total; shown 1.0
        // s at 99.5% gives no hold.
        const double stay = std::max(floor, 0.4 - elapsed);
        if (stay > 0) {
            HubFileLog::append(QStringLiteral("[Dock] finished after %1 ms; the row stays %2 ms more")
                                   .arg(qint64(elapsed * 1000))
                                   .arg(qint64(stay * 1000)));
            // The held copy is a full bar in the downloading state; plan draws it reading DONE,
            // with no toggle or cancel title.
            DownloadTaskState held;
            held.id = row.id;
            held.productId = row.productId;
            held.productName = row.productName;
            held.type = row.type;
            held.sizeText = row.sizeText;
            held.progress = 1.0;
            held.status = DownloadTaskStatus::downloading;
            m_heldRow = held;
            const QUuid id = row.id;
            // The timer checks the id, so an older timer does not remove a later held row or one
            // already cleared by new activity.
            QTimer::singleShot(int(std::ceil(stay * 1000)), this, [this, id] {
                if (m_heldRow && m_heldRow->id == id) {
                    m_heldRow.reset();
                    rebuild();
                }
            });
        }
    }
    // Cleared in every case, so the next run of active rows is timed afresh.
    m_rowShownAt.reset();
}

QColor HubDownloadDock::accent(const DownloadTaskState &task) const
{
    // Matches by product id against the view model's products; with no view model or no match, the
    // secondary text colour is used.
    if (m_viewModel)
        for (const ProductItem &item : m_viewModel->products())
            if (item.product.id == task.productId)
                return KimbetTheme::rowRail(item.product);
    return KimbetTheme::textSecondary();
}

QString HubDownloadDock::typeLine(const QString &type)
{
    const QString upper = type.toUpper();
    // Any type naming an installer is shown as LINUX INSTALLER.
    if (upper.contains(QLatin1String("INSTALLER")))
        return QStringLiteral("LINUX INSTALLER");
    return upper;
}

QString HubDownloadDock::percentText(std::optional<double> fraction)
{
    // An unknown fraction reads as three dots.
    return fraction ? roundedPercent(*fraction) : QStringLiteral("...");
}

// Builds one transfer line. compact gives the 46-point rows under an expanded summary, held marks
// the lingering DONE row, and showsHelp adds the help link.
HubDownloadDock::Line HubDownloadDock::transferLine(const DownloadTaskState &task, bool showsHelp, bool compact, bool held)
{
    const QString type = typeLine(task.type);
    const QString word = task.status == DownloadTaskStatus::queued   ? QStringLiteral("QUEUED")
                         : task.status == DownloadTaskStatus::paused ? QStringLiteral("PAUSED")
                                                                     : QStringLiteral("DOWNLOADING");
    HubDockGridRow::Content content;
    content.title = task.productName.toUpper();
    content.titleFont = KimbetTheme::face(QStringLiteral("JetBrainsMono-Bold"), compact ? 12 : 14,
                                       KimbetTheme::FontDesign::Monospaced);
    content.subline = type.isEmpty() ? word : type + dot + word;
    // Only paused lines use the warning colour.
    content.sublineColor = task.status == DownloadTaskStatus::paused ? KimbetTheme::statusWarn() : KimbetTheme::textMid();
    content.rail = content.barAccent = accent(task);
    content.fraction = task.progress;
    // Queued lines show a dimmed bar and no percent.
    content.barIsDim = task.status == DownloadTaskStatus::queued;
    if (held) {
        content.reading = QStringLiteral("DONE");
    } else if (task.status == DownloadTaskStatus::paused) {
        content.reading = QString();
    } else if (task.status == DownloadTaskStatus::queued) {
        // With a queue position the reading becomes, for example, QUEUED · #3.
        content.reading = task.queuePosition ? QStringLiteral("QUEUED") + dot + QStringLiteral("#")
                                                + QString::number(*task.queuePosition)
                                          : QStringLiteral("QUEUED");
    } else {
        QStringList parts;
        if (task.speedText)
            parts << task.speedText->toUpper();
        if (task.remainingText)
            parts << task.remainingText->toUpper();
        // Speed and remaining time are joined with the dot when known; with neither, the line
        // reads STARTING....
        content.reading = parts.isEmpty() ? QStringLiteral("STARTING...") : parts.join(dot);
    }
    content.percent = task.status == DownloadTaskStatus::queued ? QString() : percentText(task.progress);
    content.height = compact ? 46 : 83;

    HubDockActions a;
    const bool paused = task.status == DownloadTaskStatus::paused;
    // Queued and held lines get no toggle title; the help texts and callbacks are still set.
    if (task.status != DownloadTaskStatus::queued && !held)
        a.toggleTitle = paused ? QStringLiteral("RESUME") : QStringLiteral("PAUSE");
    a.toggleHelp = paused ? QStringLiteral("Resume: continues from where it stopped")
                          : QStringLiteral("Pause: the downloaded part is kept");
    // Callbacks hold a guarded source pointer and the product id rather than the task, and do
    // nothing once the source is gone.
    QPointer<HubDockSource> source = m_source;
    const QString id = task.productId;
    // paused is fixed when the line is built; rebuild hands the row fresh actions on every change,
    // so after a pause the toggle calls resume.
    a.onToggle = [source, id, paused] {
        if (!source)
            return;
        if (paused)
            source->resumeDownload(id);
        else
            source->pauseDownload(id);
    };
    if (!held)
        a.cancelTitle = QStringLiteral("CANCEL");
    a.onCancel = [source, id] {
        if (source)
            source->cancelDownload(id);
    };
    a.cancelHelp = QStringLiteral("Cancel: the partial file is deleted");
    if (showsHelp) {
        QPointer<HubViewModel> vm = m_viewModel;
        // Goes to the support section unless it is already selected.
        a.onHelp = [vm] {
            HubFileLog::append(QStringLiteral("[DownloadBar] yardım bağlantısı → support"));
            if (vm && vm->selectedSection() != HubViewModel::SidebarSection::support)
                vm->setSelectedSection(HubViewModel::SidebarSection::support);
        };
    }
    Line line;
    // Pausing or resuming keeps the line; queued lines have no toggle.
    line.key = QStringLiteral("transfer:") + task.productId + (compact ? QStringLiteral(":compact") : QString())
               + (held ? QStringLiteral(":held") : QString())
               + (task.status == DownloadTaskStatus::queued ? QStringLiteral(":queued") : QString())
               + (showsHelp ? QStringLiteral(":help") : QString());
    line.content = content;
    line.actions = a;
    return line;
}

void HubDownloadDock::toggleExpanded()
{
    // Flips the summary between its single line and the full list; rebuild then animates the
    // height because m_expanded changed.
    m_expanded = !m_expanded;
    rebuild();
}

void HubDownloadDock::cancelAll()
{
    if (!m_source)
        return;
    // Waiting rows first, so none of them starts while the running one stops.
    const QList<DownloadTaskState> rows = activeRows();
    QStringList order;
    for (const DownloadTaskState &row : rows)
        if (row.status != DownloadTaskStatus::downloading)
            order << row.productId;
    for (const DownloadTaskState &row : rows)
        if (row.status == DownloadTaskStatus::downloading)
            order << row.productId;
    // The guarded pointer is tested before each cancel, so no call reaches a source destroyed part
    // way through the loop.
    QPointer<HubDockSource> source = m_source;
    for (const QString &id : std::as_const(order))
        if (source)
            source->cancelDownload(id);
}

QList<HubDockGridRow *> HubDownloadDock::lines() const
{
    // Direct children of the body that are grid rows; rebuild unparents removed lines, so they are
    // not counted.
    return m_body->findChildren<HubDockGridRow *>(Qt::FindDirectChildrenOnly);
}

QList<HubDownloadDock::Line> HubDownloadDock::plan()
{
    QList<Line> lines;
    // The case chosen last time decides below whether the summary opens expanded.
    const Content before = m_content;
    m_content = Content::none;
    if (!m_source)
        return lines;
    // A is the source's raw active list, while active adds the fallback to the last rows seen;
    // each branch below tests whichever it needs.
    const auto A = m_source->activeDownloads();
    const auto active = activeRows();
    const auto completed = m_source->lastCompletedDownload();
    const auto ready = m_source->dockReadyInstaller();
    const auto engine = m_source->engineInstall();
    const auto package = m_source->packageInstall();

    // The branches are tried in order and the first match alone sets the content. The held row
    // outranks everything, and installs and a ready installer show only while no transfer is
    // active.
    if (m_heldRow && A.isEmpty()) {
        m_content = Content::held;
        lines << transferLine(*m_heldRow, true, false, true);
    } else if (A.isEmpty() && engine.isInstalling) {
        m_content = Content::engine;
        QColor rail = KimbetTheme::brand();
        if (m_viewModel)
            for (const ProductItem &item : m_viewModel->products())
                if (item.product.id.toLower() == QLatin1String("brell")) {
                    rail = KimbetTheme::rowRail(item.product);
                    break;
                }
        HubDockGridRow::Content content;
        content.title = QStringLiteral("QUARLO");
        content.titleFont = KimbetTheme::face(QStringLiteral("JetBrainsMono-Bold"), 14, KimbetTheme::FontDesign::Monospaced);
        content.subline = QStringLiteral("MAX PACKAGE") + dot + engine.stage;
        content.sublineColor = KimbetTheme::textMid();
        content.rail = content.barAccent = rail;
        content.fraction = engine.fraction;
        // engine.fraction is read as a plain number, so this row always shows a percentage.
        content.percent = roundedPercent(engine.fraction);
        Line line;
        line.key = QStringLiteral("engine");
        line.content = content;
        lines << line;
    } else if (A.isEmpty() && package) {
        // The system's package service installs a plug-in: the row reads as
        // the product's row does, INSTALLING with the service's percentage.
        m_content = Content::package;
        const Product &product = package->product;
        HubDockGridRow::Content content;
        content.title = hubShortName(product);
        content.titleFont = KimbetTheme::face(QStringLiteral("JetBrainsMono-Bold"), 14, KimbetTheme::FontDesign::Monospaced);
        content.subline = QStringLiteral("LINUX PACKAGE") + dot
                          + (package->fraction ? QStringLiteral("INSTALLING ") + roundedPercent(*package->fraction)
                                               : QStringLiteral("INSTALLING..."));
        content.sublineColor = KimbetTheme::textMid();
        content.rail = content.barAccent = KimbetTheme::rowRail(product);
        content.fraction = package->fraction;
        content.percent = package->fraction ? roundedPercent(*package->fraction) : QStringLiteral("...");
        Line line;
        line.key = QStringLiteral("package:") + product.id;
        line.content = content;
        lines << line;
    } else if (A.isEmpty() && !completed && ready) {
        m_content = Content::ready;
        const Product product = ready->product;
        HubDockGridRow::Content content;
        // The name as the product's rows write it.
        content.title = hubShortName(product);
        content.titleFont = KimbetTheme::face(QStringLiteral("JetBrainsMono-Bold"), 14, KimbetTheme::FontDesign::Monospaced);
        content.subline = QStringLiteral("LINUX INSTALLER") + dot + QStringLiteral("READY TO INSTALL");
        content.sublineColor = KimbetTheme::brand();
        content.rail = content.barAccent = KimbetTheme::rowRail(product);
        content.fraction = 1.0;
        content.percent = QStringLiteral("100%");
        Line line;
        line.key = QStringLiteral("ready:") + product.id;
        line.content = content;
        // Setting ready makes make build the folder and installer buttons in place of the standard
        // actions.
        line.ready = *ready;
        lines << line;
    } else if (active.size() == 1) {
        m_content = Content::single;
        lines << transferLine(active.first(), true, false, false);
    } else if (active.isEmpty() && completed) {
        m_content = Content::completed;
        HubDockGridRow::Content content;
        content.title = completed->productName.toUpper();
        content.titleFont = KimbetTheme::face(QStringLiteral("JetBrainsMono-Bold"), 14, KimbetTheme::FontDesign::Monospaced);
        const QString type = typeLine(completed->type);
        content.subline = type.isEmpty() ? QStringLiteral("DOWNLOAD COMPLETE") : type + dot + QStringLiteral("DOWNLOAD COMPLETE");
        content.sublineColor = KimbetTheme::statusOk();
        content.rail = accent(*completed);
        // Marked words-only; no fraction, percent or actions are set for it.
        content.wordsOnly = true;
        Line line;
        line.key = QStringLiteral("completed:") + completed->productId;
        line.content = content;
        lines << line;
    } else if (!active.isEmpty()) {
        // Arriving at the summary from any other case opens it expanded; while it stays the
        // summary, the user's choice is kept.
        if (before != Content::summary)
            m_expanded = true;
        m_content = Content::summary;
        HubDockGridRow::Content content;
        content.title = QString::number(active.size()) + QStringLiteral(" DOWNLOADS");
        content.titleFont = KimbetTheme::face(QStringLiteral("JetBrainsMono-Bold"), 14, KimbetTheme::FontDesign::Monospaced);
        int running = 0;
        int queued = 0;
        int paused = 0;
        double sum = 0;
        int withProgress = 0;
        for (const auto &row : active) {
            // Each comparison adds 0 or 1, tallying each status.
            running += row.status == DownloadTaskStatus::downloading;
            queued += row.status == DownloadTaskStatus::queued;
            paused += row.status == DownloadTaskStatus::paused;
            if (row.progress) {
                sum += *row.progress;
                ++withProgress;
            }
        }
        // A paused transfer is named as such, as on the DOWNLOADS page, so the
        // counts add up to the title's.
        content.subline = HubDockSource::countsText(running, paused, queued);
        content.sublineColor = KimbetTheme::textMid();
        content.rail = content.barAccent = KimbetTheme::brand();
        // Overall progress is the mean of the rows whose progress is known: 0.2, 0.6 and one
        // unknown give 0.4, shown as 40%; with none known it stays unknown and reads as dots.
        const std::optional<double> overall = withProgress ? std::optional<double>(sum / withProgress) : std::nullopt;
        content.fraction = overall;
        QStringList parts;
        if (auto s = m_source->downloadSpeedText())
            parts << s->toUpper();
        if (auto r = m_source->estimatedRemainingText())
            parts << r->toUpper();
        content.reading = parts.isEmpty() ? QStringLiteral("STARTING...") : parts.join(dot);
        content.percent = percentText(overall);
        HubDockActions a;
        a.toggleTitle = m_expanded ? QStringLiteral("COLLAPSE") : QStringLiteral("EXPAND");
        QPointer<HubDownloadDock> self = this;
        // Both actions run from the event loop after the click returns, not inside the row's click
        // handler, because the rebuild they cause replaces row widgets.
        a.onToggle = [self] { if (self) QTimer::singleShot(0, self, &HubDownloadDock::toggleExpanded); };
        a.cancelTitle = QStringLiteral("CANCEL ALL");
        a.cancelHelp = QStringLiteral("Cancel all: the running transfer and everything waiting behind it");
        a.onCancel = [self] { if (self) QTimer::singleShot(0, self, &HubDownloadDock::cancelAll); };
        QPointer<HubViewModel> vm = m_viewModel;
        a.onHelp = [vm] {
            if (vm && vm->selectedSection() != HubViewModel::SidebarSection::support)
                vm->setSelectedSection(HubViewModel::SidebarSection::support);
        };
        Line summary;
        summary.key = QStringLiteral("summary");
        summary.content = content;
        summary.actions = a;
        lines << summary;
        // Each transfer in the expanded list is a compact line preceded by a hairline, and all
        // hairlines share one key.
        if (m_expanded) {
            for (const auto &task : active) {
                Line hairline;
                hairline.key = QStringLiteral("hairline");
                hairline.hairline = true;
                lines << hairline << transferLine(task, false, true, false);
            }
        }
    }
    return lines;
}

QWidget *HubDownloadDock::make(const Line &line)
{
    // Hairlines are plain separators with no content or actions.
    if (line.hairline)
        return new HubHairline(0.75, m_body);
    auto *row = new HubDockGridRow(line.content, m_body);
    if (line.ready) {
        const Product product = line.ready->product;
        // The ready block is built without a parent and handed to the row below.
        auto *block = new QWidget;
        auto *h = new QHBoxLayout(block);
        h->setContentsMargins(0, 0, 0, 0);
        h->setSpacing(24);
        h->addStretch(1);
        auto *reveal = new HubMutedWord(QStringLiteral("SHOW IN FOLDER"), KimbetTheme::textWhite(), 10, block);
        auto *open = new HubPrimaryButton(QStringLiteral("OPEN INSTALLER"), block);
        h->addWidget(reveal);
        h->addWidget(open);
        QPointer<HubDockSource> source = m_source;
        // Clicks capture a copy of the product and a guarded source pointer, and do nothing once
        // the source is gone.
        connect(reveal, &QAbstractButton::clicked, block, [source, product] { if (source) source->revealReadyInstaller(product); });
        connect(open, &QAbstractButton::clicked, block, [source, product] { if (source) source->openReadyInstaller(product); });
        // Sized to its hint before the row takes it, so the row can measure it.
        block->resize(block->sizeHint());
        row->setActionContent(block);
    } else {
        row->setActions(line.actions);
    }
    return row;
}

void HubDownloadDock::rebuild()
{
    // plan changes m_content and m_expanded, so both are saved in case the rebuild is put off
    // below.
    const Content before = m_content;
    const bool expandedBefore = m_expanded;
    const QList<Line> lines = plan();
    QStringList keys;
    for (const Line &line : lines)
        keys << line.key;
    // The shape is the case's number followed by the ordered keys, so two plans with the same case
    // and keys compare equal.
    const QString shape = QString::number(int(m_content)) + u'|' + keys.join(u'|');
    // The lines that stay (the same key at the same place, from the top)
    // keep their widgets and take the new values; only the rest is built.
    qsizetype kept = 0;
    // Widgets are reused only while the case is unchanged, and kept counts the run of leading keys
    // that match. Example: with three compact transfers expanded, when the third leaves, the
    // summary, two hairlines and two transfer lines are kept, and the last hairline and transfer
    // line are removed.
    if (int(m_content) == int(before) || shape == m_shape) {
        // The stored shape's first field is the case, so it is dropped before splitting; on the
        // first rebuild the empty shape yields one empty key that matches nothing.
        const QStringList old = m_shape.section(u'|', 1).split(u'|');
        while (kept < lines.size() && kept < m_lineWidgets.size() && kept < old.size() && old[kept] == keys[kept])
            ++kept;
    }
    // Only a rebuild that would remove widgets waits; updates that keep every widget go ahead
    // during a press.
    if (kept < m_lineWidgets.size() && HubHeldPress::isHeld()) {
        // New lines wait for the release of the press on the current ones.
        m_content = before;
        m_expanded = expandedBefore;
        HubHeldPress::whenReleased(this, [this] { rebuild(); });
        return;
    }
    for (qsizetype i = 0; i < kept; ++i) {
        // Hairlines carry no data, so kept ones are left as they are.
        if (lines[i].hairline)
            continue;
        auto *row = static_cast<HubDockGridRow *>(m_lineWidgets[i]);
        row->setContent(lines[i].content);
        // A ready row keeps its own action block, which standard actions would replace.
        if (!lines[i].ready)
            row->setActions(lines[i].actions);
    }
    while (m_lineWidgets.size() > kept) {
        QWidget *w = m_lineWidgets.takeLast();
        m_column->removeWidget(w);
        w->hide();
        w->deleteLater();
        // Unparented at once so lines() no longer finds it before the deferred delete runs.
        w->setParent(nullptr);
    }
    for (qsizetype i = kept; i < lines.size(); ++i) {
        QWidget *w = make(lines[i]);
        m_lineWidgets << w;
        m_column->addWidget(w);
        w->show();
    }
    m_shape = shape;
    // The body always holds the full column, and the dock's own height clips it.
    m_body->resize(width(), contentHeight());
    // Expanding or collapsing the summary and a new count of transfers move
    // the dock's height; any other change takes it at once.
    const int count = int(activeRows().size());
    // Only expand, collapse and a change in the number of transfer rows animate. Any other change
    // in content height jumps, and a height already heading to the right value is left alone.
    const bool moves = m_expanded != m_heightExpanded || count != m_activeCount;
    m_activeCount = count;
    m_heightExpanded = m_expanded;
    if (moves)
        m_height->animateTo(contentHeight(), KimbetKit::Duration::panel);
    else if (m_height->target() != contentHeight())
        m_height->jumpTo(contentHeight());
    update();
}

int HubDownloadDock::contentHeight() const
{
    return m_column->sizeHint().height();
}

double HubDownloadDock::shownHeight() const
{
    return m_height->value();
}

QSize HubDownloadDock::sizeHint() const
{
    // The height follows the tween, so the layout resizes the dock at each step; 980 is a nominal
    // width.
    return QSize(980, int(std::lround(m_height->value())));
}

QSize HubDownloadDock::minimumSizeHint() const
{
    // A width of 0 lets the dock narrow with the window while keeping the tween's height.
    return QSize(0, sizeHint().height());
}

void HubDownloadDock::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // The body is pinned at the top at full content height, whatever the dock's current height.
    m_body->setGeometry(0, 0, width(), contentHeight());
}

void HubDownloadDock::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    QColor ground = KimbetTheme::bgBase();
    // The background is 94% opaque, so a little of what lies behind shows through.
    ground.setAlphaF(0.94);
    p.fillRect(rect(), ground);
    // A 1-point top line, matching the column's 1-point top margin.
    p.fillRect(QRect(0, 0, width(), 1), QColor(0x26, 0x28, 0x2E));
}
