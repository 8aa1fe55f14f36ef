#include "ui/HubSupportTarget.h"

#include <QPainter>

#include "ui/KimbetPaint.h"
#include "ui/KimbetTheme.h"

using kimbetpaint::lineHeight;
using kimbetpaint::lineWidth;

namespace {
const QString arrow = QStringLiteral("\u2192");
}

HubSupportTarget::HubSupportTarget(const QString &title, const QString &subtitle, const QString &trailing,
                                   Action action, QWidget *parent)
    : KimbetControl(PressLook::Dims, parent)
    , m_title(title)
    , m_subtitle(subtitle)
    , m_trailing(trailing)
    , m_action(std::move(action))
{
    setText(title);
    setToolTip(title);
    setFixedHeight(static_cast<int>(rowHeight));
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setCursor(Qt::PointingHandCursor);
    connect(this, &QAbstractButton::clicked, this, [this] {
        if (m_action)
            m_action();
    });
}

void HubSupportTarget::setSubtitle(const QString &subtitle)
{
    if (subtitle == m_subtitle)
        return;
    m_subtitle = subtitle;
    update();
}

QFont HubSupportTarget::titleFont()
{
    return KimbetTheme::mono(13, 0.26);
}

QFont HubSupportTarget::subtitleFont()
{
    return KimbetTheme::mono(10, 1.2);
}

QFont HubSupportTarget::trailingFont(const QString &trailing)
{
    return trailing == arrow ? KimbetTheme::mono(13, 0.0) : KimbetTheme::mono(11, 1.54);
}

QColor HubSupportTarget::groundColor() const
{
    QColor clear = KimbetTheme::sidebarActive();
    clear.setAlpha(0);
    return mix(clear, KimbetTheme::sidebarActive(), hoverProgress());
}

QSize HubSupportTarget::sizeHint() const
{
    const double text = std::max(lineWidth(m_title, titleFont()), lineWidth(m_subtitle, subtitleFont()));
    const double width = 2 * sideInset + text + trailingGap + lineWidth(m_trailing, trailingFont(m_trailing));
    return kimbetpaint::ceilSize(width, rowHeight);
}

QSize HubSupportTarget::minimumSizeHint() const
{
    return QSize(0, static_cast<int>(rowHeight));
}

void HubSupportTarget::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::TextAntialiasing, true);
    const QRectF bounds = rect();
    const QColor ground = groundColor();
    if (ground.alpha() > 0)
        p.fillRect(bounds, ground);

    // Only the label dims while held; the ground and outline stay.
    p.save();
    p.setOpacity(pressOpacity());
    const QFont tail = trailingFont(m_trailing);
    const double tailWidth = lineWidth(m_trailing, tail);
    const double tailX = bounds.width() - sideInset - tailWidth;
    kimbetpaint::drawLine(p, tail, KimbetTheme::brand(), m_trailing,
                          QPointF(tailX, (bounds.height() - lineHeight(tail)) / 2.0));

    const QFont titleFace = titleFont();
    const QFont subFace = subtitleFont();
    const double block = lineHeight(titleFace) + textGap + lineHeight(subFace);
    const double top = (bounds.height() - block) / 2.0;
    const double room = std::max(0.0, tailX - trailingGap - sideInset);
    kimbetpaint::drawLine(p, titleFace, KimbetTheme::textWhite(), m_title, QPointF(sideInset, top), room);
    kimbetpaint::drawLine(p, subFace, KimbetTheme::textMid(), m_subtitle,
                          QPointF(sideInset, top + lineHeight(titleFace) + textGap), room);
    p.restore();

    kimbetpaint::strokeInside(p, bounds, KimbetTheme::hairline());
}
