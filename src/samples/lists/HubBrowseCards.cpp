#include "samples/lists/HubBrowseCards.h"

#include <algorithm>
#include <cmath>

#include <QPainter>
#include <QWidgetItem>

#include "samples/lists/HubSampleText.h"
#include "store/views/CachedRemoteImage.h"
#include "ui/KimbetCardArtwork.h"
#include "ui/KimbetPaint.h"
#include "ui/KimbetTheme.h"

using kimbetpaint::ceilSize;
using kimbetpaint::drawLine;
using kimbetpaint::lineHeight;
using kimbetpaint::lineWidth;

// ---- HubCardGridLayout ----

HubCardGridLayout::HubCardGridLayout(QWidget *parent)
    : QLayout(parent)
{
    setContentsMargins(0, 0, 0, 0);
}

HubCardGridLayout::~HubCardGridLayout()
{
    while (QLayoutItem *item = takeAt(0))
        delete item;
}

int HubCardGridLayout::columns(int width)
{
    return std::max(1, (width + gap) / (minimumCardWidth + gap));
}

double HubCardGridLayout::columnWidth(int width)
{
    const int n = columns(width);
    return std::max(0.0, double(width - (n - 1) * gap) / n);
}

void HubCardGridLayout::addItem(QLayoutItem *item)
{
    m_items.append(item);
    invalidate();
}

QLayoutItem *HubCardGridLayout::itemAt(int index) const
{
    return index >= 0 && index < m_items.size() ? m_items.at(index) : nullptr;
}

QLayoutItem *HubCardGridLayout::takeAt(int index)
{
    if (index < 0 || index >= m_items.size())
        return nullptr;
    QLayoutItem *item = m_items.takeAt(index);
    invalidate();
    return item;
}

int HubCardGridLayout::heightForWidth(int width) const
{
    return place(QRect(0, 0, width, 0), false);
}

QSize HubCardGridLayout::sizeHint() const
{
    return QSize(minimumCardWidth, heightForWidth(minimumCardWidth));
}

QSize HubCardGridLayout::minimumSize() const
{
    return QSize(0, 0);
}

void HubCardGridLayout::setGeometry(const QRect &rect)
{
    QLayout::setGeometry(rect);
    place(rect, true);
}

int HubCardGridLayout::place(const QRect &rect, bool apply) const
{
    // Fewer cards than columns share the row: on a very wide page five packs
    // fill it rather than huddling in its first half at the least width.
    const int n = std::clamp(int(m_items.size()), 1, columns(rect.width()));
    const double column = std::max(0.0, double(rect.width() - (n - 1) * gap) / n);
    // Whole points: a card's left edge is rounded, its width runs to the
    // next card's edge less the gap, so the row fills the width exactly.
    auto edge = [&](int c) { return rect.x() + int(std::lround(c * (column + gap))); };
    double y = rect.y();
    for (qsizetype start = 0; start < m_items.size(); start += n) {
        const qsizetype end = std::min<qsizetype>(start + n, m_items.size());
        int rowHeight = 0;
        for (qsizetype i = start; i < end; ++i) {
            QLayoutItem *item = m_items.at(i);
            const int w = int(std::lround(column));
            const int h = item->hasHeightForWidth() ? item->heightForWidth(w) : item->sizeHint().height();
            rowHeight = std::max(rowHeight, h);
        }
        if (apply) {
            for (qsizetype i = start; i < end; ++i) {
                const int c = int(i - start);
                const int left = edge(c);
                const int right = c == n - 1 ? rect.x() + rect.width() : edge(c + 1) - gap;
                m_items.at(i)->setGeometry(QRect(left, int(y), std::max(0, right - left), rowHeight));
            }
        }
        y += rowHeight;
        if (end < m_items.size())
            y += gap;
    }
    return int(std::ceil(y - rect.y()));
}

// ---- HubInsetFill ----

HubInsetFill::HubInsetFill(QWidget *parent)
    : QWidget(parent)
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void HubInsetFill::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.fillRect(rect(), KimbetTheme::bgInset());
}

// ---- HubCardBorder ----

HubCardBorder::HubCardBorder(KimbetControl *card)
    : QWidget(card)
    , m_card(card)
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void HubCardBorder::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    if (const double dim = 1.0 - m_card->pressOpacity(); dim > 0.001) {
        QColor veil = KimbetTheme::bgBase();
        veil.setAlphaF(float(dim));
        p.fillRect(rect(), veil);
    }
    kimbetpaint::strokeInside(p, QRectF(rect()),
                              KimbetControl::mix(KimbetTheme::strokeSoft(), KimbetTheme::strokeHover(),
                                                 m_card->hoverProgress()));
}

