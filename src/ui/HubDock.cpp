/*
 * Lays out and paints the download dock's lines on one shared column grid. HubDownloadDockGrid
 * measures each column once from sample texts in fixed monospaced faces, and turns a line's width
 * into bar, reading and action widths. HubDockGridRow asks it for those widths both when it places
 * its child widgets (the bar and the action block) and when it works out the texts it paints, so
 * the painted words and the widgets line up. HubProgressBar draws a tweened fill, and
 * HubDockChassis hosts a content widget under a one-point top line.
 */
#include "ui/HubDock.h"

#include <cmath>

#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QPainter>
#include <QTimer>
#include <QVBoxLayout>

#include "core/HubLog.h"
#include "ui/HubButtons.h"
#include "ui/HubHeldPress.h"
#include "ui/HubPageWell.h"
#include "ui/HubWords.h"
#include "ui/KimbetKit.h"
#include "ui/KimbetMotion.h"
#include "ui/KimbetPaint.h"
#include "ui/KimbetTheme.h"

namespace {

// The separator between two words of a status line; the sample texts below are measured with it,
// so the columns fit the lines as they are shown.
const QString dot = QStringLiteral("  \u00B7  ");

double measure(const char *face, double size, QFont::Weight weight, double tracking, const QString &text)
{
    return KimbetTheme::textWidth(text, KimbetTheme::appKitFace(QString::fromLatin1(face), size, weight), tracking);
}

QFont monoFace(const char *face, double size, double tracking)
{
    return KimbetTheme::trackedFace(QString::fromLatin1(face), size, KimbetTheme::FontDesign::Monospaced, tracking);
}

} // namespace

// --- grid ------------------------------------------------------------------

double HubDownloadDockGrid::nameColumn()
{
    // Computed on the first call and kept for the life of the process: the widest sample title or
    // status line, rounded up, and never under 250 points.
    static const double w = std::max(
        250.0, std::ceil(std::max({measure("JetBrainsMono-Bold", 12, QFont::Bold, 0.28,
                                           QStringLiteral("QUON - TURKISH VOCALS SAMPLE PACK")),
                                   measure("JetBrainsMono-Regular", 10, QFont::Normal, 1,
                                           QStringLiteral("PRESET BANK") + dot + QStringLiteral("DOWNLOADING")),
                                   measure("JetBrainsMono-Regular", 10, QFont::Normal, 1,
                                           QStringLiteral("99 ACTIVE") + dot + QStringLiteral("99 QUEUED")),
                                   // The platform's installer word is longer here than the
                                   // other platform's; the ready line must still fit.
                                   measure("JetBrainsMono-Regular", 10, QFont::Normal, 1,
                                           QStringLiteral("LINUX INSTALLER") + dot + QStringLiteral("READY TO INSTALL"))})));
    return w;
}

double HubDownloadDockGrid::readingColumn()
{
    static const double w = [] {
        double m = 0;
        for (const QString &t : {QStringLiteral("999 KB/S") + dot + QStringLiteral("99:59 REMAINING"),
                                 QStringLiteral("10.9 MB/S") + dot + QStringLiteral("00:07 REMAINING"),
                                 QStringLiteral("QUEUED") + dot + QStringLiteral("#99"), QStringLiteral("ESTIMATING...")})
            m = std::max(m, measure("JetBrainsMono-Regular", 10, QFont::Normal, 1, t));
        // Two points are added to the widest sample before rounding up.
        return std::ceil(2 + m);
    }();
    return w;
}

double HubDownloadDockGrid::toggleCell()
{
    static const double w = [] {
        double m = 0;
        for (const char *t : {"PAUSE", "RESUME", "EXPAND", "COLLAPSE"})
            m = std::max(m, measure("JetBrainsMono-Regular", 10, QFont::Normal, 1.6, QString::fromLatin1(t)));
        return std::ceil(m);
    }();
    return w;
}

double HubDownloadDockGrid::cancelCell()
{
    static const double w = std::ceil(
        std::max(measure("JetBrainsMono-Regular", 10, QFont::Normal, 1.6, QStringLiteral("CANCEL")),
                 measure("JetBrainsMono-Regular", 10, QFont::Normal, 1.6, QStringLiteral("CANCEL ALL"))));
    return w;
}

