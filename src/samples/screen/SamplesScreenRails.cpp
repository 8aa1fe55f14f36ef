// The samples page's left side: the source rail card of the wide page, the
// collapsed rail of the narrow page, and the selected pack's band and action
// row.

#include <algorithm>
#include <cmath>

#include <QApplication>
#include <QBoxLayout>
#include <QLinearGradient>
#include <QMenu>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QStackedLayout>
#include <QWheelEvent>

#include "ui/HubChips.h"
#include "ui/HubRailRow.h"
#include "samples/data/HubPackDirectory.h"
#include "samples/lists/HubCollapsingHeader.h"
#include "samples/screen/HubSampleFilterBlock.h"
#include "samples/lists/HubSampleText.h"
#include "samples/screen/SamplesScreen.h"
#include "samples/screen/SamplesScreenSlots.h"
#include "store/views/CachedRemoteImage.h"
#include "ui/HubPageWell.h"
#include "ui/HubWords.h"
#include "ui/KimbetKit.h"
#include "ui/KimbetMotion.h"
#include "ui/KimbetPaint.h"
#include "ui/KimbetTheme.h"
#include "state/HubViewModel.h"

namespace {

const QString check = QStringLiteral("\u2713 ");

QColor rgba(int r, int g, int b, double a)
{
    QColor c(r, g, b);
    c.setAlphaF(float(a));
    return c;
}

// One 24-point rail line (source, category or tag): a brand bar while
// chosen, the title, and an optional count at the trailing end.
class RailLine final : public KimbetControl
{
public:
    RailLine(const QString &title, std::optional<int> count, bool selected, bool wasSelected, int lead,
             QWidget *parent)
        : KimbetControl(PressLook::Plain, parent)
        , m_title(title)
        , m_count(count)
        , m_selected(selected)
        , m_lead(lead)
        , m_lit(new KimbetTween(wasSelected ? 1.0 : 0.0, this))
    {
        setFixedHeight(24);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        connect(m_lit, &KimbetTween::valueChanged, this, qOverload<>(&QWidget::update));
        m_lit->animateTo(selected ? 1.0 : 0.0, KimbetKit::Duration::state);
    }

    bool isSelected() const { return m_selected; }
    QString title() const { return m_title; }
    std::optional<int> count() const { return m_count; }
    // New readings for the same line.
    void setValues(std::optional<int> count, bool selected)
    {
        if (count != m_count) {
            m_count = count;
            update();
        }
        if (selected != m_selected) {
            m_selected = selected;
            m_lit->animateTo(selected ? 1.0 : 0.0, KimbetKit::Duration::state);
        }
    }
    QSize sizeHint() const override { return {240, 24}; }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        const double lit = m_lit->value();
        p.fillRect(rect(), rgba(38, 40, 46, 0.85 * lit));
        QColor bar = KimbetTheme::brand();
        bar.setAlphaF(float(lit));
        p.fillRect(QRectF(0, 0, 2, height()), bar);
        const QFont titleFont = KimbetTheme::trackedFace(QStringLiteral("JetBrainsMono-Regular"), 10,
                                                         KimbetTheme::FontDesign::Monospaced, 1.2);
        const QFont countFont = KimbetTheme::trackedFace(QStringLiteral("JetBrainsMono-Regular"), 10,
                                                         KimbetTheme::FontDesign::Monospaced, 0.6);
        double room = width() - 2 - m_lead;
        if (m_count) {
            const QString text = QString::number(*m_count);
            const double w = kimbetpaint::lineWidth(text, countFont);
            const QColor color = KimbetControl::mix(KimbetTheme::textLow(), KimbetTheme::textHi(), lit);
            kimbetpaint::drawLine(p, countFont, color, text,
                                  QPointF(width() - 10 - w, (height() - kimbetpaint::lineHeight(countFont)) / 2));
            room -= w + 10 + 8;
        }
        const QColor color = KimbetControl::mix(KimbetTheme::textMid(), KimbetTheme::textWhite(), lit);
        kimbetpaint::drawLine(p, titleFont, color, m_title,
                              QPointF(2 + m_lead, (height() - kimbetpaint::lineHeight(titleFont)) / 2),
                              std::max(0.0, room));
    }

private:
    QString m_title;
    std::optional<int> m_count;
    bool m_selected;
    int m_lead;
    KimbetTween *m_lit;
};

