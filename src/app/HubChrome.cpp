#include "app/HubChrome.h"

#include <cmath>

#include <QHBoxLayout>
#include <QMenu>
#include <QPainter>

#include "core/AppConfiguration.h"
#include "state/HubViewModel.h"
#include "ui/KimbetKit.h"
#include "ui/KimbetMotion.h"
#include "ui/KimbetPaint.h"
#include "ui/KimbetTheme.h"

namespace {

QFont barFont()
{
    return KimbetTheme::trackedFace(QStringLiteral("JetBrainsMono-Regular"), 11, KimbetTheme::FontDesign::Monospaced,
                                    1.54);
}

QFont wordmarkFont(bool bold)
{
    return KimbetTheme::trackedFace(bold ? QStringLiteral("JetBrainsMono-Bold") : QStringLiteral("JetBrainsMono-Regular"),
                                    12, KimbetTheme::FontDesign::Monospaced, 2.16);
}

double roundHalfAway(double v)
{
    return std::round(v);
}

} // namespace

double HubChromeMetrics::barTextWidth(const QString &text)
{
    return std::ceil(kimbetpaint::lineWidth(text, barFont()) - 1e-6);
}

double HubChromeMetrics::clampedNavLeft(double width)
{
    double reserve = barTextWidth(QStringLiteral("1 DOWNLOADING"));
    if (width >= 940)
        reserve += barTextWidth(contactAddress().toUpper()) + 36;
    const double left = width - 24 - reserve - 36 - stripWidth;
    return left <= 145 ? 145 : left;
}

double HubChromeMetrics::navLeft(double width)
{
    const double centred = roundHalfAway((width - stripWidth) * 0.5);
    return roundHalfAway(std::min(clampedNavLeft(width), centred));
}

double HubChromeMetrics::wordmarkLeadWidth()
{
    return kimbetpaint::lineWidth(QStringLiteral("KIMBET"), wordmarkFont(true)) - 2.16;
}

QString HubChromeMetrics::contactAddress()
{
    return AppConfiguration::supportEmail();
}

const QColor &HubWindowTitleBar::ground()
{
    static const QColor colour = QColor::fromRgb(23, 24, 27);
    return colour;
}

// --- HubChip ---------------------------------------------------------------

HubChip::HubChip(const QString &title, bool isActive, QWidget *parent)
    : KimbetControl(PressLook::Plain, parent)
    , m_active(isActive)
    , m_activeTween(new KimbetTween(isActive ? 1.0 : 0.0, this))
{
    setText(title);
    setCursor(Qt::PointingHandCursor);
    setAccessibleName(title);
    connect(m_activeTween, &KimbetTween::valueChanged, this, qOverload<>(&QWidget::update));
}

void HubChip::setActive(bool active)
{
    if (m_active == active)
        return;
    m_active = active;
    m_activeTween->animateTo(active ? 1.0 : 0.0, KimbetKit::Duration::state);
}

QFont HubChip::titleFont()
{
    return KimbetTheme::trackedFace(QStringLiteral("JetBrainsMono-Regular"), 10, KimbetTheme::FontDesign::Monospaced, 1.2);
}

QColor HubChip::textColor() const
{
    const QColor rest = mix(KimbetTheme::textMid(), KimbetTheme::textWhite(), hoverProgress());
    return mix(rest, KimbetTheme::textHi(), m_activeTween->value());
}

QColor HubChip::frameColor() const
{
    return mix(KimbetTheme::strokeSoft(), KimbetTheme::textHi(), m_activeTween->value());
}

QSize HubChip::sizeHint() const
{
    const QFont f = titleFont();
    return kimbetpaint::ceilSize(kimbetpaint::lineWidth(text(), f) + 24, kimbetpaint::lineHeight(f) + 14);
}

void HubChip::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing, false);
    kimbetpaint::strokeInside(p, QRectF(rect()), frameColor());
    const QFont f = titleFont();
    const double h = kimbetpaint::lineHeight(f);
    p.setRenderHint(QPainter::TextAntialiasing);
    kimbetpaint::drawLine(p, f, textColor(), text(), QPointF(12, (height() - h) / 2.0));
}