double HubDownloadDockGrid::helpCell()
{
    static const double w =
        std::ceil(measure("JetBrainsMono-Regular", 11, QFont::Normal, 0.66, QStringLiteral("HAVING TROUBLE DOWNLOADING?")));
    return w;
}

double HubDownloadDockGrid::actionWidth()
{
    // The three cells side by side, with a 24-point gutter after the toggle and another after the
    // cancel cell.
    return toggleCell() + 24 + cancelCell() + 24 + helpCell();
}

double HubDownloadDockGrid::barWidth(double width)
{
    // Everything on the line except the bar: the rail, gap and name column (nameColumn + 38 + 12),
    // then the 40-point gap, reading, 24-point gutter, 44-point percentage, 24-point gutter, the
    // action block and 24 points at the right. The bar takes the remainder and never drops below
    // 40.
    return std::max(40.0, width - (nameColumn() + 38 + 12) - (readingColumn() + 40 + 24 + 44 + 24 + actionWidth() + 24));
}

HubDownloadDockGrid::Columns HubDownloadDockGrid::columns(double width)
{
    const double name = nameColumn() + 38 + 12;
    // The width at which the full grid, help cell included, still leaves the bar its least 40
    // points.
    const double full = name + readingColumn() + 40 + 24 + 44 + 24 + actionWidth() + 24 + 40;
    if (width >= full)
        return {barWidth(width), readingColumn(), actionWidth(), true};
    // Below that width the help cell is dropped and the block keeps only toggle and cancel.
    const double actions = toggleCell() + 24 + cancelCell();
    const double fixed = name + 40 + 24 + 44 + 24 + actions + 24;
    const double reading = std::clamp(width - fixed - 40, 60.0, readingColumn());
    return {std::max(40.0, width - fixed - reading), reading, actions, false};
}

HubDownloadDockGrid::Columns HubDownloadDockGrid::columnsWithContent(double width, double content)
{
    const double name = nameColumn() + 38 + 12;
    const double between = 40 + 24 + 44 + 24;
    // What the block and the reading share once the bar has its least width.
    const double room = width - name - 40 - between - 24;
    // The block gets what the full reading leaves it, but never less than the content, nor more
    // than the grid's block (or the content, if that is wider). With room 100 points over
    // readingColumn + actionWidth, the block is actionWidth, the reading is full and the bar is
    // 140.
    const double actions = std::clamp(room - readingColumn(), content, std::max(content, actionWidth()));
    const double reading = std::clamp(room - actions, 0.0, readingColumn());
    return {std::max(40.0, width - name - between - reading - actions - 24), reading, actions, false};
}

// --- progress bar ----------------------------------------------------------

HubProgressBar::HubProgressBar(std::optional<double> fraction, const QColor &accent, int height, QWidget *parent)
    : QWidget(parent)
    , m_accent(accent)
    , m_fraction(fraction)
    , m_fill(new KimbetTween(clamped(fraction), this))
{
    setFixedHeight(height);
    // Each step of the tween repaints the bar, which draws the tween's current value rather than
    // m_fraction.
    connect(m_fill, &KimbetTween::valueChanged, this, qOverload<>(&QWidget::update));
}

double HubProgressBar::clamped(std::optional<double> fraction)
{
    // No fraction, zero, a negative value and NaN (which fails the > 0 test) all give an empty
    // bar; values above 1 are capped at 1.
    if (!fraction || !(*fraction > 0))
        return 0.0;
    return std::min(1.0, *fraction);
}

void HubProgressBar::setFraction(std::optional<double> fraction)
{
    m_fraction = fraction;
    const double target = clamped(fraction);
    // Emptying snaps at once, so the bar never animates down to empty; any other target slides
    // there over the state duration.
    if (target == 0.0)
        m_fill->jumpTo(0.0);
    else
        m_fill->animateTo(target, KimbetKit::Duration::state);
}

double HubProgressBar::shownFraction() const
{
    return m_fill->value();
}

void HubProgressBar::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.fillRect(rect(), KimbetTheme::bgControl());
    // The track fills the whole widget first, then the accent covers the shown fraction from the
    // left: 0.25 of a 400-point bar is 100 points.
    p.fillRect(QRectF(0, 0, width() * m_fill->value(), height()), m_accent);
}

// --- grid row --------------------------------------------------------------