// A block with the rail's paddings.
QWidget *padded(QWidget *inner, int top, int bottom, int horizontal, QWidget *parent)
{
    auto *box = new QWidget(parent);
    auto *layout = new QVBoxLayout(box);
    layout->setContentsMargins(horizontal, top, horizontal, bottom);
    layout->setSpacing(0);
    inner->setParent(box);
    layout->addWidget(inner);
    return box;
}

QWidget *headingLine(const QString &title, QWidget *link, QWidget *parent)
{
    auto *line = new QWidget(parent);
    auto *row = new QHBoxLayout(line);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(8);
    row->addWidget(new HubSectionTag(title, std::nullopt, false, line), 0, Qt::AlignVCenter);
    row->addStretch(1);
    if (link) {
        link->setParent(line);
        row->addWidget(link, 0, Qt::AlignVCenter);
    }
    return line;
}

// The band and the collapsed rail's frame: a fill and a 1-point border.
class FramedBar final : public QWidget
{
public:
    explicit FramedBar(QWidget *parent)
        : QWidget(parent)
    {
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.fillRect(rect(), rgba(30, 32, 36, 0.74));
        kimbetpaint::strokeInside(p, QRectF(rect()), rgba(46, 49, 56, 0.9));
    }
};

QAction *menuEntry(QMenu *menu, const QString &text, std::function<void()> action)
{
    QAction *entry = menu->addAction(text);
    QObject::connect(entry, &QAction::triggered, menu, [action = std::move(action)] { action(); });
    return entry;
}

} // namespace

// ---- the wide page's rail ----

namespace {

HubSampleFilterBlock::Fields railFilterFields(SamplesScreenState *state)
{
    QPointer<SamplesScreenState> guarded(state);
    HubSampleFilterBlock::Fields filters;
    filters.bands = HubBpmBand::bands(state->bpmBounds());
    filters.keys = state->derivedKeys();
    filters.bpm = state->bpmFilter();
    filters.keyRoots = state->keyRoots();
    filters.keyMode = state->keyMode();
    filters.type = state->typeFilter();
    filters.onBpm = [guarded](const std::optional<HubClosedRange> &range) {
        if (guarded)
            guarded->setBpmFilter(range);
    };
    filters.onKeyRoot = [guarded](const QString &root) {
        if (guarded)
            guarded->toggleKeyRoot(root);
    };
    filters.onKeyMode = [guarded](HubKeyMode mode) {
        if (guarded)
            guarded->toggleKeyMode(mode);
    };
    filters.onKeyClear = [guarded] {
        if (!guarded)
            return;
        guarded->setKeyRoots({});
        guarded->setKeyMode(std::nullopt);
    };
    filters.onType = [guarded](const std::optional<QString> &type) {
        if (guarded)
            guarded->setTypeFilter(type);
    };
    return filters;
}

HubRailRow::Fields railPackFields(SamplesScreenState *state, const SamplesPackEntry &entry)
{
    QPointer<SamplesScreenState> guarded(state);
    const SamplesScreenState::PackBadge badge = state->railBadge(entry);
    HubRailRow::Fields fields;
    fields.name = entry.index.name.toUpper();
    fields.subline = SamplesScreenState::railSubline(entry, badge);
    fields.sublineColor = SamplesScreenState::badgeColor(badge);
    fields.trailingColor = KimbetTheme::textMid();
    fields.accent = KimbetTheme::brand();
    fields.progressAccent = KimbetTheme::brand();
    fields.isSelected = state->isRailRowSelected(entry);
    const QString id = entry.id();
    fields.action = [guarded, id] {
        if (!guarded)
            return;
        guarded->openPack(id);
        guarded->setCategorySelection({});
    };
    return fields;
}

HubRailRow::Fields railAllSamplesFields(SamplesScreenState *state, qsizetype packCount)
{
    QPointer<SamplesScreenState> guarded(state);
    HubRailRow::Fields fields;
    fields.name = QStringLiteral("ALL SAMPLES");
    fields.subline = QString::number(packCount) + QStringLiteral(" PACKS");
    fields.sublineColor = KimbetTheme::textMid();
    fields.trailingColor = KimbetTheme::textMid();
    fields.accent = KimbetTheme::brand();
    fields.progressAccent = KimbetTheme::brand();
    fields.action = [guarded] {
        if (!guarded)
            return;
        guarded->pick(HubSamplesTab::browse);
        guarded->setCategorySelection({});
    };
    return fields;
}

RailLine *railLine(QWidget *rail, const QString &id)
{
    for (QObject *child : rail->findChildren<QObject *>(id))
        if (auto *line = dynamic_cast<RailLine *>(child))
            return line;
    return nullptr;
}

} // namespace

