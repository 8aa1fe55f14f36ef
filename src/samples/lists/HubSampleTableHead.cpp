#include "samples/lists/HubSampleTableHead.h"

#include <cmath>

#include <QPainter>

#include "ui/HubOverlayMenu.h"
#include "samples/lists/HubSymbols.h"
#include "samples/lists/HubSampleTableLogic.h"
#include "samples/lists/SamplesScreenState.h"
#include "ui/HubWords.h"
#include "ui/KimbetPaint.h"
#include "ui/KimbetTheme.h"

namespace {
QFont columnTitleFont()
{
    return KimbetTheme::mono(9, 1.44);
}
QFont markFont()
{
    return KimbetTheme::mono(9);
}
} // namespace

// ---- sortable heading ----

HubSampleSortHeading::HubSampleSortHeading(SamplesScreenState *state, SamplesSort sort, QWidget *parent)
    : KimbetControl(PressLook::Plain, parent)
    , m_state(state)
    , m_sort(sort)
{
    setToolTip(HubSampleTableLogic::sortHelp(sort));
    setAccessibleName(HubSampleTableLogic::sortHelp(sort));
    setCursor(Qt::PointingHandCursor);
    connect(this, &QAbstractButton::clicked, this, [this] {
        if (m_state)
            HubSampleTableLogic::choose(*m_state, m_sort);
    });
    if (state) {
        connect(state, &SamplesScreenState::sortChanged, this, qOverload<>(&QWidget::update));
        connect(state, &SamplesScreenState::sortAscendingChanged, this, qOverload<>(&QWidget::update));
    }
}

std::optional<QString> HubSampleSortHeading::mark() const
{
    return m_state ? HubSampleTableLogic::headingMark(*m_state, m_sort) : std::nullopt;
}

QSize HubSampleSortHeading::sizeHint() const
{
    const QString title = HubSampleTableLogic::label(m_sort);
    double w = kimbetpaint::lineWidth(title, columnTitleFont());
    if (const auto m = mark())
        w += 4 + kimbetpaint::lineWidth(*m, markFont());
    return kimbetpaint::ceilSize(w, std::max(kimbetpaint::lineHeight(columnTitleFont()), kimbetpaint::lineHeight(markFont())));
}

void HubSampleSortHeading::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::TextAntialiasing, true);
    const QString title = HubSampleTableLogic::label(m_sort);
    const QFont font = columnTitleFont();
    kimbetpaint::drawLine(p, font, KimbetTheme::textMid(), title,
                          QPointF(0, (height() - kimbetpaint::lineHeight(font)) / 2), width());
    if (const auto m = mark()) {
        const QFont mf = markFont();
        const double x = kimbetpaint::lineWidth(title, font) + 4;
        kimbetpaint::drawLine(p, mf, KimbetTheme::brand(), *m, QPointF(x, (height() - kimbetpaint::lineHeight(mf)) / 2));
    }
}

// ---- head row ----