HubDockGridRow::HubDockGridRow(const Content &content, QWidget *parent)
    : QWidget(parent)
    , m_content(content)
    , m_bar(new HubProgressBar(content.fraction, content.barAccent, 3, this))
{
    // m_actions starts empty, so the row has no action content until setActions or
    // setActionContent is called.
    setFixedHeight(content.height);
    dimBar(content.barIsDim);
    m_bar->setHidden(content.wordsOnly);
}

void HubDockGridRow::dimBar(bool dim)
{
    // Whether an effect is installed is the dim state, so a request that changes nothing returns
    // without replacing the effect.
    if (dim == (m_bar->graphicsEffect() != nullptr))
        return;
    if (dim) {
        auto *effect = new QGraphicsOpacityEffect(m_bar);
        effect->setOpacity(0.45);
        m_bar->setGraphicsEffect(effect);
    } else {
        // Removing the effect lets Qt delete the opacity effect installed above.
        m_bar->setGraphicsEffect(nullptr);
    }
}

void HubDockGridRow::setContent(const Content &content)
{
    // Both comparisons are made against the old content before it is overwritten.
    const bool resized = content.height != m_content.height;
    const bool regrid = content.wordsOnly != m_content.wordsOnly;
    m_content = content;
    m_bar->setFraction(content.fraction);
    dimBar(content.barIsDim);
    // A new height triggers resizeEvent, which re-places the children. A change of wordsOnly needs
    // place() called directly, because it hides or shows the bar and the block at the same size.
    if (resized)
        setFixedHeight(content.height);
    if (regrid) {
        m_bar->setHidden(content.wordsOnly);
        place();
    }
    update();
}

void HubDockGridRow::setActions(const HubDockActions &a)
{
    // The same cells: new titles and handlers, the words stay under the pointer.
    if (m_actions && !m_customActions && a.toggleTitle.has_value() == bool(m_toggle)
        && a.cancelTitle.has_value() == bool(m_cancel) && bool(a.onHelp) == bool(m_helpLink)) {
        // Reached only when a standard block is in place whose toggle, cancel and help cells exist
        // exactly when the new actions ask for them. The clicks read m_handlers, so replacing it
        // rewires the existing words.
        m_handlers = a;
        auto retitle = [](QAbstractButton *word, const QString &title, const std::optional<QString> &help) {
            word->setToolTip(help.value_or(QString()));
            if (word->text() == title)
                return;
            // A retitled word is resized to its new size hint at the same x, and kept centred on
            // its old vertical middle.
            const int mid = word->y() + word->height() / 2;
            word->setText(title);
            const QSize size = word->sizeHint();
            word->setGeometry(word->x(), mid - size.height() / 2, size.width(), size.height());
        };
        if (m_toggle)
            retitle(m_toggle, *a.toggleTitle, a.toggleHelp);
        if (m_cancel)
            retitle(m_cancel, *a.cancelTitle, a.cancelHelp);
        return;
    }
    m_handlers = a;
    // This block replaces the current one in takeActionContent, which deletes the old block and
    // the words in it.
    auto *block = new QWidget(this);
    const double cells[3] = {HubDownloadDockGrid::toggleCell(), HubDownloadDockGrid::cancelCell(),
                             HubDownloadDockGrid::helpCell()};
    double x = 0;
    // x advances by the cell's fixed width and gutter even when the widget is missing, so each
    // present cell stays in its grid column.
    auto placeCell = [&](QWidget *w, int cell) {
        if (w) {
            w->setParent(block);
            const QSize size = w->sizeHint();
            w->setGeometry(int(x), 0, size.width(), size.height());
        }
        x += cells[cell] + 24;
    };
    int h = 0;
    // The handlers are read at the click (a copy: the call may replace them).
    QAbstractButton *toggle = nullptr;
    if (a.toggleTitle) {
        auto *word = new HubMutedWord(*a.toggleTitle, KimbetTheme::textWhite(), 10, block);
        word->setObjectName(QStringLiteral("dock-toggle"));
        word->setToolTip(a.toggleHelp.value_or(QString()));
        // The block is the connection's context, so the connection ends when the block is deleted.
        connect(word, &QAbstractButton::clicked, block, [this] {
            if (const auto f = m_handlers.onToggle)
                f();
        });
        toggle = word;
    }
    m_toggle = toggle;
    QAbstractButton *cancel = nullptr;
    if (a.cancelTitle) {
        auto *word = new HubMutedWord(*a.cancelTitle, KimbetTheme::statusError(), 10, block);
        word->setObjectName(QStringLiteral("dock-cancel"));
        word->setToolTip(a.cancelHelp.value_or(QString()));
        connect(word, &QAbstractButton::clicked, block, [this] {
            if (const auto f = m_handlers.onCancel)
                f();
        });
        cancel = word;
    }
    m_cancel = cancel;
    QWidget *help = nullptr;
    // Cleared before the link is rebuilt, so it never points at the old block's link.
    m_helpLink = nullptr;
    if (a.onHelp) {
        auto *link = new HubLinkWord(QStringLiteral("HAVING TROUBLE DOWNLOADING?"), block);
        connect(link, &QAbstractButton::clicked, block, [this] {
            if (const auto f = m_handlers.onHelp)
                f();
        });
        help = link;
        m_helpLink = link;
    }
    // The block is as tall as its tallest word; each word is then centred vertically in it.
    for (QWidget *w : {static_cast<QWidget *>(toggle), static_cast<QWidget *>(cancel), help})
        if (w)
            h = std::max(h, w->sizeHint().height());
    placeCell(toggle, 0);
    placeCell(cancel, 1);
    placeCell(help, 2);
    for (QWidget *w : {static_cast<QWidget *>(toggle), static_cast<QWidget *>(cancel), help})
        if (w)
            w->move(w->x(), (h - w->height()) / 2);
    // The block is given the full grid width here; place() then sets its width to the column's
    // actions width.
    block->resize(int(HubDownloadDockGrid::actionWidth()), h);
    takeActionContent(block, false);
}