// --- HubDropdown ----------------------------------------------------------

HubDropdown::HubDropdown(const QString &title, bool isActive, double maxTitleWidth, QWidget *parent)
    : KimbetControl(PressLook::Plain, parent)
    , m_active(isActive)
    , m_maxTitleWidth(maxTitleWidth)
    , m_activeTween(new KimbetTween(isActive ? 1.0 : 0.0, this))
    , m_menu(new QMenu)
{
    setText(title);
    setAccessibleName(title);
    setCursor(Qt::PointingHandCursor);
    connect(m_activeTween, &KimbetTween::valueChanged, this, qOverload<>(&QWidget::update));
    // The kit's panel, painted from the first frame: the desktop's menu
    // look and a black window before the first paint do not fit the bar.
    const auto rgba = [](const QColor &c) {
        return QStringLiteral("rgba(%1, %2, %3, %4)").arg(c.red()).arg(c.green()).arg(c.blue()).arg(c.alpha());
    };
    m_menu->setStyleSheet(QStringLiteral("QMenu { background: %1; border: 1px solid %2; padding: 6px 0; }"
                                         "QMenu::item { color: %3; padding: 7px 16px; background: transparent; }"
                                         "QMenu::item:selected { color: %4; background: %5; }"
                                         "QMenu::item:disabled { color: %6; }"
                                         "QMenu::separator { height: 1px; background: %2; margin: 6px 0; }")
                              .arg(rgba(KimbetTheme::bgPanel()), rgba(KimbetTheme::strokeSoft()),
                                   rgba(KimbetTheme::textHi()), rgba(KimbetTheme::textWhite()),
                                   rgba(KimbetTheme::sidebarActive()), rgba(KimbetTheme::textLow())));
    m_menu->setFont(HubChip::titleFont());
    m_menu->setAttribute(Qt::WA_TranslucentBackground, false);
    m_menu->setAutoFillBackground(true);
    QPalette menuPalette = m_menu->palette();
    menuPalette.setColor(QPalette::Window, KimbetTheme::bgPanel());
    m_menu->setPalette(menuPalette);
    connect(this, &QAbstractButton::clicked, this, [this] {
        if (!m_menu->isEmpty())
            m_menu->popup(mapToGlobal(QPoint(0, height())));
    });
}

HubDropdown::~HubDropdown()
{
    delete m_menu;
}

void HubDropdown::setActive(bool active)
{
    if (m_active == active)
        return;
    m_active = active;
    m_activeTween->animateTo(active ? 1.0 : 0.0, KimbetKit::Duration::state);
}

void HubDropdown::setTitle(const QString &title)
{
    setText(title);
    setAccessibleName(title);
    updateGeometry();
    update();
}

QString HubDropdown::shownTitle() const
{
    return QFontMetricsF(HubChip::titleFont()).elidedText(text(), Qt::ElideRight, m_maxTitleWidth);
}

QColor HubDropdown::textColor() const
{
    const QColor rest = mix(KimbetTheme::textMid(), KimbetTheme::textWhite(), hoverProgress());
    return mix(rest, KimbetTheme::textHi(), m_activeTween->value());
}

QColor HubDropdown::frameColor() const
{
    return mix(KimbetTheme::strokeSoft(), KimbetTheme::textHi(), m_activeTween->value());
}

QSize HubDropdown::sizeHint() const
{
    const QFont f = HubChip::titleFont();
    return kimbetpaint::ceilSize(kimbetpaint::lineWidth(shownTitle(), f) + 24, kimbetpaint::lineHeight(f) + 14);
}

void HubDropdown::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    kimbetpaint::strokeInside(p, QRectF(rect()), frameColor());
    const QFont f = HubChip::titleFont();
    p.setRenderHint(QPainter::TextAntialiasing);
    kimbetpaint::drawLine(p, f, textColor(), shownTitle(), QPointF(12, (height() - kimbetpaint::lineHeight(f)) / 2.0));
}

