#include "ui/KimbetScreens.h"

#include <cmath>
#include <limits>

#include <QPainter>

#include "ui/HubShownText.h"
#include "ui/KimbetPaint.h"
#include "ui/KimbetTheme.h"

using kimbetpaint::lineHeight;
using kimbetpaint::lineWidth;

// ---- KimbetActionButton ----

namespace {
constexpr double actionPadX = 18.0;
constexpr double actionPadY = 8.0;
} // namespace

KimbetActionButton::KimbetActionButton(const QString &title, Kind kind, QWidget *parent)
    : KimbetControl(PressLook::Plain, parent)
    , m_kind(kind)
{
    setText(title);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

QFont KimbetActionButton::titleFont()
{
    return KimbetTheme::mono(12, 0.8);
}

void KimbetActionButton::setTitle(const QString &title)
{
    setText(title);
    updateGeometry();
    placeMark();
    update();
}

void KimbetActionButton::setKind(Kind kind)
{
    m_kind = kind;
    update();
}

void KimbetActionButton::setFullWidth(bool fullWidth)
{
    m_fullWidth = fullWidth;
    setSizePolicy(fullWidth ? QSizePolicy::Expanding : QSizePolicy::Fixed, QSizePolicy::Fixed);
    updateGeometry();
    placeMark();
}

void KimbetActionButton::setMark(QWidget *mark, double gap)
{
    if (m_mark && m_mark != mark)
        m_mark->deleteLater();
    m_mark = mark;
    m_markGap = gap;
    if (mark) {
        mark->setParent(this);
        mark->setAttribute(Qt::WA_TransparentForMouseEvents);
        mark->show();
    }
    updateGeometry();
    placeMark();
}

QColor KimbetActionButton::textColor() const
{
    if (!isEnabled())
        return KimbetTheme::textLow();
    const double t = hoverProgress();
    switch (m_kind) {
    case Kind::Primary:
        return KimbetTheme::textInverse();
    case Kind::Neutral:
        return mix(KimbetTheme::textWhite(), KimbetTheme::textInverse(), t);
    case Kind::Buy:
        return mix(KimbetTheme::brand(), KimbetTheme::textInverse(), t);
    case Kind::Danger:
        return mix(KimbetTheme::statusError(), KimbetTheme::textWhite(), t);
    }
    return KimbetTheme::textWhite();
}

QColor KimbetActionButton::fillColor() const
{
    if (!isEnabled())
        return KimbetTheme::bgControl();
    const double t = hoverProgress();
    switch (m_kind) {
    case Kind::Primary:
        return mix(KimbetTheme::textWhite(), KimbetTheme::brand(), t);
    case Kind::Neutral:
        return mix(Qt::transparent, KimbetTheme::textWhite(), t);
    case Kind::Buy:
        return mix(Qt::transparent, KimbetTheme::brand(), t);
    case Kind::Danger:
        return mix(Qt::transparent, KimbetTheme::statusError(), t);
    }
    return Qt::transparent;
}

QColor KimbetActionButton::borderColor() const
{
    if (!isEnabled())
        return Qt::transparent;
    switch (m_kind) {
    case Kind::Primary:
        return Qt::transparent;
    case Kind::Neutral:
        return KimbetTheme::strokeSoft();
    case Kind::Buy:
        return KimbetTheme::brand();
    case Kind::Danger:
        return KimbetTheme::statusError();
    }
    return Qt::transparent;
}

double KimbetActionButton::contentWidth() const
{
    double width = lineWidth(text(), titleFont());
    if (m_mark)
        width += m_mark->sizeHint().width() + m_markGap;
    return width;
}

QSize KimbetActionButton::sizeHint() const
{
    double height = lineHeight(titleFont());
    if (m_mark)
        height = std::max(height, double(m_mark->sizeHint().height()));
    return kimbetpaint::ceilSize(contentWidth() + 2 * actionPadX, height + 2 * actionPadY);
}

QSize KimbetActionButton::minimumSizeHint() const
{
    // The title may be cut with an ellipsis; the margins and mark stay.
    const QSize natural = sizeHint();
    double width = 2 * actionPadX;
    if (m_mark)
        width += m_mark->sizeHint().width() + m_markGap;
    return QSize(static_cast<int>(std::ceil(width)), natural.height());
}

QRectF KimbetActionButton::titleRect() const
{
    const double room = std::max(0.0, width() - 2 * actionPadX);
    const double markWidth = m_mark ? m_mark->sizeHint().width() + m_markGap : 0.0;
    const double title = std::min(lineWidth(text(), titleFont()), std::max(0.0, room - markWidth));
    const double content = markWidth + title;
    // Content is centred when the button is wider than it (full width),
    // otherwise it starts at the margin.
    const double left = actionPadX + std::max(0.0, (room - content) / 2.0) + markWidth;
    const double h = lineHeight(titleFont());
    return QRectF(left, (height() - h) / 2.0, title, h);
}

void KimbetActionButton::placeMark()
{
    if (!m_mark)
        return;
    const QSize size = m_mark->sizeHint();
    const QRectF title = titleRect();
    m_mark->setGeometry(static_cast<int>(std::round(title.left() - m_markGap - size.width())),
                        static_cast<int>(std::round((height() - size.height()) / 2.0)), size.width(), size.height());
}

void KimbetActionButton::resizeEvent(QResizeEvent *event)
{
    KimbetControl::resizeEvent(event);
    placeMark();
}

void KimbetActionButton::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::TextAntialiasing, true);
    const QColor fill = fillColor();
    if (fill.alpha() > 0)
        p.fillRect(rect(), fill);
    kimbetpaint::strokeInside(p, rect(), borderColor());
    const QRectF title = titleRect();
    kimbetpaint::drawLine(p, titleFont(), textColor(), text(), title.topLeft(), title.width());
}