QString SamplesScreen::railStructure() const
{
    SamplesScreenState *state = m_state;
    const QChar unit(0x1f);
    QString key = QString::number(int(state->hasFilter())) + unit;
    for (const HubBpmBand &band : HubBpmBand::bands(state->bpmBounds()))
        key += band.label + unit;
    key += QChar(0x1e) + state->derivedKeys().join(unit) + QChar(0x1e);
    key += state->categories().join(unit) + QChar(0x1e);
    for (const HubRankedTag &tag : state->rankedTags())
        key += tag.tag + unit;
    key += QString::number(int(state->tagFilter().has_value())) + QChar(0x1e);
    for (const SamplesPackEntry &entry : state->indexedPacks())
        key += entry.id() + unit;
    key += QChar(0x1e) + state->libraryCount();
    return key;
}

bool SamplesScreen::refreshRail(QWidget *rail)
{
    if (!rail || rail->property("railStructure").toString() != railStructure())
        return false;
    SamplesScreenState *state = m_state;
    QSet<QString> lit;
    const auto set = [&](const QString &id, std::optional<int> count, bool selected) {
        if (RailLine *line = railLine(rail, id))
            line->setValues(count, selected);
        if (selected)
            lit.insert(id);
    };
    for (const SamplesSource source : allSamplesSources())
        set(QStringLiteral("source:") + rawValue(source), state->sourceCount(source), state->source() == source);
    if (auto *block = rail->findChild<HubSampleFilterBlock *>())
        block->setFields(railFilterFields(state));
    set(QStringLiteral("category:*"), std::nullopt, state->categorySelection().isEmpty());
    for (const QString &name : state->categories())
        set(QStringLiteral("category:") + name, std::nullopt, state->categorySelection().contains(name));
    for (const HubRankedTag &tag : state->rankedTags())
        set(QStringLiteral("tag:") + tag.tag, tag.count, state->tagFilter() == tag.tag);
    const QList<SamplesPackEntry> packs = state->indexedPacks();
    for (const SamplesPackEntry &entry : packs)
        if (auto *row = rail->findChild<HubRailRow *>(QStringLiteral("pack:") + entry.id()))
            row->setFields(railPackFields(state, entry));
    if (auto *row = rail->findChild<HubRailRow *>(QStringLiteral("pack:*")))
        row->setFields(railAllSamplesFields(state, packs.size()));
    m_railLit = lit;
    return true;
}

namespace {

// While the page scrolls as one (a rail longer than its card with the head
// open), the wheel over the rail folds the head first, so the rail gains the
// head's room, and only then scrolls the rail; back up, the rail comes to its
// top before the head unfolds.
class RailCardWheel final : public QObject
{
public:
    RailCardWheel(HubHeaderCollapse *collapse, QScrollArea *area)
        : QObject(area)
        , m_collapse(collapse)
        , m_area(area)
    {
        area->viewport()->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() != QEvent::Wheel || !m_collapse || !m_collapse->pageScroll())
            return QObject::eventFilter(watched, event);
        const auto *wheel = static_cast<QWheelEvent *>(event);
        if (wheel->angleDelta().y() == 0 && wheel->pixelDelta().y() == 0)
            return QObject::eventFilter(watched, event);
        QScrollBar *bar = m_area->verticalScrollBar();
        double pixels = 0;
        if (!wheel->pixelDelta().isNull()) {
            pixels = -wheel->pixelDelta().y();
        } else {
            pixels = -wheel->angleDelta().y() / 120.0 * QApplication::wheelScrollLines() * bar->singleStep();
            // A notch down folds the head in one go, as over the list.
            if (pixels > 0)
                pixels = std::max(pixels, m_collapse->pageToGo());
        }
        if (pixels > 0) {
            const double left = m_collapse->scrollPage(pixels);
            if (left > 0)
                bar->setValue(bar->value() + int(std::lround(left)));
        } else {
            const int before = bar->value();
            bar->setValue(before + int(std::lround(pixels)));
            const double left = pixels + (before - bar->value());
            if (left < 0)
                m_collapse->scrollPage(left);
        }
        return true;
    }

private:
    QPointer<HubHeaderCollapse> m_collapse;
    QScrollArea *m_area;
};

} // namespace

