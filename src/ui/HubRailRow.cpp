#include "ui/HubRailRow.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

#include "ui/HubDock.h"
#include "ui/KimbetKit.h"
#include "ui/KimbetMotion.h"
#include "ui/KimbetPaint.h"
#include "ui/KimbetTheme.h"

namespace {

// A rail row reads as a button that can be pressed and, while its product
// is on the stage, as selected.
class HubRailRowAccessible final : public QAccessibleWidget
{
public:
    explicit HubRailRowAccessible(HubRailRow *row)
        : QAccessibleWidget(row, QAccessible::Button)
    {
    }

    HubRailRow *row() const { return static_cast<HubRailRow *>(widget()); }

    QAccessible::State state() const override
    {
        QAccessible::State s = QAccessibleWidget::state();
        s.selectable = true;
        s.selected = row()->fields().isSelected;
        return s;
    }

    QString text(QAccessible::Text t) const override
    {
        if (t == QAccessible::Description)
            return row()->fields().subline;
        return QAccessibleWidget::text(t);
    }

    QStringList actionNames() const override { return {pressAction()}; }
    void doAction(const QString &name) override
    {
        if (name == pressAction() && row()->isEnabled())
            row()->click();
    }
};

QAccessibleInterface *hubRailRowAccessibleFactory(const QString &className, QObject *object)
{
    if (className == QLatin1String("HubRailRow"))
        if (auto *row = qobject_cast<HubRailRow *>(object))
            return new HubRailRowAccessible(row);
    return nullptr;
}

void installHubRailRowAccessible()
{
    static const bool installed = [] {
        QAccessible::installFactory(hubRailRowAccessibleFactory);
        return true;
    }();
    Q_UNUSED(installed);
}

} // namespace

// ---- chip and row ----

HubRailChipView::HubRailChipView(const HubRailChip &chip, QWidget *parent)
    : QWidget(parent)
    , m_chip(chip)
{
    setFixedSize(40, 18);
    setAccessibleName(chip.word);
}

void HubRailChipView::setChip(const HubRailChip &chip)
{
    if (chip == m_chip)
        return;
    m_chip = chip;
    setAccessibleName(chip.word);
    update();
}

void HubRailChipView::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.fillRect(rect(), m_chip.fill);
    const QFont font = KimbetTheme::monoMedium(9, 1.26);
    const double w = kimbetpaint::lineWidth(m_chip.word, font);
    const double h = kimbetpaint::lineHeight(font);
    kimbetpaint::drawLine(p, font, QColor(19, 20, 23), m_chip.word, QPointF((width() - w) / 2.0, (height() - h) / 2.0));
}

HubRailRow::HubRailRow(Fields fields, QWidget *parent)
    : KimbetControl(PressLook::Plain, parent)
    , m_fields(std::move(fields))
{
    installHubRailRowAccessible();
    setCursor(Qt::PointingHandCursor);
    setAccessibleName(m_fields.name);
    if (m_fields.chip)
        m_chip = new HubRailChipView(*m_fields.chip, this);
    if (m_fields.progress)
        m_bar = new HubProgressBar(m_fields.progress, m_fields.progressAccent, 2, this);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setFixedHeight(sizeHint().height());
    m_selection = new KimbetTween(m_fields.isSelected ? 1.0 : 0.0, this);
    connect(m_selection, &KimbetTween::valueChanged, this, qOverload<>(&QWidget::update));
    connect(this, &QAbstractButton::clicked, this, [this] {
        if (m_fields.action)
            m_fields.action();
    });
}