// --- HubNavWord ------------------------------------------------------------

HubNavWord::HubNavWord(HubNavSection section, QWidget *parent)
    : KimbetControl(PressLook::Plain, parent)
    , m_section(section)
    , m_activeTween(new KimbetTween(0.0, this))
{
    const QString w = hubnav::word(section);
    setText(w);
    setCursor(Qt::PointingHandCursor);
    setAccessibleName(w);
    setToolTip(w.left(1) + w.mid(1).toLower());
    connect(m_activeTween, &KimbetTween::valueChanged, this, qOverload<>(&QWidget::update));
}

void HubNavWord::setActive(bool active)
{
    if (m_active == active)
        return;
    m_active = active;
    m_activeTween->animateTo(active ? 1.0 : 0.0, KimbetKit::Duration::state);
}

double HubNavWord::width(HubNavSection section)
{
    return HubChromeMetrics::barTextWidth(hubnav::word(section));
}

QColor HubNavWord::textColor() const
{
    const double t = std::max(m_activeTween->value(), hoverProgress());
    return mix(KimbetTheme::textMid(), KimbetTheme::textWhite(), t);
}

double HubNavWord::underlineOpacity() const
{
    return m_activeTween->value();
}

QSize HubNavWord::sizeHint() const
{
    // 13-point text frame, 8 points of space, a 2-point underline.
    return QSize(int(width(m_section)), 23);
}

void HubNavWord::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::TextAntialiasing);
    const QFont f = barFont();
    const double h = kimbetpaint::lineHeight(f);
    kimbetpaint::drawLine(p, f, textColor(), text(), QPointF(0, (13 - h) / 2.0));
    if (underlineOpacity() > 0) {
        QColor bar = KimbetTheme::brand();
        bar.setAlphaF(underlineOpacity());
        p.fillRect(QRectF(0, 21, width(m_section), 2), bar);
    }
}

// --- HubChromeBar ----------------------------------------------------------

HubChromeBar::HubChromeBar(HubViewModel *viewModel, bool signedIn, QWidget *parent)
    : QWidget(parent)
    , m_viewModel(viewModel)
    , m_signedIn(signedIn)
    , m_countOpacity(new KimbetTween(0.0, this))
{
    setFixedHeight(height);
    setAccessibleName(QStringLiteral("Kimbet Hub"));
    connect(m_countOpacity, &KimbetTween::valueChanged, this, qOverload<>(&QWidget::update));
    if (m_signedIn) {
        for (HubNavSection s : hubnav::visibleCases()) {
            auto *w = new HubNavWord(s, this);
            connect(w, &QAbstractButton::clicked, this, [this, s] { select(s); });
            m_words.append(w);
        }
        if (m_viewModel)
            connect(m_viewModel, &HubViewModel::selectedSectionChanged, this, &HubChromeBar::syncActive);
        syncActive();
    }
}

void HubChromeBar::setDownloadCount(int count, const QColor &accent)
{
    m_downloadAccent = accent;
    if (count > 0)
        m_downloadCount = count;
    m_countOpacity->animateTo(count > 0 ? 1.0 : 0.0, KimbetKit::Duration::state);
    if (count <= 0 && m_countOpacity->value() == 0.0)
        m_downloadCount = 0;
    update();
}

bool HubChromeBar::showsContactAddress() const
{
    return width() >= 940;
}

double HubChromeBar::navLeft() const
{
    return HubChromeMetrics::navLeft(width());
}

HubNavWord *HubChromeBar::word(HubNavSection section) const
{
    for (HubNavWord *w : m_words)
        if (w->section() == section)
            return w;
    return nullptr;
}

void HubChromeBar::select(HubNavSection section)
{
    if (!m_viewModel || hubnav::containing(m_viewModel->selectedSection()) == section)
        return;
    m_viewModel->setSelectedSection(hubnav::sections(section).constFirst());
}

void HubChromeBar::syncActive()
{
    if (!m_viewModel)
        return;
    const HubNavSection current = hubnav::containing(m_viewModel->selectedSection());
    for (HubNavWord *w : m_words)
        w->setActive(w->section() == current);
}