QWidget *SamplesScreen::buildRailCard(QWidget *parent)
{
    HubHeaderCollapse *collapse = m_state->collapse();
    auto *card = new QWidget(parent);
    card->setObjectName(QStringLiteral("rail-card"));
    auto *layout = new QStackedLayout(card);
    layout->setStackingMode(QStackedLayout::StackAll);
    auto *fill = new HubRailBox(collapse, HubHeaderCollapse::gapTall, HubHeaderCollapse::gapCompact, false, card);
    QScrollArea *scroll = verticalScroll(card);
    scroll->setWidget(buildRail(scroll));
    scroll->widget()->setAutoFillBackground(false);
    new HubScrollSlack(collapse, HubHeaderCollapse::gapTall, HubHeaderCollapse::gapCompact, scroll, scroll);
    new RailCardWheel(collapse, scroll);
    auto *stroke = new HubRailBox(collapse, HubHeaderCollapse::gapTall, HubHeaderCollapse::gapCompact, true, card);
    layout->addWidget(fill);
    layout->addWidget(scroll);
    layout->addWidget(stroke);
    fill->lower();
    stroke->raise();
    m_railScroll = scroll;
    return card;
}

QWidget *SamplesScreen::buildRail(QWidget *parent)
{
    SamplesScreenState *state = m_state;
    QPointer<SamplesScreenState> guarded(state);
    auto *rail = new QWidget(parent);
    rail->setObjectName(QStringLiteral("rail"));
    rail->setAutoFillBackground(false);
    auto *column = new QVBoxLayout(rail);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    QSet<QString> lit;
    auto line = [&](const QString &id, const QString &title, std::optional<int> count, bool selected, int lead,
                    std::function<void()> action) {
        auto *row = new RailLine(title, count, selected, m_railLit.contains(id), lead, rail);
        row->setObjectName(id);
        row->setToolTip(lead == 14 ? title : QString());
        if (selected)
            lit.insert(id);
        connect(row, &QAbstractButton::clicked, rail, [action = std::move(action)] { action(); });
        return row;
    };

    // 1–3: sources.
    column->addWidget(padded(new HubSectionTag(QStringLiteral("SHOW")), 16, 12, 16, rail));
    auto *sources = new QWidget(rail);
    auto *sourceStack = new QVBoxLayout(sources);
    sourceStack->setContentsMargins(16, 0, 16, 14);
    sourceStack->setSpacing(6);
    for (const SamplesSource source : allSamplesSources()) {
        sourceStack->addWidget(line(QStringLiteral("source:") + rawValue(source), SamplesScreenState::sourceWord(source),
                                    state->sourceCount(source), state->source() == source, 12, [guarded, source] {
                                        if (!guarded)
                                            return;
                                        guarded->setSource(source);
                                        guarded->setCategorySelection({});
                                    }));
    }
    column->addWidget(sources);
    column->addWidget(padded(new HubHairline(1.0), 0, 0, 16, rail));

    // 4–5: filters.
    HubLinkWord *clearAll = nullptr;
    if (state->hasFilter()) {
        clearAll = new HubLinkWord(QStringLiteral("CLEAR ALL"));
        clearAll->setObjectName(QStringLiteral("rail-clear-all"));
        connect(clearAll, &QAbstractButton::clicked, rail, [guarded] {
            if (guarded)
                guarded->clearFilters();
        });
    }
    column->addWidget(padded(headingLine(QStringLiteral("FILTERS"), clearAll, nullptr), 16, 14, 16, rail));
    const HubSampleFilterBlock::Fields filters = railFilterFields(state);
    column->addWidget(new HubSampleFilterBlock(filters, rail));

    // 6: categories.
    const QStringList categories = state->categories();
    column->addWidget(padded(new HubHairline(1.0), 0, 0, 16, rail));
    column->addWidget(padded(new HubSectionTag(QStringLiteral("CATEGORIES"), QString::number(categories.size())), 16,
                             10, 16, rail));
    column->addWidget(line(QStringLiteral("category:*"), QStringLiteral("ALL SAMPLES"), std::nullopt,
                           state->categorySelection().isEmpty(), 14, [guarded] {
                               if (guarded)
                                   guarded->setCategorySelection({});
                           }));
    for (const QString &name : categories)
        column->addWidget(line(QStringLiteral("category:") + name, name.toUpper(), std::nullopt,
                               state->categorySelection().contains(name), 14, [guarded, name] {
                                   if (guarded)
                                       guarded->toggleCategory(name);
                               }));

    // 7: tags.
    const QList<HubRankedTag> tags = state->rankedTags();
    if (!tags.isEmpty()) {
        column->addWidget(padded(new HubHairline(1.0), 0, 0, 16, rail));
        HubLinkWord *clear = nullptr;
        if (state->tagFilter()) {
            clear = new HubLinkWord(QStringLiteral("CLEAR"));
            clear->setObjectName(QStringLiteral("rail-clear-tag"));
            connect(clear, &QAbstractButton::clicked, rail, [guarded] {
                if (guarded)
                    guarded->setTagFilter(std::nullopt);
            });
        }
        column->addWidget(padded(headingLine(QStringLiteral("TAGS"), clear, nullptr), 16, 10, 16, rail));
        for (const HubRankedTag &tag : tags) {
            const bool selected = state->tagFilter() == tag.tag;
            RailLine *row = line(QStringLiteral("tag:") + tag.tag, tag.tag.toUpper(), tag.count, selected, 14,
                                 [guarded, tag = tag.tag] {
                                     if (!guarded)
                                         return;
                                     const bool chosen = guarded->tagFilter() == tag;
                                     guarded->setTagFilter(chosen ? std::nullopt : std::optional<QString>(tag));
                                 });
            row->setToolTip(tag.tag);
            column->addWidget(row);
        }
    }

    // 8–13: every pack.
    column->addSpacing(36);
    column->addWidget(padded(new HubHairline(1.0), 0, 0, 16, rail));
    column->addWidget(padded(new HubSectionTag(QStringLiteral("ALL PACKS"), state->libraryCount()), 16, 8, 16, rail));
    const QList<SamplesPackEntry> packs = state->indexedPacks();
    for (const SamplesPackEntry &entry : packs) {
        const QString id = entry.id();
        const HubRailRow::Fields fields = railPackFields(state, entry);
        auto *row = new HubRailRow(fields, rail);
        row->setObjectName(QStringLiteral("pack:") + id);
        column->addWidget(row);
    }
    if (packs.size() >= 2) {
        const HubRailRow::Fields fields = railAllSamplesFields(state, packs.size());
        auto *row = new HubRailRow(fields, rail);
        row->setObjectName(QStringLiteral("pack:*"));
        column->addWidget(row);
    }
    column->addSpacing(12);
    column->addWidget(new HubScrollSlackSpacer(state->collapse(), HubHeaderCollapse::gapTall,
                                               HubHeaderCollapse::gapCompact, rail));
    column->addStretch(1);
    m_railLit = lit;
    rail->setProperty("railStructure", railStructure());
    return rail;
}