void HubDockGridRow::setActionContent(QWidget *content)
{
    takeActionContent(content, true);
}

void HubDockGridRow::takeActionContent(QWidget *content, bool custom)
{
    // Custom content has none of the standard cells. Clearing the pointers makes a later
    // setActions build a new block instead of retitling, and place() then leaves help visibility
    // alone.
    if (custom) {
        m_toggle = nullptr;
        m_cancel = nullptr;
        m_helpLink = nullptr;
    }
    // The row owns its action content: the previous block or content is deleted with its children,
    // and a null content leaves the row without actions.
    delete m_actions;
    m_actions = content;
    m_customActions = custom;
    if (content)
        content->setParent(this);
    place();
}

void HubDockGridRow::resizeEvent(QResizeEvent *)
{
    place();
}

HubDownloadDockGrid::Columns HubDockGridRow::columns() const
{
    // Custom content is laid out at its preferred width; the standard block uses the plain grid.
    if (m_customActions && m_actions)
        return HubDownloadDockGrid::columnsWithContent(width(), m_actions->sizeHint().width());
    return HubDownloadDockGrid::columns(width());
}

void HubDockGridRow::place()
{
    const auto columns = this->columns();
    // The rail sits at 24 and is 2 wide, then a 12-point gap to the name at 38, the name column,
    // and 12 more points to the bar.
    const double barX = 24 + 2 + 12 + HubDownloadDockGrid::nameColumn() + 12;
    m_bar->setGeometry(int(barX), (height() - 3) / 2, int(columns.bar), 3);
    if (m_actions) {
        // After the bar come the 40-point gap, the reading, a 24-point gutter, the 44-point
        // percentage and another 24-point gutter.
        const double x = barX + columns.bar + 40 + columns.reading + 24 + 44 + 24;
        const int w = int(columns.actions);
        // At least one point tall; the block is centred vertically on the row and hidden on a
        // words-only line.
        const int h = std::max(1, m_actions->height());
        m_actions->setGeometry(int(x), (height() - h) / 2, w, h);
        m_actions->setHidden(m_content.wordsOnly);
    }
    // The help link shows only when the grid has room for the help cell.
    if (m_helpLink)
        m_helpLink->setVisible(columns.showsHelp);
}

