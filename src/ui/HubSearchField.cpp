#include "ui/HubSearchField.h"

#include <cmath>

#include <QEvent>
#include <QFocusEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

#include "ui/KimbetControl.h"
#include "ui/KimbetKit.h"
#include "ui/KimbetMotion.h"
#include "ui/KimbetPaint.h"
#include "ui/KimbetTheme.h"

namespace {

constexpr double padding = 15.0;
constexpr double spacing = 12.0;
constexpr double glyphSide = 12.0;
constexpr double clearSide = 14.0;

} // namespace

// The "x" that empties the field.
class HubSearchClearButton final : public KimbetControl
{
public:
    explicit HubSearchClearButton(QWidget *parent)
        : KimbetControl(PressLook::Plain, parent)
    {
        setToolTip(QStringLiteral("Clear the search"));
        setAccessibleName(QStringLiteral("Clear the search"));
        setFocusPolicy(Qt::NoFocus);
        setCursor(Qt::ArrowCursor);
    }
    QSize sizeHint() const override { return QSize(int(clearSide), int(clearSide)); }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QPen(KimbetTheme::textMid(), 1.2, Qt::SolidLine, Qt::RoundCap));
        const QRectF box = QRectF(rect()).adjusted(3.5, 3.5, -3.5, -3.5);
        p.drawLine(box.topLeft(), box.bottomRight());
        p.drawLine(box.topRight(), box.bottomLeft());
    }
};

HubSearchField::HubSearchField(const QString &text, const QString &placeholder, std::optional<double> height,
                               QWidget *parent)
    : QWidget(parent)
    , m_edit(new QLineEdit(text, this))
    , m_clear(new HubSearchClearButton(this))
    , m_focusTween(new KimbetTween(0.0, this))
    , m_height(height)
{
    setAttribute(Qt::WA_Hover);
    setCursor(Qt::IBeamCursor);
    m_edit->setPlaceholderText(placeholder);
    m_edit->setFrame(false);
    m_edit->setFont(KimbetTheme::face(QStringLiteral("JetBrainsMono-Regular"), 13, KimbetTheme::FontDesign::Monospaced));
    QPalette palette = m_edit->palette();
    palette.setColor(QPalette::Text, KimbetTheme::textHi());
    palette.setColor(QPalette::Base, Qt::transparent);
    QColor placeholderColor = KimbetTheme::textMid();
    palette.setColor(QPalette::PlaceholderText, placeholderColor);
    palette.setColor(QPalette::Highlight, KimbetTheme::brand());
    m_edit->setPalette(palette);
    m_edit->setAttribute(Qt::WA_MacShowFocusRect, false);
    m_edit->setStyleSheet(QStringLiteral("QLineEdit{background:transparent;border:none;padding:0;}"));
    m_edit->installEventFilter(this);
    m_clear->setVisible(!text.isEmpty());
    if (m_height)
        setFixedHeight(int(std::lround(*m_height)));

    connect(m_edit, &QLineEdit::textEdited, this, [this](const QString &t) {
        m_clear->setVisible(!t.isEmpty());
        layoutParts();
        emit textEdited(t);
    });
    connect(m_clear, &QAbstractButton::clicked, this, [this] {
        m_edit->clear();
        m_clear->setVisible(false);
        layoutParts();
        emit textEdited(QString());
    });
    connect(m_focusTween, &KimbetTween::valueChanged, this, qOverload<>(&QWidget::update));
    layoutParts();
}

QString HubSearchField::text() const
{
    return m_edit->text();
}

void HubSearchField::setText(const QString &text)
{
    if (text == m_edit->text())
        return;
    m_edit->setText(text);
    m_clear->setVisible(!text.isEmpty());
    layoutParts();
}

QString HubSearchField::placeholder() const
{
    return m_edit->placeholderText();
}

bool HubSearchField::showsClearButton() const
{
    return !m_clear->isHidden();
}

QWidget *HubSearchField::clearButton() const
{
    return m_clear;
}

QColor HubSearchField::borderColor() const
{
    return KimbetControl::mix(KimbetTheme::strokeSoft(), KimbetTheme::brand(), m_focusTween->value());
}

void HubSearchField::setFocused(bool focused)
{
    if (focused)
        m_edit->setFocus(Qt::OtherFocusReason);
    else if (m_edit->hasFocus())
        m_edit->clearFocus();
    setFocusedFlag(focused);
}

void HubSearchField::setFocusedFlag(bool focused)
{
    if (focused == m_focused)
        return;
    m_focused = focused;
    m_focusTween->animateTo(focused ? 1.0 : 0.0, KimbetKit::Duration::state);
    update();
    emit focusedChanged(focused);
}

bool HubSearchField::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_edit) {
        if (event->type() == QEvent::FocusIn)
            setFocusedFlag(true);
        else if (event->type() == QEvent::FocusOut)
            setFocusedFlag(false);
    }
    return QWidget::eventFilter(watched, event);
}

QSize HubSearchField::sizeHint() const
{
    const double line = kimbetpaint::lineHeight(m_edit->font());
    const double h = m_height ? *m_height : std::max(line, glyphSide);
    return kimbetpaint::ceilSize(padding * 2 + glyphSide + spacing + 160, h);
}

int HubSearchField::placeholderWidth() const
{
    // The text field's own side margins are two points each; the clear
    // button stands only while there is text, and then the placeholder is
    // not shown.
    const double text = kimbetpaint::lineWidth(placeholder(), m_edit->font()) + 4;
    return int(std::ceil(padding + glyphSide + spacing + text + padding));
}

QSize HubSearchField::minimumSizeHint() const
{
    const QSize hint = sizeHint();
    return QSize(int(padding * 2 + glyphSide + spacing + 40), hint.height());
}

void HubSearchField::resizeEvent(QResizeEvent *)
{
    layoutParts();
}

void HubSearchField::layoutParts()
{
    const double h = height();
    double right = width() - padding;
    if (!m_clear->isHidden()) {
        m_clear->setGeometry(int(right - clearSide), int((h - clearSide) / 2), int(clearSide), int(clearSide));
        right -= clearSide + spacing;
    }
    const double left = padding + glyphSide + spacing;
    const int lineHeight = int(std::ceil(std::max(kimbetpaint::lineHeight(m_edit->font()), 16.0)));
    m_edit->setGeometry(int(left), int((h - lineHeight) / 2), std::max(0, int(right - left)), lineHeight);
}

void HubSearchField::mousePressEvent(QMouseEvent *event)
{
    // The whole rectangle puts the caret in the text field.
    setFocused(true);
    event->accept();
}

void HubSearchField::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QColor well(19, 20, 23);
    well.setAlphaF(0.72);
    p.fillRect(rect(), well);
    kimbetpaint::strokeInside(p, QRectF(rect()), borderColor());

    // The magnifier: a ring and its handle.
    const double cy = height() / 2.0;
    const QRectF box(padding, cy - glyphSide / 2, glyphSide, glyphSide);
    p.setPen(QPen(KimbetTheme::textMid(), 1.3, Qt::SolidLine, Qt::RoundCap));
    p.setBrush(Qt::NoBrush);
    const QRectF ring(box.left() + 0.5, box.top() + 0.5, glyphSide * 0.68, glyphSide * 0.68);
    p.drawEllipse(ring);
    p.drawLine(QPointF(ring.right() - 1.0, ring.bottom() - 1.0), QPointF(box.right() - 0.5, box.bottom() - 0.5));
}
