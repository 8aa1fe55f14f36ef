#include "samples/lists/HubCollapsingHeader.h"

#include <algorithm>
#include <cmath>

#include <QAbstractScrollArea>
#include <QEvent>
#include <QGraphicsOpacityEffect>
#include <QPainter>
#include <QScrollBar>

#include "samples/lists/HubHeaderCollapse.h"
#include "ui/KimbetMotion.h"
#include "ui/KimbetPaint.h"
#include "ui/KimbetTheme.h"

namespace {

int points(double value)
{
    return int(std::lround(value));
}

// The height a widget takes when laid out on its own.
int naturalHeight(const QWidget *widget)
{
    return std::clamp(widget->sizeHint().height(), widget->minimumHeight(), widget->maximumHeight());
}

} // namespace

// ---- compact band ----

HubCompactBand::HubCompactBand(const QString &section, const QString &word, const QString &trailing, QWidget *parent)
    : QWidget(parent)
    , m_section(section)
    , m_word(word)
    , m_trailing(trailing)
{
    setFixedHeight(int(HubHeaderCollapse::compactHeight));
}

void HubCompactBand::setWords(const QString &section, const QString &word, const QString &trailing)
{
    if (m_section == section && m_word == word && m_trailing == trailing)
        return;
    m_section = section;
    m_word = word;
    m_trailing = trailing;
    update();
}

QSize HubCompactBand::sizeHint() const
{
    return QSize(400, int(HubHeaderCollapse::compactHeight));
}

void HubCompactBand::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const double w = width();
    const double h = height();
    QColor base = KimbetTheme::bgBase();
    base.setAlphaF(0.88f);
    p.fillRect(QRectF(0, 0, w, h - 1), base);
    p.fillRect(QRectF(0, h - 1, w, 1), QColor(38, 40, 46));

    const QFont wordFont = KimbetTheme::face(QStringLiteral("Unbounded-SemiBold"), 20,
                                             KimbetTheme::FontDesign::Default);
    const QFont trailingFont = KimbetTheme::trackedFace(QStringLiteral("JetBrainsMono-Regular"), 10,
                                                        KimbetTheme::FontDesign::Monospaced, 1.2);
    const double trailingWidth = KimbetTheme::textWidth(m_trailing, trailingFont, 1.2);
    const double room = std::max(0.0, w - 48 - 12 - trailingWidth);
    const double wordTop = (h - kimbetpaint::lineHeight(wordFont)) / 2;
    kimbetpaint::drawLine(p, wordFont, KimbetTheme::textWhite(), m_word, QPointF(24, wordTop), room);
    const double trailingTop = (h - kimbetpaint::lineHeight(trailingFont)) / 2;
    kimbetpaint::drawLine(p, trailingFont, KimbetTheme::textMid(), m_trailing,
                          QPointF(w - 24 - trailingWidth, trailingTop));
}

// ---- collapsing head ----

HubCollapsingHeader::HubCollapsingHeader(HubHeaderCollapse *collapse, const QString &section, const QString &word,
                                         const QString &trailing, double gapTall, double gapCompact, bool drawsGap,
                                         QWidget *tall, QWidget *parent)
    : QWidget(parent)
    , m_collapse(collapse)
    , m_gapTall(gapTall)
    , m_gapCompact(gapCompact)
    , m_drawsGap(drawsGap)
    , m_tall(tall)
    , m_band(new HubCompactBand(section, word, trailing, this))
    , m_tallFade(new QGraphicsOpacityEffect(this))
    , m_bandFade(new QGraphicsOpacityEffect(this))
{
    m_tall->setParent(this);
    m_tall->setGraphicsEffect(m_tallFade);
    m_band->setGraphicsEffect(m_bandFade);
    m_band->raise();
    m_tall->installEventFilter(this);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    connect(collapse, &HubHeaderCollapse::fractionChanged, this, [this] {
        follow();
        measure();
    });
    connect(collapse, &HubHeaderCollapse::tallChanged, this, &HubCollapsingHeader::follow);
    measure();
    follow();
}

void HubCollapsingHeader::setWords(const QString &section, const QString &word, const QString &trailing)
{
    m_band->setWords(section, word, trailing);
}