void HubChromeBar::resizeEvent(QResizeEvent *)
{
    layOutWords();
}

void HubChromeBar::layOutWords()
{
    double x = navLeft();
    const QList<HubNavSection> &cases = hubnav::visibleCases();
    for (qsizetype i = 0; i < m_words.size(); ++i) {
        HubNavWord *w = m_words.at(i);
        const QSize size = w->sizeHint();
        w->setGeometry(int(std::round(x)), 19, size.width(), size.height());
        if (i + 1 < cases.size()) {
            const double gap = std::max(8.0, hubnav::slotX(cases.at(i + 1)) - hubnav::slotX(cases.at(i))
                                                 - HubNavWord::width(cases.at(i)));
            x += HubNavWord::width(cases.at(i)) + gap;
        }
    }
}

void HubChromeBar::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::TextAntialiasing);
    QColor ground = KimbetTheme::bgBase();
    p.fillRect(rect(), ground);
    p.fillRect(QRectF(0, height - 1, width(), 1), QColor::fromRgb(38, 40, 46));

    // Wordmark.
    const QFont bold = wordmarkFont(true);
    const QFont regular = wordmarkFont(false);
    kimbetpaint::drawLine(p, bold, KimbetTheme::textWhite(), QStringLiteral("KIMBET"), QPointF(24, 18));
    kimbetpaint::drawLine(p, regular, KimbetTheme::brand(), QStringLiteral("HUB"),
                          QPointF(24 + HubChromeMetrics::wordmarkLeadWidth() + 5, 18));

    // Right group, ending 24 points from the right edge, 36 points apart.
    const QFont f = barFont();
    const double h = kimbetpaint::lineHeight(f);
    double right = width() - 24;
    if (showsContactAddress()) {
        const QString address = HubChromeMetrics::contactAddress().toUpper();
        const double w = HubChromeMetrics::barTextWidth(address);
        kimbetpaint::drawLine(p, f, KimbetTheme::textMid(), address, QPointF(right - w, 19 + (13 - h) / 2.0));
        right -= w + 36;
    }
    if (m_signedIn && m_downloadCount > 0 && m_countOpacity->value() > 0) {
        const QString text = QString::number(m_downloadCount) + QStringLiteral(" DOWNLOADING");
        const double w = HubChromeMetrics::barTextWidth(text);
        QColor c = m_downloadAccent.isValid() ? m_downloadAccent : KimbetTheme::textSecondary();
        c.setAlphaF(c.alphaF() * m_countOpacity->value());
        kimbetpaint::drawLine(p, f, c, text, QPointF(right - w, 19 + (13 - h) / 2.0));
    }
}

// --- HubSectionChips -------------------------------------------------------

HubSectionChips::HubSectionChips(HubViewModel *viewModel, QWidget *parent)
    : QWidget(parent)
    , m_viewModel(viewModel)
{
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(12);
    if (m_viewModel)
        connect(m_viewModel, &HubViewModel::selectedSectionChanged, this, &HubSectionChips::rebuild);
    rebuild();
}

QList<HubChip *> HubSectionChips::chips() const
{
    return m_chips;
}

void HubSectionChips::rebuild()
{
    // A chip may be the sender of this change: let it go later.
    auto *row = static_cast<QHBoxLayout *>(layout());
    while (row->count() > 0)
        delete row->takeAt(0);
    for (HubChip *chip : std::as_const(m_chips)) {
        chip->hide();
        chip->deleteLater();
    }
    m_chips.clear();
    if (!m_viewModel)
        return;
    const auto current = m_viewModel->selectedSection();
    for (auto s : hubnav::sections(hubnav::containing(current))) {
        auto *chip = new HubChip(hubnav::chipTitle(s), s == current, this);
        connect(chip, &QAbstractButton::clicked, this, [this, s] {
            if (m_viewModel && m_viewModel->selectedSection() != s)
                m_viewModel->setSelectedSection(s);
        });
        row->addWidget(chip);
        m_chips.append(chip);
    }
    row->addStretch(1);
}