// ---- the narrow page's menus ----

QWidget *SamplesScreen::buildCollapsedRail(QWidget *parent)
{
    SamplesScreenState *state = m_state;
    QPointer<SamplesScreenState> guarded(state);
    auto *band = new FramedBar(parent);
    band->setObjectName(QStringLiteral("collapsed-rail"));
    auto *row = new QHBoxLayout(band);
    row->setContentsMargins(16, 12, 16, 12);
    row->setSpacing(8);
    auto dropdown = [&](const QString &name, const QString &title, bool active) {
        auto *menu = new HubDropdown(title, active, 180, band);
        menu->setObjectName(name);
        row->addWidget(menu, 0, Qt::AlignVCenter);
        return menu;
    };
    const auto mark = [](bool chosen, const QString &text) { return (chosen ? check : QString()) + text; };

    // Pack.
    HubDropdown *packMenu = dropdown(QStringLiteral("menu-pack"), state->packSelectorTitle(), true);
    const QList<SamplesPackEntry> packs = state->indexedPacks();
    QPointer<HubViewModel> vm(m_viewModel);
    for (const SamplesPackEntry &entry : packs) {
        const QString id = entry.id();
        menuEntry(packMenu->menu(), entry.index.name.toUpper(), [guarded, vm, id] {
            if (vm)
                vm->setSelectedSamplePackID(id);
            if (guarded)
                guarded->setCategorySelection({});
        });
    }
    if (packs.size() >= 2) {
        packMenu->menu()->addSeparator();
        menuEntry(packMenu->menu(), QStringLiteral("ALL SAMPLES") + HubSampleText::separator + QString::number(packs.size()) +
                                        QStringLiteral(" PACKS"),
                  [guarded, vm] {
                      if (vm)
                          vm->setSelectedSamplePackID(std::nullopt);
                      if (guarded)
                          guarded->setCategorySelection({});
                  });
    }

    // Source.
    HubDropdown *sourceMenu =
        dropdown(QStringLiteral("menu-source"), QStringLiteral("SHOW") + HubSampleText::separator + SamplesScreenState::sourceWord(state->source()),
                 state->source() != SamplesSource::all);
    for (const SamplesSource source : allSamplesSources())
        menuEntry(sourceMenu->menu(), state->sourceMenuTitle(source), [guarded, source] {
            if (!guarded)
                return;
            guarded->setSource(source);
            guarded->setCategorySelection({});
        });

    // Category.
    HubDropdown *categoryMenu = dropdown(QStringLiteral("menu-category"),
                                         HubFilterWords::category(state->categorySelection()),
                                         !state->categorySelection().isEmpty());
    menuEntry(categoryMenu->menu(), QStringLiteral("ALL CATEGORIES"), [guarded] {
        if (guarded)
            guarded->setCategorySelection({});
    });
    for (const HubCategoryRow &choice : state->categoryChoices()) {
        const QString name = choice.name;
        menuEntry(categoryMenu->menu(), state->categoryMenuTitle(choice), [guarded, name] {
            if (guarded)
                guarded->toggleCategory(name);
        });
    }

    // Filters.
    const bool filtered = state->typeFilter() || state->bpmFilter() || !state->keyRoots().isEmpty() || state->keyMode();
    HubDropdown *filterMenu = dropdown(QStringLiteral("menu-filters"), state->filtersTitle(), filtered);
    for (const QString &type : {QStringLiteral("LOOP"), QStringLiteral("ONE SHOT")}) {
        const bool chosen = state->typeFilter() == type;
        menuEntry(filterMenu->menu(), mark(chosen, type), [guarded, chosen, type] {
            if (guarded)
                guarded->setTypeFilter(chosen ? std::nullopt : std::optional<QString>(type));
        });
    }
    filterMenu->menu()->addSeparator();
    for (const HubBpmBand &band : HubBpmBand::bands(state->bpmBounds())) {
        const bool chosen = state->bpmFilter() == band.range;
        const HubClosedRange range = band.range;
        menuEntry(filterMenu->menu(), mark(chosen, band.label), [guarded, chosen, range] {
            if (guarded)
                guarded->setBpmFilter(chosen ? std::nullopt : std::optional<HubClosedRange>(range));
        });
    }
    filterMenu->menu()->addSeparator();
    menuEntry(filterMenu->menu(), mark(state->keyRoots().isEmpty() && !state->keyMode(), QStringLiteral("ANY KEY")),
              [guarded] {
                  if (!guarded)
                      return;
                  guarded->setKeyRoots({});
                  guarded->setKeyMode(std::nullopt);
              });
    for (const HubKeyMode mode : allHubKeyModes())
        menuEntry(filterMenu->menu(), mark(state->keyMode() == mode, rawValue(mode).toUpper()), [guarded, mode] {
            if (guarded)
                guarded->toggleKeyMode(mode);
        });
    for (const QString &key : state->derivedKeys())
        menuEntry(filterMenu->menu(), mark(state->keyRoots().contains(key), key), [guarded, key] {
            if (guarded)
                guarded->toggleKeyRoot(key);
        });

    // Tags.
    const QList<HubRankedTag> tags = state->rankedTags();
    if (!tags.isEmpty()) {
        HubDropdown *tagMenu = dropdown(QStringLiteral("menu-tags"), state->tagMenuTitle(), state->tagFilter().has_value());
        menuEntry(tagMenu->menu(), mark(!state->tagFilter(), QStringLiteral("ALL TAGS")), [guarded] {
            if (guarded)
                guarded->setTagFilter(std::nullopt);
        });
        for (const HubRankedTag &tag : tags) {
            const bool chosen = state->tagFilter() == tag.tag;
            const QString word = tag.tag;
            menuEntry(tagMenu->menu(), mark(chosen, word.toUpper()) + HubSampleText::separator + QString::number(tag.count),
                      [guarded, chosen, word] {
                          if (guarded)
                              guarded->setTagFilter(chosen ? std::nullopt : std::optional<QString>(word));
                      });
        }
    }

    row->addStretch(1);
    if (state->hasFilter()) {
        auto *clear = new HubLinkWord(QStringLiteral("CLEAR ALL"), band);
        clear->setObjectName(QStringLiteral("collapsed-clear-all"));
        connect(clear, &QAbstractButton::clicked, band, [guarded] {
            if (guarded)
                guarded->clearFilters();
        });
        row->addWidget(clear, 0, Qt::AlignVCenter);
    }
    const QFont countFont = KimbetTheme::trackedFace(QStringLiteral("JetBrainsMono-Regular"), 9,
                                                     KimbetTheme::FontDesign::Monospaced, 1.44);
    auto *count = new HubWord(QString::number(state->categories().size()) + QStringLiteral(" CATEGORIES"), countFont,
                              KimbetTheme::textMid(), false, band);
    count->setObjectName(QStringLiteral("collapsed-category-count"));
    row->addWidget(count, 0, Qt::AlignVCenter);
    return band;
}

