#include "ui/HubPageWell.h"

#include <algorithm>
#include <cmath>

#include <QEvent>
#include <QPainter>
#include <QScrollBar>
#include <QVBoxLayout>

namespace {
constexpr const char *wellWidthProperty = "hubWellWidth";
}

void HubPageWell::styleScrollBar(QScrollBar *bar)
{
    bar->setStyleSheet(QStringLiteral(
        "QScrollBar:vertical { background: transparent; width: 8px; margin: 0; }"
        "QScrollBar::handle:vertical { background: rgba(255, 255, 255, 64); min-height: 24px;"
        " border-radius: 3px; margin: 2px; }"
        "QScrollBar::add-line:vertical, QScrollBar::sub-line:vertical { height: 0; }"
        "QScrollBar::add-page:vertical, QScrollBar::sub-page:vertical { background: none; }"));
}

HubPageWell::HubPageWell(QWidget *parent)
    : QScrollArea(parent)
    , m_content(new QWidget)
    , m_column(new QVBoxLayout(m_content))
{
    setFrameShape(QFrame::NoFrame);
    setWidgetResizable(true);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setAlignment(Qt::AlignLeft | Qt::AlignTop);
    styleScrollBar(verticalScrollBar());
    viewport()->setAutoFillBackground(false);
    m_content->setAutoFillBackground(false);
    placeColumn();
    verticalScrollBar()->installEventFilter(this);
    m_column->setSpacing(0);
    // Top only: a horizontal alignment would shrink the column to its
    // natural width instead of the full width offered. Views that do not
    // grow still sit at the leading edge.
    m_column->setAlignment(Qt::AlignTop);
    setWidget(m_content);
    publish();
}

void HubPageWell::placeColumn()
{
    // The scroll bar takes its width from the viewport; the column's right
    // margin gives it back, so the column (and what stands at its right
    // edge, REFRESH) keeps its place and width whether the page scrolls or
    // not. The slim bar then sits in the margin.
    const int m = static_cast<int>(margin);
    QScrollBar *bar = verticalScrollBar();
    const int taken = bar && bar->isVisibleTo(this) ? std::min(m, bar->sizeHint().width()) : 0;
    const QMargins wanted(m, 0, m - taken, m);
    if (m_column->contentsMargins() != wanted)
        m_column->setContentsMargins(wanted);
}

bool HubPageWell::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == verticalScrollBar() && (event->type() == QEvent::Show || event->type() == QEvent::Hide))
        placeColumn();
    return QScrollArea::eventFilter(watched, event);
}

double HubPageWell::hubWellWidth(const QWidget *widget)
{
    for (const QWidget *w = widget; w; w = w->parentWidget()) {
        const QVariant value = w->property(wellWidthProperty);
        if (value.isValid())
            return value.toDouble();
    }
    return defaultWellWidth;
}

void HubPageWell::setHubWellWidth(QWidget *widget, double width)
{
    widget->setProperty(wellWidthProperty, width);
}

double HubPageWell::contentWidth() const
{
    if (m_measuredWidth > 0.0)
        return std::max(m_measuredWidth - 2 * margin, 0.0);
    return hubWellWidth(parentWidget());
}

void HubPageWell::adopt(double width)
{
    if (width > 0.0 && std::fabs(std::max(width - 2 * margin, 0.0) - contentWidth()) > 0.5) {
        m_measuredWidth = width;
        publish();
    }
}

void HubPageWell::publish()
{
    const double width = contentWidth();
    const QVariant old = m_content->property(wellWidthProperty);
    setHubWellWidth(m_content, width);
    if (!old.isValid() || old.toDouble() != width)
        emit contentWidthChanged(width);
}

void HubPageWell::resizeEvent(QResizeEvent *event)
{
    QScrollArea::resizeEvent(event);
    adopt(width());
}

void HubPageWell::showEvent(QShowEvent *event)
{
    QScrollArea::showEvent(event);
    // Nothing measured yet: pass on what the surroundings say.
    if (m_measuredWidth <= 0.0)
        publish();
    else
        adopt(width());
}

HubHairline::HubHairline(double opacity, QWidget *parent)
    : QWidget(parent)
    , m_opacity(opacity)
{
    setFixedHeight(1);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

QColor HubHairline::color() const
{
    QColor c = QColor::fromRgb(38, 40, 46);
    c.setAlphaF(static_cast<float>(std::clamp(m_opacity, 0.0, 1.0)));
    return c;
}

void HubHairline::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.fillRect(rect(), color());
}