// ---- KimbetTextButton ----

KimbetTextButton::KimbetTextButton(const QString &title, const QColor &rest, const QColor &hover, bool underline,
                                   QWidget *parent)
    : KimbetControl(PressLook::Plain, parent)
    , m_rest(rest)
    , m_hover(hover)
    , m_underline(underline)
{
    setText(title);
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

QFont KimbetTextButton::titleFont()
{
    return KimbetTheme::mono(11, 0.8);
}

QColor KimbetTextButton::textColor() const
{
    return mix(m_rest, m_hover, hoverProgress());
}

namespace {

QFont underlined(QFont font, bool underline)
{
    font.setUnderline(underline);
    return font;
}

QRectF wrappedRect(const QString &text, const QFont &font, double width)
{
    return QFontMetricsF(font).boundingRect(QRectF(0, 0, width, 1e6), Qt::TextWordWrap | Qt::AlignLeft, text);
}

} // namespace

QSize KimbetTextButton::sizeHint() const
{
    return kimbetpaint::ceilSize(lineWidth(text(), titleFont()), lineHeight(titleFont()));
}

QSize KimbetTextButton::minimumSizeHint() const
{
    // The longest word stays whole.
    double widest = 0.0;
    for (const QString &word : text().split(QLatin1Char(' '), Qt::SkipEmptyParts))
        widest = std::max(widest, lineWidth(word, titleFont()));
    return kimbetpaint::ceilSize(widest, lineHeight(titleFont()));
}

int KimbetTextButton::heightForWidth(int width) const
{
    if (width >= sizeHint().width())
        return sizeHint().height();
    return static_cast<int>(std::ceil(wrappedRect(text(), titleFont(), width).height()));
}

void KimbetTextButton::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::TextAntialiasing, true);
    p.setFont(underlined(titleFont(), m_underline));
    p.setPen(textColor());
    if (width() >= sizeHint().width())
        p.drawText(QPointF(0, QFontMetricsF(titleFont()).ascent()), text());
    else
        p.drawText(QRectF(rect()), Qt::TextWordWrap | Qt::AlignLeft | Qt::AlignTop, text());
}

KimbetLinkText::KimbetLinkText(const QString &title, QWidget *parent)
    : KimbetTextButton(title, KimbetTheme::brand(), KimbetTheme::textWhite(), false, parent)
{
}

KimbetMutedTextButton::KimbetMutedTextButton(const QString &title, bool underline, const QColor &hoverColor,
                                             QWidget *parent)
    : KimbetTextButton(title, KimbetTheme::textMid(), hoverColor, underline, parent)
{
}

// ---- KimbetOfflineBanner ----

namespace {
constexpr double bannerSpacing = 12.0;
} // namespace

KimbetOfflineBanner::KimbetOfflineBanner(const QString &message, bool retry, QWidget *parent)
    : QWidget(parent)
    , m_message(QStringLiteral("// ") + hubShownUpper(message), messageFont())
{
    if (retry) {
        m_retry = new KimbetLinkText(QStringLiteral("RETRY \u2192"), this);
        connect(m_retry, &QAbstractButton::clicked, this, &KimbetOfflineBanner::retryRequested);
    }
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Minimum);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