// ---- the selected pack ----

QWidget *SamplesScreen::buildPackAction(const SamplesPackEntry &, QWidget *parent)
{
    auto *row = new FramedBar(parent);
    row->setObjectName(QStringLiteral("pack-action"));
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(16, 12, 16, 12);
    layout->setSpacing(16);
    layout->addWidget(makePackActionContent(m_state, row), 1, Qt::AlignVCenter);
    return row;
}

QWidget *SamplesScreen::buildPackBand(const SamplesPackEntry &entry, QWidget *parent)
{
    QList<QUrl> urls;
    if (entry.index.bannerURL)
        urls << *entry.index.bannerURL;
    if (entry.item)
        urls << entry.item->product.cardImageCandidates();
    const auto content = [](QPainter &p, const QRectF &rect, const QPixmap &picture, double aspect) {
        CachedRemoteImage::fill(p, rect, picture, aspect);
        QColor veil = KimbetTheme::bgBase();
        veil.setAlphaF(0.34f);
        p.fillRect(rect, veil);
        const double fadeTop = rect.bottom() - 150;
        QLinearGradient fade(QPointF(0, fadeTop), QPointF(0, rect.bottom()));
        QColor clear = KimbetTheme::bgBase();
        clear.setAlphaF(0);
        fade.setColorAt(0, clear);
        fade.setColorAt(0.4, KimbetTheme::bgBase());
        fade.setColorAt(1, KimbetTheme::bgBase());
        p.fillRect(QRectF(rect.left(), fadeTop, rect.width(), 150), fade);
    };
    const auto placeholder = [](QWidget *holder) {
        auto *clear = new QWidget(holder);
        clear->setAttribute(Qt::WA_TransparentForMouseEvents);
        return clear;
    };
    auto *band = new CachedRemoteImage(urls, content, placeholder, parent);
    band->setObjectName(QStringLiteral("pack-band"));
    // The head's words, chevron and links stay clickable through it.
    band->setAttribute(Qt::WA_TransparentForMouseEvents);
    return band;
}
