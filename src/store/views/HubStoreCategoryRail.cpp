/*
 * Builds the store's plugin rail from the top down: a section tag, a search field, a "no match"
 * line, and a body of product rows, some of them under collapsible section headers whose row
 * containers fold by height. HubStoreRailModel holds the groups, search, selection, open state and
 * keyboard focus. The rail turns the model's changed signal into sync(), which rebuilds every body
 * widget when the filtered structure differs, and otherwise moves each section's tween toward the
 * model's fraction. Each tween step goes through applyFraction, which updates the header, sizes
 * the container and reports the rail's natural height when it changes. eventFilter hands focus and
 * arrow or toggle keys on the search field, headers and rows to the model.
 */
#include "store/views/HubStoreCategoryRail.h"

#include <algorithm>

#include <QKeyEvent>
#include <QLineEdit>
#include <QPainter>
#include <QVBoxLayout>

#include "ui/HubSearchField.h"
#include "ui/HubPageWell.h"
#include "ui/HubWords.h"
#include "ui/KimbetKit.h"
#include "ui/KimbetMotion.h"
#include "ui/KimbetPaint.h"
#include "ui/KimbetTheme.h"

namespace {

QFont headerFont()
{
    // The one font is shared by sizeHint and paintEvent, so the measured width matches what is
    // drawn.
    return KimbetTheme::trackedFace(QStringLiteral("JetBrainsMono-Regular"), 9, KimbetTheme::FontDesign::Monospaced, 1.44);
}

} // namespace

HubStoreCategoryHeader::HubStoreCategoryHeader(const QString &title, int count, const QList<QColor> &dots,
                                               QWidget *parent)
    : KimbetControl(PressLook::Plain, parent)
    , m_title(title)
    , m_count(count)
    , m_dots(dots)
{
    setFocusPolicy(Qt::StrongFocus);
    // The fixed 30-point height is the same height that sizeHint reports.
    setFixedHeight(30);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setAccessibleName(QStringLiteral("%1, %2 plugins").arg(title).arg(count));
    setAccessibleDescription(QStringLiteral("collapsed"));
}

void HubStoreCategoryHeader::setFraction(double fraction)
{
    if (fraction == m_fraction)
        return;
    m_fraction = fraction;
    // "expanded" is reported only at a fraction of 1, so a section partway through opening still
    // reads as collapsed.
    setAccessibleDescription(fraction >= 1.0 ? QStringLiteral("expanded") : QStringLiteral("collapsed"));
    update();
}

void HubStoreCategoryHeader::setFocusedEntry(bool focused)
{
    if (focused == m_focused)
        return;
    m_focused = focused;
    update();
}

QSize HubStoreCategoryHeader::sizeHint() const
{
    const QFont font = headerFont();
    const double text = kimbetpaint::lineWidth(QStringLiteral("// ") + m_title + QStringLiteral("  \u00B7  ")
                                                   + QString::number(m_count),
                                               font);
    // For 3 dots this gives 3 x 5 + 2 x 4 + 10 = 33 points. The 48 points of insets around the
    // text and dots are 16 on the left, 8 and 8 between the parts, and 16 for the chevron's
    // trailing inset.
    const double dots = m_dots.isEmpty() ? 0 : m_dots.size() * 5 + (m_dots.size() - 1) * 4 + 10;
    return kimbetpaint::ceilSize(16 + text + 8 + dots + 8 + 16, 30);
}