double HubCollapsingHeader::stackHeight() const
{
    const double T = m_collapse->tall();
    const double f = m_collapse->fraction();
    if (T <= 0)
        return naturalHeight(m_tall);
    return T - f * std::max(T - HubHeaderCollapse::compactHeight, 0.0);
}

double HubCollapsingHeader::gap() const
{
    return m_gapTall - m_collapse->fraction() * (m_gapTall - m_gapCompact);
}

double HubCollapsingHeader::tallOpacity() const
{
    return std::max(1 - 2 * m_collapse->fraction(), 0.0);
}

double HubCollapsingHeader::bandOpacity() const
{
    return std::max(2 * m_collapse->fraction() - 1, 0.0);
}

QSize HubCollapsingHeader::sizeHint() const
{
    return QSize(m_tall->sizeHint().width(), points(stackHeight() + (m_drawsGap ? gap() : 0)));
}

void HubCollapsingHeader::resizeEvent(QResizeEvent *)
{
    follow();
}

bool HubCollapsingHeader::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_tall && event->type() == QEvent::LayoutRequest)
        measure();
    return QWidget::eventFilter(watched, event);
}

void HubCollapsingHeader::measure()
{
    // The open head's natural height, taken only while the head is open.
    if (!m_collapse || m_collapse->fraction() != 0)
        return;
    m_collapse->measured(naturalHeight(m_tall));
}

void HubCollapsingHeader::follow()
{
    if (!m_collapse)
        return;
    const double T = m_collapse->tall();
    const double f = m_collapse->fraction();
    const double travel = std::max(T - HubHeaderCollapse::compactHeight, 0.0);
    const double stack = stackHeight();
    const int tallHeight = T > 0 ? points(T) : naturalHeight(m_tall);
    m_tall->setGeometry(0, points(-travel * f), width(), tallHeight);
    KimbetMotion::setFadeOpacity(m_tallFade, tallOpacity());
    m_band->setGeometry(0, 0, width(), int(HubHeaderCollapse::compactHeight));
    KimbetMotion::setFadeOpacity(m_bandFade, bandOpacity());
    m_band->setVisible(bandOpacity() > 0);
    // The stack is cut off at its frame; the gap below stays clear.
    setMask(QRegion(0, 0, width(), points(stack)));
    setFixedHeight(points(stack + (m_drawsGap ? gap() : 0)));
}

// ---- follower ----

HubCollapseFollower::HubCollapseFollower(HubHeaderCollapse *collapse, double gapTall, double gapCompact,
                                         QWidget *content, QWidget *parent)
    : QWidget(parent)
    , m_collapse(collapse)
    , m_gapTall(gapTall)
    , m_gapCompact(gapCompact)
    , m_content(content)
{
    m_content->setParent(this);
    connect(collapse, &HubHeaderCollapse::fractionChanged, this, &HubCollapseFollower::follow);
    connect(collapse, &HubHeaderCollapse::tallChanged, this, &HubCollapseFollower::follow);
    connect(collapse, &HubHeaderCollapse::liftChanged, this, &HubCollapseFollower::follow);
    follow();
}

double HubCollapseFollower::offset() const
{
    return m_collapse ? m_collapse->slack(m_gapTall, m_gapCompact) - m_collapse->lift() : 0;
}

void HubCollapseFollower::resizeEvent(QResizeEvent *)
{
    follow();
}

void HubCollapseFollower::follow()
{
    // The content keeps the follower's frame (taller by the rows that lift
    // away when the page scrolls as one); what is pushed below it is cut.
    const double extra = m_collapse ? m_collapse->extra() : 0;
    m_content->setGeometry(0, points(offset()), width(), height() + points(extra));
}

// ---- rail box ----

HubRailBox::HubRailBox(HubHeaderCollapse *collapse, double gapTall, double gapCompact, bool stroke, QWidget *parent)
    : QWidget(parent)
    , m_collapse(collapse)
    , m_gapTall(gapTall)
    , m_gapCompact(gapCompact)
    , m_stroke(stroke)
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
    connect(collapse, &HubHeaderCollapse::fractionChanged, this, qOverload<>(&QWidget::update));
    connect(collapse, &HubHeaderCollapse::tallChanged, this, qOverload<>(&QWidget::update));
}