// ---- HubBrowseCategoryCard ----

HubBrowseCategoryCard::HubBrowseCategoryCard(const QString &word, int count, std::optional<double> share,
                                             bool isLoading, std::function<void()> action, QWidget *parent)
    : KimbetControl(PressLook::Dims, parent)
    , m_word(word)
    , m_count(count)
    , m_share(share)
    , m_loading(isLoading)
    , m_action(std::move(action))
{
    setText(word);
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    connect(this, &QAbstractButton::clicked, this, [this] {
        if (m_action)
            m_action();
    });
}

void HubBrowseCategoryCard::setFields(const QString &word, int count, std::optional<double> share, bool isLoading)
{
    if (word == m_word && count == m_count && share == m_share && isLoading == m_loading)
        return;
    m_word = word;
    m_count = count;
    m_share = share;
    m_loading = isLoading;
    setText(word);
    update();
}

QString HubBrowseCategoryCard::subline() const
{
    return m_loading ? QStringLiteral("LOADING") : QString::number(m_count) + QStringLiteral(" SOUNDS");
}

double HubBrowseCategoryCard::barFill() const
{
    if (!m_share || !std::isfinite(*m_share) || *m_share <= 0)
        return 0;
    return std::min(1.0, *m_share);
}

QColor HubBrowseCategoryCard::borderColor() const
{
    return isHovering() ? KimbetTheme::strokeHover() : KimbetTheme::strokeSoft();
}

QFont HubBrowseCategoryCard::wordFont()
{
    return KimbetTheme::mono(13, 0.26);
}

QFont HubBrowseCategoryCard::sublineFont()
{
    return KimbetTheme::mono(9, 1.44);
}

int HubBrowseCategoryCard::cardHeight()
{
    return int(std::ceil(2 * inset + lineHeight(wordFont()) + lineGap + lineHeight(sublineFont()) + lineGap
                         + barHeight));
}

QSize HubBrowseCategoryCard::sizeHint() const
{
    return QSize(HubCardGridLayout::minimumCardWidth, cardHeight());
}

QSize HubBrowseCategoryCard::minimumSizeHint() const
{
    return QSize(0, cardHeight());
}

void HubBrowseCategoryCard::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::TextAntialiasing);
    p.setOpacity(pressOpacity());
    p.fillRect(rect(), KimbetTheme::bgPanel());
    const double room = std::max(0.0, width() - 2 * inset);
    double y = inset;
    drawLine(p, wordFont(), KimbetTheme::textWhite(), m_word, QPointF(inset, y), room);
    y += lineHeight(wordFont()) + lineGap;
    drawLine(p, sublineFont(), KimbetTheme::textMid(), subline(), QPointF(inset, y), room);
    y += lineHeight(sublineFont()) + lineGap;
    QColor track = KimbetTheme::bgControl();
    track.setAlphaF(0.7f);
    p.fillRect(QRectF(inset, y, room, barHeight), track);
    if (const double fill = barFill(); fill > 0) {
        QColor bar = KimbetTheme::textMid();
        bar.setAlphaF(0.55f);
        p.fillRect(QRectF(inset, y, room * fill, barHeight), bar);
    }
    kimbetpaint::strokeInside(p, QRectF(rect()), mix(KimbetTheme::strokeSoft(), KimbetTheme::strokeHover(), hoverProgress()));
}

// ---- HubBrowsePackCard ----

HubBrowsePackCard::HubBrowsePackCard(const QString &name, std::optional<int> sounds, int categories,
                                     const std::optional<QUrl> &cover, std::function<void()> action, QWidget *parent)
    : KimbetControl(PressLook::Dims, parent)
    , m_name(name)
    , m_sounds(sounds)
    , m_categories(categories)
    , m_cover(cover)
    , m_loading(!sounds)
    , m_action(std::move(action))
    , m_painter(std::make_shared<KimbetCardArtworkPainter>())
    , m_border(new HubCardBorder(this))
{
    setText(name);
    setCursor(Qt::PointingHandCursor);
    QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    connect(this, &QAbstractButton::clicked, this, [this] {
        if (m_action)
            m_action();
    });
    makeArtwork();
    placeChildren();
}