QList<HubDockGridRow::DrawnText> HubDockGridRow::drawnTexts() const
{
    const double mid = height() / 2.0;
    QFont title = m_content.titleFont;
    title.setLetterSpacing(QFont::AbsoluteSpacing, 0.28);
    const QFont sub = monoFace("JetBrainsMono-Regular", 10, 1);
    const double th = kimbetpaint::lineHeight(title);
    const double sh = kimbetpaint::lineHeight(sub);
    // The title and status line are centred as a pair, with 6 points between them.
    const double top = mid - (th + 6 + sh) / 2.0;
    const double nameX = 38;
    // On a words-only line both lines run to 24 points from the right edge instead of stopping at
    // the name column.
    const double nameW = m_content.wordsOnly ? std::max(0.0, width() - nameX - 24.0) : HubDownloadDockGrid::nameColumn();
    QList<DrawnText> texts{{m_content.title, title, QRectF(nameX, top, nameW, th)},
                           {m_content.subline, sub, QRectF(nameX, top + th + 6, nameW, sh)}};
    if (m_content.wordsOnly)
        return texts;

    const auto columns = this->columns();
    // Equals the bar's x in place() plus the bar and its 40-point gap, so the text sits in the
    // reading column that place() reserved.
    const double readingX = nameX + nameW + 12 + columns.bar + 40;
    // The percentage stands at the right of its 44-point column.
    const QFont pct = monoFace("JetBrainsMono-Regular", 13, 0.26);
    const double pw = kimbetpaint::lineWidth(m_content.percent, pct);
    // The percentage's right edge: the reading column, its 24-point gutter and the 44-point
    // percentage column.
    const double pctRight = readingX + columns.reading + 24 + 44;
    const double ph = kimbetpaint::lineHeight(pct);
    // The reading may run on past its column to within 12 points (the line's
    // narrowest gap, the name column's to the bar) of the percentage: that
    // column is sized for "100%", and a two-digit percentage leaves most of
    // it and the gutter before it empty. In a narrow window, where the
    // reading's column has given up room, this keeps a usual reading whole.
    const double readingRoom = std::max(columns.reading, pctRight - pw - 12 - readingX);
    texts.append({m_content.reading, sub, QRectF(readingX, mid - sh / 2.0, readingRoom, sh)});
    texts.append({m_content.percent, pct, QRectF(pctRight - pw, mid - ph / 2.0, pw, ph)});
    return texts;
}

void HubDockGridRow::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::TextAntialiasing);
    const double mid = height() / 2.0;
    // The rail is a 2 by 32 bar at x 24, centred vertically.
    p.fillRect(QRectF(24, mid - 16, 2, 32), m_content.rail);
    // Indexed in the order drawnTexts returns the texts: title, status line, reading, percentage.
    // A words-only line uses only the first two.
    const QColor colours[] = {KimbetTheme::textWhite(), m_content.sublineColor, KimbetTheme::textMid(),
                              KimbetTheme::textHi()};
    const QList<DrawnText> texts = drawnTexts();
    for (qsizetype i = 0; i < texts.size(); ++i)
        kimbetpaint::drawLine(p, texts[i].font, colours[i], texts[i].text, texts[i].room.topLeft(), texts[i].room.width());
}

// --- chassis ---------------------------------------------------------------

namespace {

// The strip's top edge, in front of whatever the content paints there.
class HubChassisTopLine final : public QWidget
{
public:
    explicit HubChassisTopLine(QWidget *parent)
        : QWidget(parent)
    {
        // Clicks pass through the line to the content under it.
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setObjectName(QStringLiteral("dock-top-line"));
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.fillRect(rect(), QColor(0x26, 0x28, 0x2E));
    }
};

} // namespace

HubDockChassis::HubDockChassis(QWidget *content, QWidget *parent)
    : QWidget(parent)
    , m_content(content)
    , m_topLine(new HubChassisTopLine(this))
{
    // The top line was created before the content was reparented, so it is raised again to stay in
    // front.
    setFixedHeight(84);
    if (m_content)
        m_content->setParent(this);
    m_topLine->raise();
}

void HubDockChassis::resizeEvent(QResizeEvent *)
{
    if (m_content)
        m_content->setGeometry(rect());
    m_topLine->setGeometry(0, 0, width(), 1);
    // Raised again after each resize, so the line stays in front of the content.
    m_topLine->raise();
}

void HubDockChassis::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    QColor ground = KimbetTheme::bgBase();
    ground.setAlphaF(0.94);
    p.fillRect(rect(), ground);
}