QRectF HubRailBox::boxRect() const
{
    const double slack = m_collapse ? m_collapse->slack(m_gapTall, m_gapCompact) : 0;
    return QRectF(0, 0, width(), std::max(0.0, height() - slack));
}

void HubRailBox::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    const QRectF box = boxRect();
    if (m_stroke) {
        QColor frame(46, 49, 56);
        frame.setAlphaF(0.9f);
        kimbetpaint::strokeInside(p, box, frame);
    } else {
        QColor fill(30, 32, 36);
        fill.setAlphaF(0.74f);
        p.fillRect(box, fill);
    }
}

// ---- scroll observer ----

HubScrollObserver::HubScrollObserver(OnScroll onScroll, QObject *parent)
    : QObject(parent)
    , m_onScroll(std::move(onScroll))
{
}

void HubScrollObserver::attach(QAbstractScrollArea *area)
{
    if (m_area == area)
        return;
    for (const QMetaObject::Connection &connection : std::as_const(m_connections))
        disconnect(connection);
    m_connections.clear();
    m_area = area;
    if (!area)
        return;
    QScrollBar *bar = area->verticalScrollBar();
    m_connections << connect(bar, &QScrollBar::valueChanged, this, &HubScrollObserver::report);
    m_connections << connect(bar, &QScrollBar::rangeChanged, this, &HubScrollObserver::report);
    report();
}

void HubScrollObserver::report()
{
    if (!m_area || !m_onScroll)
        return;
    const QScrollBar *bar = m_area->verticalScrollBar();
    m_onScroll(double(bar->value()), double(std::max(bar->maximum(), 0)));
}

// ---- slack inset ----

HubScrollSlackInset::HubScrollSlackInset(QAbstractScrollArea *area, QObject *parent)
    : QObject(parent)
    , m_area(area)
{
}

void HubScrollSlackInset::setSlack(double slack)
{
    m_slack = slack;
    if (!m_area)
        return;
    const double rounded = std::round(2 * slack) / 2;
    if (rounded == m_inset)
        return;
    m_inset = rounded;
    ++m_writes;
    if (!m_filler) {
        // A clear widget under the bar takes the inset's height from it.
        auto *filler = new QWidget;
        filler->setAttribute(Qt::WA_TransparentForMouseEvents);
        m_area->addScrollBarWidget(filler, Qt::AlignBottom);
        m_filler = filler;
    }
    m_filler->setFixedHeight(int(std::ceil(rounded)));
    m_filler->setVisible(rounded > 0);
}

// ---- slack ----

HubScrollSlack::HubScrollSlack(HubHeaderCollapse *collapse, double gapTall, double gapCompact,
                               QAbstractScrollArea *area, QObject *parent)
    : QObject(parent)
    , m_collapse(collapse)
    , m_gapTall(gapTall)
    , m_gapCompact(gapCompact)
    , m_inset(new HubScrollSlackInset(area, this))
{
    connect(collapse, &HubHeaderCollapse::fractionChanged, this, &HubScrollSlack::follow);
    connect(collapse, &HubHeaderCollapse::tallChanged, this, &HubScrollSlack::follow);
    connect(collapse, &HubHeaderCollapse::liftChanged, this, &HubScrollSlack::follow);
    follow();
}

void HubScrollSlack::follow()
{
    if (m_collapse)
        m_inset->setSlack(m_collapse->hiddenBelow(m_gapTall, m_gapCompact));
}

HubScrollSlackSpacer::HubScrollSlackSpacer(HubHeaderCollapse *collapse, double gapTall, double gapCompact,
                                           QWidget *parent)
    : QWidget(parent)
    , m_collapse(collapse)
    , m_gapTall(gapTall)
    , m_gapCompact(gapCompact)
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
    connect(collapse, &HubHeaderCollapse::fractionChanged, this, &HubScrollSlackSpacer::follow);
    connect(collapse, &HubHeaderCollapse::tallChanged, this, &HubScrollSlackSpacer::follow);
    follow();
}

void HubScrollSlackSpacer::follow()
{
    if (m_collapse)
        setFixedHeight(points(m_collapse->slackAtRestIfResting(m_gapTall, m_gapCompact)));
}