HubBrowsePackCard::~HubBrowsePackCard() = default;

void HubBrowsePackCard::makeArtwork()
{
    delete m_artwork;
    m_artwork = nullptr;
    if (!m_cover)
        return;
    std::shared_ptr<KimbetCardArtworkPainter> painter = m_painter;
    CachedRemoteImage::Content content = [painter](QPainter &p, const QRectF &rect, const QPixmap &picture,
                                                   double aspect) { painter->paint(p, rect, picture, aspect); };
    CachedRemoteImage::Builder placeholder = [](QWidget *parent) -> QWidget * { return new HubInsetFill(parent); };
    m_artwork = new CachedRemoteImage(m_cover, content, placeholder, this);
    m_artwork->setAttribute(Qt::WA_TransparentForMouseEvents);
    m_artwork->show();
    m_border->raise();
}

void HubBrowsePackCard::setFields(const QString &name, std::optional<int> sounds, int categories,
                                  const std::optional<QUrl> &cover)
{
    setFields(name, sounds, categories, cover, !sounds);
}

void HubBrowsePackCard::setFields(const QString &name, std::optional<int> sounds, int categories,
                                  const std::optional<QUrl> &cover, bool loading)
{
    // The pages refill their cards on every change of the library: a card
    // whose fields stay is not repainted.
    if (name == m_name && sounds == m_sounds && categories == m_categories && cover == m_cover
        && loading == m_loading)
        return;
    const bool coverChanged = cover != m_cover;
    m_name = name;
    m_sounds = sounds;
    m_categories = categories;
    m_cover = cover;
    m_loading = loading;
    setText(name);
    if (coverChanged) {
        makeArtwork();
        placeChildren();
    }
    update();
}

QColor HubBrowsePackCard::borderColor() const
{
    return isHovering() ? KimbetTheme::strokeHover() : KimbetTheme::strokeSoft();
}

QString HubBrowsePackCard::subline(std::optional<int> sounds, int categories)
{
    return subline(sounds, categories, !sounds);
}

QString HubBrowsePackCard::subline(std::optional<int> sounds, int categories, bool loading)
{
    const QString first = sounds  ? QString::number(*sounds) + QStringLiteral(" SOUNDS")
                          : loading ? QStringLiteral("LOADING")
                                    : QStringLiteral("-");
    return first + HubSampleText::separator + QString::number(categories) + QStringLiteral(" CATEGORIES");
}

QString HubBrowsePackCard::subline() const
{
    return subline(m_sounds, m_categories, m_loading);
}

QFont HubBrowsePackCard::nameFont()
{
    return KimbetTheme::mono(12, 0.96);
}

QFont HubBrowsePackCard::sublineFont()
{
    return KimbetTheme::mono(9, 1.44);
}

int HubBrowsePackCard::heightForWidth(int width) const
{
    return int(std::ceil(artworkHeight(width) + 2 * textInsetY + lineHeight(nameFont()) + lineGap
                         + lineHeight(sublineFont())));
}

QSize HubBrowsePackCard::sizeHint() const
{
    return QSize(HubCardGridLayout::minimumCardWidth, heightForWidth(HubCardGridLayout::minimumCardWidth));
}

QSize HubBrowsePackCard::minimumSizeHint() const
{
    return QSize(0, heightForWidth(0));
}

void HubBrowsePackCard::resizeEvent(QResizeEvent *event)
{
    KimbetControl::resizeEvent(event);
    placeChildren();
}

void HubBrowsePackCard::placeChildren()
{
    const QRect art(0, 0, width(), int(std::round(artworkHeight(width()))));
    if (m_artwork)
        m_artwork->setGeometry(art);
    m_border->setGeometry(rect());
    m_border->raise();
}

void HubBrowsePackCard::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::TextAntialiasing);
    p.fillRect(rect(), KimbetTheme::bgBase());
    const double art = artworkHeight(width());
    if (!m_artwork)
        p.fillRect(QRectF(0, 0, width(), art), KimbetTheme::bgInset());
    const double room = std::max(0.0, width() - 2 * textInsetX);
    double y = art + textInsetY;
    drawLine(p, nameFont(), KimbetTheme::textWhite(), m_name, QPointF(textInsetX, y), room);
    y += lineHeight(nameFont()) + lineGap;
    drawLine(p, sublineFont(), KimbetTheme::textMid(), subline(), QPointF(textInsetX, y), room);
}