void HubStoreCategoryHeader::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF box(rect());
    QColor hover = KimbetTheme::sidebarActive();
    // The hover tint's alpha scales with hoverProgress, so it fades in and out, and at 0 nothing
    // is filled.
    hover.setAlphaF(hover.alphaF() * hoverProgress());
    if (hoverProgress() > 0)
        p.fillRect(box, hover);
    if (m_focused)
        kimbetpaint::strokeInside(p, box, KimbetTheme::brand());

    const QFont font = headerFont();
    const QString head = QStringLiteral("// ") + m_title;
    const QString tail = QStringLiteral("  \u00B7  ") + QString::number(m_count);
    const double lineH = kimbetpaint::lineHeight(font);
    const double top = (box.height() - lineH) / 2;
    kimbetpaint::drawLine(p, font, KimbetTheme::brand(), head, QPointF(16, top));
    kimbetpaint::drawLine(p, font, KimbetTheme::textMid(), tail, QPointF(16 + kimbetpaint::lineWidth(head, font), top));

    // Chevron: 8 points wide, at the trailing inset.
    const double chevronX = box.width() - 16 - 8;
    const double cy = box.height() / 2;
    // Dots are laid right to left, starting 10 points before the chevron, each 5 wide with 4
    // between them, so the list's last dot sits nearest the chevron. They fade out as the section
    // opens.
    double x = chevronX - 10;
    p.setPen(Qt::NoPen);
    for (qsizetype i = m_dots.size() - 1; i >= 0; --i) {
        QColor dot = m_dots.at(i);
        dot.setAlphaF(dot.alphaF() * (1.0 - m_fraction));
        p.setBrush(dot);
        x -= 5;
        p.drawEllipse(QRectF(x, cy - 2.5, 5, 5));
        x -= 4;
    }
    const QColor chevron = (isHovering() || m_focused) ? KimbetTheme::textWhite() : KimbetTheme::textMid();
    p.save();
    p.translate(chevronX + 4, cy);
    // At fraction 0 the downward V is turned 90 degrees counter-clockwise to point right; at 1 it
    // points down. In between it turns with the fold.
    p.rotate((1.0 - m_fraction) * -90.0);
    p.setPen(QPen(chevron, 1.3, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.drawPolyline(QPolygonF{QPointF(-3.5, -1.8), QPointF(0, 1.8), QPointF(3.5, -1.8)});
    p.restore();
}

HubStoreCategoryRail::HubStoreCategoryRail(const QList<HubStoreRailGroup> &groups, const QList<ProductItem> &packs,
                                           const std::optional<QString> &selectedID, RowBuilder row,
                                           std::function<void(const QString &)> select, QWidget *parent)
    : QWidget(parent)
    , m_model(new HubStoreRailModel(this))
    , m_rowBuilder(std::move(row))
{
    // The model is filled before any widget is made, so the tag's item count and the first rebuild
    // see the full data.
    m_model->setGroups(groups);
    m_model->setPacks(packs);
    m_model->setSelectedID(selectedID);
    m_model->setSelect(std::move(select));

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    auto *tagBox = m_tagBox = new QWidget(this);
    auto *tagLayout = new QVBoxLayout(tagBox);
    tagLayout->setContentsMargins(16, 16, 16, 12);
    tagLayout->addWidget(new HubSectionTag(QStringLiteral("PLUGINS"),
                                           QString::number(m_model->pluginCount()) + QStringLiteral(" ITEMS"), false,
                                           tagBox));
    layout->addWidget(tagBox);

    auto *searchBox = m_searchBox = new QWidget(this);
    auto *searchLayout = new QVBoxLayout(searchBox);
    searchLayout->setContentsMargins(16, 0, 16, 6);
    m_search = new HubSearchField(QString(), QStringLiteral("Search plugins"), 32.0, searchBox);
    searchLayout->addWidget(m_search);
    layout->addWidget(searchBox);
    // Search edits go straight to the model. The line edit is filtered so that Down can leave it
    // for the list.
    connect(m_search, &HubSearchField::textEdited, m_model, &HubStoreRailModel::setSearch);
    connect(m_search, &HubSearchField::focusedChanged, m_model, &HubStoreRailModel::setSearchFocused);
    m_search->lineEdit()->installEventFilter(this);

    auto *noMatchBox = new QWidget(this);
    auto *noMatchLayout = new QVBoxLayout(noMatchBox);
    noMatchLayout->setContentsMargins(16, 14, 16, 14);
    m_noMatch = new HubWord(QStringLiteral("NO MATCH"),
                            KimbetTheme::trackedFace(QStringLiteral("JetBrainsMono-Regular"), 10,
                                                     KimbetTheme::FontDesign::Monospaced, 1.2),
                            KimbetTheme::textMid(), false, noMatchBox);
    noMatchLayout->addWidget(m_noMatch);
    layout->addWidget(noMatchBox);
    m_noMatch->setProperty("box", QVariant::fromValue<QObject *>(noMatchBox));

    m_body = new QWidget(this);
    m_bodyLayout = new QVBoxLayout(m_body);
    m_bodyLayout->setContentsMargins(0, 0, 0, 0);
    m_bodyLayout->setSpacing(0);
    layout->addWidget(m_body);
    // The stretch keeps the sections packed at the top when the rail is taller than its content.
    layout->addStretch(1);

    connect(m_model, &HubStoreRailModel::changed, this, &HubStoreCategoryRail::sync);
    connect(m_model, &HubStoreRailModel::toggled, this, [this](const QString &id, bool open) {
        // While a search is active every section stays fully open, whatever the toggle did.
        if (KimbetTween *tween = m_fractions.value(id))
            tween->animateTo(m_model->searchActive() ? 1.0 : (open ? 1.0 : 0.0), KimbetKit::Duration::state);
    });
    connect(m_model, &HubStoreRailModel::searchFocusRequested, this, [this] { m_search->setFocused(true); });
    rebuild();
}

void HubStoreCategoryRail::setSelectedID(const std::optional<QString> &id)
{
    m_model->setSelectedID(id);
}

bool HubStoreCategoryRail::showsNoMatch() const
{
    // This reads the box's own hidden flag rather than isVisible, so the answer holds while the
    // rail itself is not shown.
    return !m_noMatch->parentWidget()->isHidden();
}

namespace {

int boundedHint(const QWidget *w)
{
    // A fixed-height widget, such as a folding container, counts at its fixed height rather than
    // at its layout's hint.
    return std::clamp(w->sizeHint().height(), w->minimumHeight(), w->maximumHeight());
}

} // namespace

int HubStoreCategoryRail::naturalHeight() const
{
    // Read from the widgets themselves: a layout's cached hint lags a
    // section's height by one event-loop pass while it folds.
    int h = boundedHint(m_tagBox) + boundedHint(m_searchBox);
    if (showsNoMatch())
        h += boundedHint(m_noMatch->parentWidget());
    for (int i = 0; i < m_bodyLayout->count(); ++i) {
        QLayoutItem *item = m_bodyLayout->itemAt(i);
        if (QWidget *w = item->widget()) {
            // Rows made by a rebuild while the rail is shown are shown by
            // their layout a moment later: only a hidden one is left out.
            if (!(w->isHidden() && w->testAttribute(Qt::WA_WState_ExplicitShowHide)))
                h += boundedHint(w);
        } else {
            // Spacers and other non-widget items count at their own hint, such as the 4-point gap
            // before the packs.
            h += item->sizeHint().height();
        }
    }
    return h;
}

void HubStoreCategoryRail::reportHeight()
{
    const int h = naturalHeight();
    // The signal goes out only when the height actually changes, though applyFraction calls this
    // on every tween step.
    if (h == m_reportedHeight)
        return;
    m_reportedHeight = h;
    emit naturalHeightChanged(h);
}

// Joins, one id per line, the filtered group ids with their items' ids, then a "|packs" marker,
// then the pack ids. A filter or regrouping changes the key, while open state, focus or selection
// do not.
QString HubStoreCategoryRail::structureKey() const
{
    QStringList parts;
    for (const auto &group : m_model->filteredGroups()) {
        parts << group.id;
        for (const auto &item : group.items)
            parts << item.id();
    }
    parts << QStringLiteral("|packs");
    for (const auto &item : m_model->filteredPacks())
        parts << item.id();
    return parts.join(QLatin1Char('\n'));
}

void HubStoreCategoryRail::rebuild()
{
    m_structure = structureKey();
    // Tweens and body widgets are deleted later rather than now, since rebuild may run from inside
    // their own signals or events.
    for (KimbetTween *tween : std::as_const(m_fractions))
        tween->deleteLater();
    m_fractions.clear();
    m_headers.clear();
    m_containers.clear();
    m_rows.clear();
    m_rowCounts.clear();
    // takeAt(0) until empty removes every item, spacers included. A removed widget is deleted
    // later, and its layout item now.
    while (QLayoutItem *child = m_bodyLayout->takeAt(0)) {
        if (QWidget *w = child->widget())
            w->deleteLater();
        delete child;
    }
    for (const HubStoreRailGroup &group : m_model->filteredGroups()) {
        if (group.title) {
            addSection(group.id, *group.title, group.items);
        } else {
            // Rows of an untitled group go straight into the body, with no header or container, so
            // they never fold.
            for (const ProductItem &item : group.items) {
                QWidget *row = m_rowBuilder(item, m_body);
                row->setFixedHeight(rowHeight);
                row->setFocusPolicy(Qt::StrongFocus);
                row->installEventFilter(this);
                row->setProperty("hubRailProduct", item.id());
                m_rows.insert(item.id(), row);
                m_bodyLayout->addWidget(row);
            }
        }
    }
    m_bodyLayout->addSpacing(4);
    const QList<ProductItem> packs = m_model->filteredPacks();
    if (!packs.isEmpty()) {
        m_bodyLayout->addWidget(new HubHairline(1.0, m_body));
        addSection(QString::fromLatin1(HubStoreRailModel::packsSectionID), QStringLiteral("SAMPLE PACKS"), packs);
    }
    sync();
}

void HubStoreCategoryRail::addSection(const QString &id, const QString &title, const QList<ProductItem> &items)
{
    QList<QColor> dots;
    for (const ProductItem &item : items)
        dots << KimbetTheme::rowRail(item.product);
    // Each row contributes its dot colour from KimbetTheme::rowRail, so the header shows one dot
    // per item in the same order.
    auto *header = new HubStoreCategoryHeader(title, int(items.size()), dots, m_body);
    header->installEventFilter(this);
    header->setProperty("hubRailSection", id);
    connect(header, &QAbstractButton::clicked, this, [this, id] {
        // A click first moves the model's focus to this header, so that keyboard focus and the
        // focus outline follow the mouse.
        m_model->setFocus(HubStoreRailModel::Focus::header(id));
        m_model->toggle(id);
    });
    m_headers.insert(id, header);
    m_bodyLayout->addWidget(header);

    auto *container = new QWidget(m_body);
    auto *rows = new QVBoxLayout(container);
    rows->setContentsMargins(0, 0, 0, 0);
    rows->setSpacing(0);
    rows->setAlignment(Qt::AlignTop);
    for (const ProductItem &item : items) {
        QWidget *row = m_rowBuilder(item, container);
        row->setFixedHeight(rowHeight);
        row->setFocusPolicy(Qt::StrongFocus);
        row->installEventFilter(this);
        row->setProperty("hubRailProduct", item.id());
        m_rows.insert(item.id(), row);
        rows->addWidget(row);
    }
    m_containers.insert(id, container);
    m_rowCounts.insert(id, int(items.size()));
    m_bodyLayout->addWidget(container);

    // The tween starts at the model's present fraction, so a rebuild shows sections as they were,
    // without animating.
    auto *tween = new KimbetTween(m_model->fraction(id), this);
    m_fractions.insert(id, tween);
    connect(tween, &KimbetTween::valueChanged, this, [this, id](double value) { applyFraction(id, value); });
    applyFraction(id, tween->value());
}

void HubStoreCategoryRail::applyFraction(const QString &id, double fraction)
{
    if (HubStoreCategoryHeader *header = m_headers.value(id))
        header->setFraction(fraction);
    QWidget *container = m_containers.value(id);
    if (!container)
        return;
    // With 6 rows at fraction 0.5 the container is 3 row heights tall, rounded to whole points.
    container->setFixedHeight(int(std::lround(fraction * m_rowCounts.value(id) * rowHeight)));
    // Clicks and accessibility follow the open state at once, not the height.
    const bool open = m_model->isOpen(id);
    container->setAttribute(Qt::WA_TransparentForMouseEvents, !open);
    // Only the container's direct children, the rows, are disabled; at fraction 0 they remain in
    // the layout at zero height.
    for (QWidget *row : container->findChildren<QWidget *>(QString(), Qt::FindDirectChildrenOnly))
        row->setEnabled(open);
    reportHeight();
}

void HubStoreCategoryRail::sync()
{
    // A structure change rebuilds everything, and rebuild calls sync again once the new widgets
    // exist.
    if (structureKey() != m_structure) {
        rebuild();
        return;
    }
    m_noMatch->parentWidget()->setVisible(m_model->noMatch());
    for (auto it = m_fractions.begin(); it != m_fractions.end(); ++it) {
        const double target = m_model->fraction(it.key());
        // A search opens every section at once and its end restores them at
        // once; other changes (the selection moving) animate.
        if (m_model->searchActive() || m_wasSearching)
            it.value()->jumpTo(target);
        else if (it.value()->target() != target)
            it.value()->animateTo(target, KimbetKit::Duration::state);
        applyFraction(it.key(), it.value()->value());
    }
    m_wasSearching = m_model->searchActive();
    reportHeight();
    const auto focus = m_model->focus();
    // The focus outline follows the model's focus, even when Qt's keyboard focus lies elsewhere.
    for (auto it = m_headers.begin(); it != m_headers.end(); ++it)
        if (*it)
            (*it)->setFocusedEntry(focus && *focus == HubStoreRailModel::Focus::header(it.key()));
    focusEntry();
}

void HubStoreCategoryRail::focusEntry()
{
    const auto focus = m_model->focus();
    if (!focus)
        return;
    // A header or row not found gives null, and focus stays where it is.
    QWidget *target = focus->kind == HubStoreRailModel::Focus::Kind::header ? static_cast<QWidget *>(m_headers.value(focus->id))
                                                                            : m_rows.value(focus->id).data();
    if (target && !target->hasFocus())
        target->setFocus(Qt::TabFocusReason);
}

bool HubStoreCategoryRail::eventFilter(QObject *watched, QEvent *event)
{
    // Focus arriving by click or Tab updates the model's focus. The event is not consumed, so the
    // widget still takes focus normally.
    if (event->type() == QEvent::FocusIn) {
        if (const QVariant section = watched->property("hubRailSection"); section.isValid())
            m_model->setFocus(HubStoreRailModel::Focus::header(section.toString()));
        else if (const QVariant product = watched->property("hubRailProduct"); product.isValid())
            m_model->setFocus(HubStoreRailModel::Focus::row(product.toString()));
    }
    if (event->type() != QEvent::KeyPress)
        return QWidget::eventFilter(watched, event);
    auto *key = static_cast<QKeyEvent *>(event);
    using Result = HubStoreRailModel::KeyResult;
    if (watched == m_search->lineEdit()) {
        if (key->key() == Qt::Key_Down) {
            // Down leaves the search field and moves into the list; any other key on the line edit
            // goes through untouched.
            m_search->setFocused(false);
            return m_model->move(+1) == Result::handled;
        }
        return false;
    }
    if (const QVariant section = watched->property("hubRailSection"); section.isValid()) {
        const QString id = section.toString();
        switch (key->key()) {
        case Qt::Key_Return:
        case Qt::Key_Enter:
        case Qt::Key_Space:
            // Return, Enter and Space toggle the section, and Right and Left set its open state.
            // Up and Down are consumed only when the model moved.
            m_model->toggle(id);
            return true;
        case Qt::Key_Right:
            m_model->setOpen(id, true);
            return true;
        case Qt::Key_Left:
            m_model->setOpen(id, false);
            return true;
        case Qt::Key_Down:
            return m_model->move(+1) == Result::handled;
        case Qt::Key_Up:
            return m_model->move(-1) == Result::handled;
        default:
            return false;
        }
    }
    // Rows handle only Up and Down here; every other key goes on to the row itself.
    if (watched->property("hubRailProduct").isValid()) {
        if (key->key() == Qt::Key_Down)
            return m_model->move(+1) == Result::handled;
        if (key->key() == Qt::Key_Up)
            return m_model->move(-1) == Result::handled;
    }
    return QWidget::eventFilter(watched, event);
}