void HubRailRow::setFields(Fields fields)
{
    const bool same = fields.name == m_fields.name && fields.subline == m_fields.subline
                      && fields.sublineColor == m_fields.sublineColor && fields.trailing == m_fields.trailing
                      && fields.trailingColor == m_fields.trailingColor && fields.accent == m_fields.accent
                      && fields.isSelected == m_fields.isSelected && fields.progress == m_fields.progress
                      && fields.progressAccent == m_fields.progressAccent && fields.chip == m_fields.chip;
    const bool selectionChanged = fields.isSelected != m_fields.isSelected;
    m_fields = std::move(fields);
    if (same)
        return;
    if (selectionChanged) {
        m_selection->animateTo(m_fields.isSelected ? 1.0 : 0.0, KimbetKit::Duration::state);
        if (QAccessible::isActive()) {
            QAccessible::State changed;
            changed.selected = true;
            QAccessibleStateChangeEvent event(this, changed);
            QAccessible::updateAccessibility(&event);
        }
    }
    setAccessibleName(m_fields.name);
    if (m_fields.chip) {
        if (m_chip) {
            m_chip->setChip(*m_fields.chip);
        } else {
            m_chip = new HubRailChipView(*m_fields.chip, this);
            m_chip->show();
        }
    } else if (m_chip) {
        delete m_chip;
        m_chip = nullptr;
    }
    // The bar comes and goes with the transfer; the row itself stays.
    if (m_fields.progress) {
        if (m_bar) {
            m_bar->setFraction(m_fields.progress);
        } else {
            m_bar = new HubProgressBar(m_fields.progress, m_fields.progressAccent, 2, this);
            m_bar->show();
        }
    } else if (m_bar) {
        delete m_bar;
        m_bar = nullptr;
    }
    if (height() != sizeHint().height())
        setFixedHeight(sizeHint().height());
    placeParts();
    update();
}

double HubRailRow::selectionProgress() const
{
    return m_selection->value();
}

QSize HubRailRow::sizeHint() const
{
    return {272, 54 + (m_bar ? 2 : 0)};
}

void HubRailRow::resizeEvent(QResizeEvent *event)
{
    KimbetControl::resizeEvent(event);
    placeParts();
}

void HubRailRow::placeParts()
{
    const double trailingW = kimbetpaint::lineWidth(m_fields.trailing, KimbetTheme::mono(10, 0.6));
    if (m_chip) {
        const double right = width() - 14 - trailingW - (m_fields.trailing.isEmpty() ? 0 : 12);
        m_chip->move(int(std::round(right - 40)), (54 - 18) / 2);
    }
    if (m_bar)
        m_bar->setGeometry(0, 54, width(), 2);
}

void HubRailRow::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    const QRectF button(0, 0, width(), 54);
    // Hover fades in and out over the kit's state duration.
    // The selected fill and name fade in and out over the same duration.
    const double hover = hoverProgress();
    const double selected = selectionProgress();
    const QColor selectedFill = QColor::fromRgbF(38 / 255.0, 40 / 255.0, 46 / 255.0, 0.85);
    const QColor restingFill = hover > 0 ? mix(Qt::transparent, KimbetTheme::sidebarActive(), hover) : QColor(Qt::transparent);
    const QColor fill = mix(restingFill, selectedFill, selected);
    if (fill.alpha() > 0)
        p.fillRect(button, fill);
    if (m_fields.accent)
        p.fillRect(QRectF(14, 12, 2, 30), *m_fields.accent);
    const QFont nameFont = KimbetTheme::mono(13, 0.26);
    const QFont subFont = KimbetTheme::mono(10, 1.2);
    const QFont trailFont = KimbetTheme::mono(10, 0.6);
    const double trailingW = kimbetpaint::lineWidth(m_fields.trailing, trailFont);
    double room = width() - 14 - 28 - 8 - trailingW - (m_chip ? 40 + 12 : 0) - 14;
    const double textH = kimbetpaint::lineHeight(nameFont) + 4 + kimbetpaint::lineHeight(subFont);
    const double top = (54 - textH) / 2.0;
    const QColor nameColour = mix(mix(KimbetTheme::textHi(), KimbetTheme::textWhite(), hover),
                                  KimbetTheme::textWhite(), selected);
    kimbetpaint::drawLine(p, nameFont, nameColour, m_fields.name, QPointF(28, top), std::max(room, 0.0));
    kimbetpaint::drawLine(p, subFont, m_fields.sublineColor, m_fields.subline,
                          QPointF(28, top + kimbetpaint::lineHeight(nameFont) + 4), std::max(room, 0.0));
    if (!m_fields.trailing.isEmpty())
        kimbetpaint::drawLine(p, trailFont, m_fields.trailingColor, m_fields.trailing,
                              QPointF(width() - 14 - trailingW, (54 - kimbetpaint::lineHeight(trailFont)) / 2.0));
}