QFont KimbetOfflineBanner::messageFont()
{
    return KimbetTheme::mono(10, 0.8);
}

double KimbetOfflineBanner::messageRoom(double width) const
{
    if (!m_retry)
        return std::max(0.0, width);
    return std::max(0.0, width - bannerSpacing - m_retry->sizeHint().width());
}

QSize KimbetOfflineBanner::sizeHint() const
{
    double width = m_message.naturalWidth();
    double height = lineHeight(messageFont());
    if (m_retry) {
        width += bannerSpacing + m_retry->sizeHint().width();
        height = std::max(height, double(m_retry->sizeHint().height()));
    }
    return kimbetpaint::ceilSize(width, height);
}

QSize KimbetOfflineBanner::minimumSizeHint() const
{
    const int retry = m_retry ? m_retry->sizeHint().width() + static_cast<int>(bannerSpacing) : 0;
    return QSize(retry + 40, heightForWidth(retry + 40));
}

int KimbetOfflineBanner::heightForWidth(int width) const
{
    const qsizetype count = lines(messageRoom(width)).size();
    double height = lineHeight(messageFont()) + (count > 1 ? QFontMetricsF(messageFont()).lineSpacing() : 0.0);
    if (m_retry)
        height = std::max(height, double(m_retry->sizeHint().height()));
    return static_cast<int>(std::ceil(height));
}

void KimbetOfflineBanner::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    if (m_retry) {
        const QSize size = m_retry->sizeHint();
        m_retry->setGeometry(width() - size.width(), (height() - size.height()) / 2, size.width(), size.height());
    }
}

void KimbetOfflineBanner::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::TextAntialiasing, true);
    const QFont font = messageFont();
    const QStringList shown = lines(messageRoom(width()));
    const double spacing = QFontMetricsF(font).lineSpacing();
    const double block = lineHeight(font) + (shown.size() > 1 ? spacing : 0.0);
    double top = (height() - block) / 2.0;
    for (const QString &line : shown) {
        kimbetpaint::drawLine(p, font, KimbetTheme::statusWarn(), line, QPointF(0, top));
        top += spacing;
    }
}

// ---- KimbetProgressCell ----

namespace {
constexpr double progressSpacing = 8.0;
constexpr double percentBox = 38.0;
constexpr double barHeight = 2.0;

QFont percentFont()
{
    return KimbetTheme::mono(11, 0.0);
}
} // namespace

KimbetProgressCell::KimbetProgressCell(std::optional<double> fraction, QWidget *parent)
    : QWidget(parent)
    , m_fraction(fraction)
{
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void KimbetProgressCell::setFraction(std::optional<double> fraction)
{
    if (fraction == m_fraction)
        return;
    m_fraction = fraction;
    update();
}

QString KimbetProgressCell::percentText(std::optional<double> fraction)
{
    if (!fraction)
        return QStringLiteral("...");
    const double percent = *fraction * 100.0;
    // Outside what a whole number can say there is nothing sensible to show.
    if (!std::isfinite(percent) || std::fabs(percent) > 9.0e18)
        return QStringLiteral("...");
    return QString::number(std::llround(percent)) + QLatin1Char('%'); // halves away from zero
}

QRectF KimbetProgressCell::barRect() const
{
    const double barWidth = std::max(0.0, width() - progressSpacing - percentBox);
    return QRectF(0, std::floor((height() - barHeight) / 2.0), barWidth, barHeight);
}

double KimbetProgressCell::fillWidth() const
{
    const double f = m_fraction && std::isfinite(*m_fraction) ? std::clamp(*m_fraction, 0.0, 1.0) : 0.0;
    return barRect().width() * f;
}

QSize KimbetProgressCell::sizeHint() const
{
    return kimbetpaint::ceilSize(120 + progressSpacing + percentBox, lineHeight(percentFont()));
}

QSize KimbetProgressCell::minimumSizeHint() const
{
    return kimbetpaint::ceilSize(progressSpacing + percentBox, lineHeight(percentFont()));
}

void KimbetProgressCell::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::TextAntialiasing, true);
    const QRectF bar = barRect();
    p.fillRect(bar, KimbetTheme::bgControl());
    p.fillRect(QRectF(bar.left(), bar.top(), fillWidth(), bar.height()), KimbetTheme::brand());
    const QFont font = percentFont();
    const QString text = percentText(m_fraction);
    const double textWidth = lineWidth(text, font);
    kimbetpaint::drawLine(p, font, KimbetTheme::textSecondary(), text,
                          QPointF(width() - textWidth, (height() - lineHeight(font)) / 2.0));
}