HubSampleTableHead::HubSampleTableHead(SamplesScreenState *state, QWidget *parent)
    : QWidget(parent)
    , m_state(state)
    , m_number(new HubSampleSortHeading(state, SamplesSort::index, this))
    , m_name(new HubSampleSortHeading(state, SamplesSort::name, this))
    , m_bpm(new HubSampleSortHeading(state, SamplesSort::bpm, this))
    , m_key(new HubSampleSortHeading(state, SamplesSort::key, this))
    , m_length(new HubSampleSortHeading(state, SamplesSort::length, this))
    , m_pack(new HubColumnTitle(QStringLiteral("PACK"), this))
    , m_wave(new HubColumnTitle(QStringLiteral("WAVE"), this))
    , m_get(new HubColumnTitle(QStringLiteral("GET"), this))
{
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void HubSampleTableHead::setColumns(const HubSampleColumns &cols)
{
    if (m_cols == cols)
        return;
    m_cols = cols;
    place();
}

void HubSampleTableHead::setRowWidth(int width)
{
    if (m_rowWidth == width)
        return;
    m_rowWidth = width;
    place();
}

int HubSampleTableHead::layoutWidth() const
{
    return m_rowWidth > 0 ? std::min(width(), m_rowWidth) : width();
}

HubSampleSortHeading *HubSampleTableHead::heading(SamplesSort sort) const
{
    switch (sort) {
    case SamplesSort::index: return m_number;
    case SamplesSort::name: return m_name;
    case SamplesSort::bpm: return m_bpm;
    case SamplesSort::key: return m_key;
    case SamplesSort::length: return m_length;
    case SamplesSort::popular: break;
    }
    return nullptr;
}

QSize HubSampleTableHead::sizeHint() const
{
    return QSize(400, int(std::ceil(std::max(kimbetpaint::lineHeight(columnTitleFont()), kimbetpaint::lineHeight(markFont())))));
}

QSize HubSampleTableHead::minimumSizeHint() const
{
    return QSize(0, sizeHint().height());
}

void HubSampleTableHead::resizeEvent(QResizeEvent *)
{
    place();
}

void HubSampleTableHead::place()
{
    const HubSampleColumns::Layout l = m_cols.layout(layoutWidth());
    const int h = height();
    const auto put = [h](QWidget *w, const HubSampleColumns::Span &span, bool trailing = false) {
        w->setVisible(span.shown);
        if (!span.shown)
            return;
        const int natural = std::min(w->sizeHint().width(), int(std::floor(span.width)));
        const double x = trailing ? span.right() - natural : span.x;
        w->setGeometry(int(std::round(x)), 0, trailing ? natural : int(std::round(span.width)), h);
    };
    put(m_number, l.number);
    put(m_name, l.name);
    put(m_pack, l.pack);
    put(m_bpm, l.bpm);
    put(m_key, l.key);
    put(m_length, l.length);
    put(m_wave, l.wave);
    put(m_get, l.get, true);
}

QStringList HubSampleTableHead::shownTitles() const
{
    QStringList out;
    QList<QWidget *> cells{m_number, m_name, m_pack, m_bpm, m_key, m_length, m_wave, m_get};
    for (QWidget *w : cells) {
        if (w->isHidden())
            continue;
        if (auto *h = qobject_cast<HubSampleSortHeading *>(w))
            out << HubSampleTableLogic::label(h->sort());
        else if (auto *t = qobject_cast<HubColumnTitle *>(w))
            out << t->text();
    }
    return out;
}

QRect HubSampleTableHead::cellFrame(const QString &title) const
{
    QList<QWidget *> cells{m_number, m_name, m_pack, m_bpm, m_key, m_length, m_wave, m_get};
    for (QWidget *w : cells) {
        if (w->isHidden())
            continue;
        auto *h = qobject_cast<HubSampleSortHeading *>(w);
        auto *t = qobject_cast<HubColumnTitle *>(w);
        if ((h && HubSampleTableLogic::label(h->sort()) == title) || (t && t->text() == title))
            return w->geometry();
    }
    return {};
}

// ---- sort control ----

namespace {
QFont sortFont()
{
    return KimbetTheme::mono(9, 1.44);
}
QFont currentFont()
{
    return KimbetTheme::mono(11, 0.66);
}
constexpr double chevronSize = 9;
} // namespace

HubSampleSortButton::HubSampleSortButton(SamplesScreenState *state, QWidget *parent)
    : KimbetControl(PressLook::Plain, parent)
    , m_state(state)
{
    setToolTip(QStringLiteral("Sort the list"));
    setAccessibleName(QStringLiteral("Sort the list"));
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    connect(this, &QAbstractButton::clicked, this, [this] {
        if (!m_state)
            return;
        reportFrame();
        HubSampleTableLogic::pressSortControl(*m_state);
    });
    if (state) {
        const auto relook = [this] {
            updateGeometry();
            update();
        };
        connect(state, &SamplesScreenState::sortChanged, this, relook);
        connect(state, &SamplesScreenState::sortAscendingChanged, this, relook);
        connect(state, &SamplesScreenState::menuChanged, this, relook);
    }
}

QString HubSampleSortButton::currentWord() const
{
    return m_state ? HubSampleTableLogic::sortControlWord(*m_state) : QString();
}

bool HubSampleSortButton::isOpenLook() const
{
    return m_state && HubSampleTableLogic::isSortMenuOpen(*m_state);
}

QColor HubSampleSortButton::groundColor() const
{
    if (!isOpenLook())
        return Qt::transparent;
    QColor c(38, 40, 46);
    c.setAlphaF(0.85f);
    return c;
}

QColor HubSampleSortButton::borderColor() const
{
    return isOpenLook() ? KimbetTheme::brand() : KimbetTheme::strokeSoft();
}

void HubSampleSortButton::reportFrame()
{
    if (m_state && isVisible())
        m_state->setSortAnchor(HubMenuSpace::frameInPage(this));
}

QSize HubSampleSortButton::sizeHint() const
{
    const double w = 12 + kimbetpaint::lineWidth(QStringLiteral("SORT"), sortFont()) + 12
        + kimbetpaint::lineWidth(currentWord(), currentFont()) + 12 + chevronSize + 12;
    return kimbetpaint::ceilSize(w, 40);
}

void HubSampleSortButton::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::TextAntialiasing, true);
    const QRectF r = rect();
    const QColor ground = groundColor();
    if (ground.alpha() > 0)
        p.fillRect(r, ground);
    kimbetpaint::strokeInside(p, r, borderColor());
    double x = 12;
    const QFont sf = sortFont();
    const QString sortWord = QStringLiteral("SORT");
    kimbetpaint::drawLine(p, sf, KimbetTheme::textMid(), sortWord, QPointF(x, (r.height() - kimbetpaint::lineHeight(sf)) / 2));
    x += kimbetpaint::lineWidth(sortWord, sf) + 12;
    const QFont cf = currentFont();
    const QString word = currentWord();
    kimbetpaint::drawLine(p, cf, KimbetTheme::textHi(), word, QPointF(x, (r.height() - kimbetpaint::lineHeight(cf)) / 2));
    x += kimbetpaint::lineWidth(word, cf) + 12;
    HubSymbols::paint(p, HubSymbol::chevronUpChevronDown, QPointF(x + chevronSize / 2, r.center().y()), chevronSize,
                      KimbetTheme::textMid());
}

void HubSampleSortButton::resizeEvent(QResizeEvent *event)
{
    KimbetControl::resizeEvent(event);
    reportFrame();
}

void HubSampleSortButton::moveEvent(QMoveEvent *event)
{
    KimbetControl::moveEvent(event);
    reportFrame();
}

void HubSampleSortButton::showEvent(QShowEvent *event)
{
    KimbetControl::showEvent(event);
    reportFrame();
}
