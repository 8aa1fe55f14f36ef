#include "samples/lists/HubDragGhost.h"

#include <algorithm>

#include <QPainter>

#include "core/AppConfiguration.h"
#include "ui/KimbetPaint.h"
#include "ui/KimbetByteText.h"
#include "ui/KimbetTheme.h"
#include "core/PathNames.h"

namespace {

constexpr double insetX = 14;
constexpr double insetY = 12;
constexpr double gap = 24;
constexpr double lineGap = 6;
// A file name longer than this is cut: the ghost must stay a ghost.
constexpr double headlineRoom = 420;

QFont headlineFont() { return KimbetTheme::mono(11); }
QFont factsFont() { return KimbetTheme::mono(9, 1.2); }
QFont kindFont() { return KimbetTheme::mono(9, 1.8); }

} // namespace

HubDragGhost::HubDragGhost(const SampleRow &row, DragKind kind, QWidget *parent)
    : QWidget(parent)
    , m_row(row)
    , m_kind(kind)
{
    setAttribute(Qt::WA_TranslucentBackground, false);
    resize(sizeHint());
}

QString HubDragGhost::makerAddress()
{
    return AppConfiguration::makerWebAddress();
}

QString HubDragGhost::kindWord(DragKind kind)
{
    switch (kind) {
    case DragKind::fullQuality:
        return QStringLiteral("TO DAW");
    case DragKind::preview:
        return QStringLiteral("PREVIEW");
    case DragKind::fetches:
        return QStringLiteral("DOWNLOADING");
    case DragKind::inStore:
        break;
    }
    return QStringLiteral("IN STORE");
}

QString HubDragGhost::headline(const SampleRow &row, DragKind kind)
{
    if (kind == DragKind::inStore)
        return QStringLiteral("AVAILABLE ON ") + makerAddress().toUpper();
    if (row.origin.kind() == SampleRow::Origin::Case::packFile)
        return lastComponent(row.origin.path);
    if (row.previewURL)
        return lastComponent(row.previewURL->path());
    return row.title;
}

QString HubDragGhost::facts(const SampleRow &row, DragKind kind)
{
    if (kind == DragKind::inStore)
        return QStringLiteral("this pack is not on your account");
    QStringList parts;
    const std::optional<QString> bpm =
        row.bpm ? std::optional<QString>(QString::number(*row.bpm) + QStringLiteral(" BPM")) : std::nullopt;
    const std::optional<QString> key =
        row.key && !row.key->isEmpty() ? row.key.toOptional() : std::nullopt;
    if (kind == DragKind::fetches) {
        if (const auto size = KimbetByteText::size(row.bytes))
            parts << QStringLiteral("downloading ") + *size;
        if (bpm)
            parts << *bpm;
        if (key)
            parts << *key;
    } else {
        if (bpm)
            parts << *bpm;
        if (key)
            parts << *key;
        if (row.seconds >= 1)
            parts << row.lengthText();
    }
    return parts.join(QStringLiteral("  /  "));
}

QSize HubDragGhost::sizeHint() const
{
    const QString head = headline();
    const QString fact = facts();
    const double left = std::max(std::min(kimbetpaint::lineWidth(head, headlineFont()), headlineRoom),
                                 kimbetpaint::lineWidth(fact, factsFont()));
    double leftHeight = kimbetpaint::lineHeight(headlineFont());
    if (!fact.isEmpty())
        leftHeight += lineGap + kimbetpaint::lineHeight(factsFont());
    const double right = kimbetpaint::lineWidth(kindWord(m_kind), kindFont());
    const double height = std::max(leftHeight, kimbetpaint::lineHeight(kindFont()));
    return kimbetpaint::ceilSize(insetX + left + gap + right + insetX, insetY + height + insetY);
}

void HubDragGhost::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.fillRect(rect(), KimbetTheme::bgPanel());
    QColor border = KimbetTheme::strokeSoft();
    if (m_kind == DragKind::fullQuality) {
        border = KimbetTheme::brand();
        border.setAlphaF(0.7);
    }
    kimbetpaint::strokeInside(p, QRectF(rect()), border);

    const QString head = headline();
    const QString fact = facts();
    const QString word = kindWord(m_kind);
    double leftHeight = kimbetpaint::lineHeight(headlineFont());
    if (!fact.isEmpty())
        leftHeight += lineGap + kimbetpaint::lineHeight(factsFont());
    const double kindWidth = kimbetpaint::lineWidth(word, kindFont());
    const double middle = height() / 2.0;
    double y = middle - leftHeight / 2;
    const double room = width() - insetX - gap - kindWidth - insetX;
    kimbetpaint::drawLine(p, headlineFont(), KimbetTheme::textHi(), head, QPointF(insetX, y), room);
    if (!fact.isEmpty()) {
        y += kimbetpaint::lineHeight(headlineFont()) + lineGap;
        kimbetpaint::drawLine(p, factsFont(), KimbetTheme::textMid(), fact, QPointF(insetX, y), room);
    }
    kimbetpaint::drawLine(p, kindFont(), KimbetTheme::textHi(), word,
                          QPointF(width() - insetX - kindWidth, middle - kimbetpaint::lineHeight(kindFont()) / 2));
}
