#include "samples/lists/HubFilterPanels.h"

#include <QGraphicsDropShadowEffect>
#include <QHBoxLayout>
#include <QPainter>
#include <QResizeEvent>
#include <QTimer>
#include <QVBoxLayout>

#include "samples/lists/HubFilterPanelBpm.h"
#include "samples/lists/HubFilterPanelCategory.h"
#include "samples/lists/HubFilterPanelKey.h"
#include "samples/lists/HubFilterPanelType.h"
#include "samples/lists/SamplesScreenState.h"
#include "ui/HubPageWell.h"
#include "ui/KimbetKit.h"
#include "ui/KimbetMotion.h"
#include "ui/KimbetPaint.h"
#include "ui/KimbetTheme.h"

namespace {

QFont footerFont()
{
    return KimbetTheme::mono(10, 1.2);
}

// One tab: the caption centred, a 2-point bar along the bottom.
class PanelTab final : public HubFilterPanelToggle
{
public:
    PanelTab(const QString &caption, QWidget *parent)
        : HubFilterPanelToggle(parent)
    {
        setText(caption);
        setAccessibleName(caption);
        setFixedHeight(int(HubFilterPanelShell::tabHeight));
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    }

    QSize sizeHint() const override
    {
        return kimbetpaint::ceilSize(kimbetpaint::lineWidth(text(), footerFont()), HubFilterPanelShell::tabHeight);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        const double on = onProgress();
        const QFont font = footerFont();
        const double w = kimbetpaint::lineWidth(text(), font);
        const double bar = 2.0;
        const double h = kimbetpaint::lineHeight(font);
        p.setRenderHint(QPainter::TextAntialiasing);
        kimbetpaint::drawLine(p, font, mix(KimbetTheme::textMid(), KimbetTheme::textWhite(), on), text(),
                              QPointF((width() - w) / 2.0, (height() - bar - h) / 2.0));
        QColor brand = KimbetTheme::brand();
        brand.setAlphaF(float(on));
        p.fillRect(QRectF(0, height() - bar, width(), bar), brand);
    }
};

// The underlined CLEAR word; grey and deaf while there is nothing to clear.
class ClearWord final : public QAbstractButton
{
public:
    explicit ClearWord(QWidget *parent)
        : QAbstractButton(parent)
    {
        setText(QStringLiteral("CLEAR"));
        setAccessibleName(text());
        setCursor(Qt::PointingHandCursor);
        setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    }

    static QFont font()
    {
        QFont f = footerFont();
        f.setUnderline(true);
        return f;
    }

    QColor textColor() const { return isEnabled() ? KimbetTheme::textMid() : KimbetTheme::textLow(); }

    QSize sizeHint() const override
    {
        return kimbetpaint::ceilSize(kimbetpaint::lineWidth(text(), font()), kimbetpaint::lineHeight(font()) + 8);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::TextAntialiasing);
        const QFont f = font();
        kimbetpaint::drawLine(p, f, textColor(), text(), QPointF(0, (height() - kimbetpaint::lineHeight(f)) / 2.0));
    }
};

// The filled close button: SAVE or CLOSE on the brand colour.
class CloseButton final : public QAbstractButton
{
public:
    CloseButton(const QString &word, QWidget *parent)
        : QAbstractButton(parent)
    {
        setText(word);
        setAccessibleName(word);
        setCursor(Qt::PointingHandCursor);
        setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    }

    QSize sizeHint() const override
    {
        return kimbetpaint::ceilSize(18 + kimbetpaint::lineWidth(text(), footerFont()) + 18, 28);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.fillRect(rect(), KimbetTheme::brand());
        p.setRenderHint(QPainter::TextAntialiasing);
        const QFont f = footerFont();
        kimbetpaint::drawLine(p, f, KimbetTheme::textInverse(), text(),
                              QPointF(18, (height() - kimbetpaint::lineHeight(f)) / 2.0));
    }
};

// The tab row, with the hairline laid over its bottom edge.
class TabRow final : public QWidget
{
public:
    explicit TabRow(QWidget *parent)
        : QWidget(parent)
        , m_line(new HubHairline(1.0, this))
    {
        setFixedHeight(int(HubFilterPanelShell::tabHeight));
    }

protected:
    void resizeEvent(QResizeEvent *event) override
    {
        QWidget::resizeEvent(event);
        m_line->setGeometry(0, height() - 1, width(), 1);
        m_line->raise();
    }

private:
    HubHairline *m_line;
};

} // namespace

// ---- HubFilterPanelToggle ----

HubFilterPanelToggle::HubFilterPanelToggle(QWidget *parent)
    : KimbetControl(PressLook::Plain, parent)
    , m_onTween(new KimbetTween(0.0, this))
{
    setCursor(Qt::PointingHandCursor);
    connect(m_onTween, &KimbetTween::valueChanged, this, qOverload<>(&QWidget::update));
}

void HubFilterPanelToggle::setOn(bool on)
{
    if (on == m_on)
        return;
    m_on = on;
    // A button made on starts lit, without a fade from off.
    if (!isVisible())
        m_onTween->jumpTo(on ? 1.0 : 0.0);
    else
        m_onTween->animateTo(on ? 1.0 : 0.0, KimbetKit::Duration::state);
    update();
}

double HubFilterPanelToggle::onProgress() const
{
    return m_onTween->value();
}

// ---- HubFilterPanelShell ----

HubFilterPanelShell::HubFilterPanelShell(const QStringList &tabs, int selectedTab, std::function<void(int)> onTab,
                                         const QString &closeWord, bool isClearEnabled, std::function<void()> onClear,
                                         std::function<void()> onClose, QWidget *parent)
    : QWidget(parent)
    , m_tabs(tabs)
    , m_selectedTab(selectedTab)
    , m_contentBox(new QVBoxLayout)
    , m_clear(nullptr)
    , m_close(nullptr)
{
    setAttribute(Qt::WA_StyledBackground, false);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    if (!tabs.isEmpty()) {
        auto *row = new TabRow(this);
        auto *rowBox = new QHBoxLayout(row);
        rowBox->setContentsMargins(0, 0, 0, 0);
        rowBox->setSpacing(0);
        for (int i = 0; i < tabs.size(); ++i) {
            auto *tab = new PanelTab(tabs.at(i), row);
            tab->setOn(i == selectedTab);
            connect(tab, &QAbstractButton::clicked, this, [onTab, i] {
                if (onTab)
                    onTab(i);
            });
            m_tabButtons.append(tab);
            rowBox->addWidget(tab, 1);
        }
        column->addWidget(row);
    }

    m_contentBox->setContentsMargins(int(inset), int(inset), int(inset), int(inset));
    m_contentBox->setSpacing(0);
    column->addLayout(m_contentBox);
    column->addStretch(1);
    column->addWidget(new HubHairline(1.0, this));

    auto *footer = new QWidget(this);
    footer->setFixedHeight(int(footerHeight));
    auto *footerBox = new QHBoxLayout(footer);
    footerBox->setContentsMargins(int(inset), 0, int(inset), 0);
    footerBox->setSpacing(0);
    auto *clear = new ClearWord(footer);
    clear->setEnabled(isClearEnabled);
    connect(clear, &QAbstractButton::clicked, this, [onClear] {
        if (onClear)
            onClear();
    });
    auto *close = new CloseButton(closeWord, footer);
    connect(close, &QAbstractButton::clicked, this, [onClose] {
        if (onClose)
            onClose();
    });
    footerBox->addWidget(clear, 0, Qt::AlignVCenter);
    footerBox->addSpacing(12);
    footerBox->addStretch(1);
    footerBox->addWidget(close, 0, Qt::AlignVCenter);
    column->addWidget(footer);
    m_clear = clear;
    m_close = close;

    // Black at 45 %, 14 points of blur, 6 points down: drawn by the effect
    // outside the frame, over whatever the page shows under the panel.
    auto *shadow = new QGraphicsDropShadowEffect(this);
    shadow->setColor(QColor(0, 0, 0, qRound(0.45 * 255)));
    shadow->setBlurRadius(14);
    shadow->setOffset(0, 6);
    setGraphicsEffect(shadow);
}

void HubFilterPanelShell::setContent(QWidget *content)
{
    if (m_content) {
        m_contentBox->removeWidget(m_content);
        m_content->deleteLater();
    }
    m_content = content;
    if (content) {
        content->setParent(this);
        m_contentBox->addWidget(content);
        content->show();
    }
}

void HubFilterPanelShell::setSelectedTab(int index)
{
    m_selectedTab = index;
    for (int i = 0; i < m_tabButtons.size(); ++i)
        m_tabButtons.at(i)->setOn(i == index);
}

bool HubFilterPanelShell::isClearEnabled() const
{
    return m_clear->isEnabled();
}

void HubFilterPanelShell::setClearEnabled(bool enabled)
{
    if (m_clear->isEnabled() == enabled)
        return;
    m_clear->setEnabled(enabled);
    m_clear->update();
}

QAbstractButton *HubFilterPanelShell::tabButton(int index) const
{
    return index >= 0 && index < m_tabButtons.size() ? m_tabButtons.at(index) : nullptr;
}

QColor HubFilterPanelShell::borderColor()
{
    return QColor(0x3A, 0x3E, 0x46);
}

void HubFilterPanelShell::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.fillRect(rect(), KimbetTheme::bgBase());
    kimbetpaint::strokeInside(p, QRectF(rect()), borderColor());
}

// ---- the factory ----

namespace {

// Closing from a panel's own button or well: the page may delete the panel
// when the request goes, so the request goes after the click has unwound.
std::function<void()> closeLater(SamplesScreenState *state)
{
    QPointer<SamplesScreenState> guard(state);
    return [guard] {
        QTimer::singleShot(0, guard.data(), [guard] {
            if (guard)
                guard->setFilterPanel(std::nullopt);
        });
    };
}

// Runs `apply` once the state's derived lists may read differently, after
// the burst of changes has settled: a store update drops them once per
// pack, and reading them back inside each drop would rebuild them each time.
void onDerived(SamplesScreenState *state, QWidget *panel, std::function<void()> apply)
{
    auto *pending = new QTimer(panel);
    pending->setSingleShot(true);
    pending->setInterval(0);
    QObject::connect(pending, &QTimer::timeout, panel, std::move(apply));
    QObject::connect(state, &SamplesScreenState::derivedChanged, pending, qOverload<>(&QTimer::start));
}

QSet<QString> availableRoots(SamplesScreenState *state)
{
    const QStringList keys = state->derivedKeys();
    return QSet<QString>(keys.cbegin(), keys.cend());
}

} // namespace

QWidget *makeHubFilterPanel(HubFilterPanelKind kind, SamplesScreenState *state, QWidget *parent)
{
    QPointer<SamplesScreenState> guard(state);
    QWidget *panel = nullptr;
    switch (kind) {
    case HubFilterPanelKind::bpm: {
        auto *bpm = new HubBpmPanel(state->bpmBounds(), state->bpmFilter(), {}, closeLater(state), parent);
        // A held knob reports many times a frame; the state keeps the list to
        // one pass a frame for those.
        QPointer<HubBpmSlider> slider = bpm->slider();
        bpm->setOnChange([guard, slider](const std::optional<HubClosedRange> &range) {
            if (!guard)
                return;
            if (slider && slider->isDragging())
                guard->moveBpmKnob(range);
            else
                guard->setBpmFilter(range);
        });
        QObject::connect(bpm->slider(), &HubBpmSlider::knobReleased, state, &SamplesScreenState::releaseBpmKnob);
        QObject::connect(state, &SamplesScreenState::bpmFilterChanged, bpm,
                         [bpm, state] { bpm->setSelection(state->bpmFilter()); });
        onDerived(state, bpm, [bpm, guard] {
            if (guard)
                bpm->setBounds(guard->bpmBounds());
        });
        panel = bpm;
        break;
    }
    case HubFilterPanelKind::key: {
        auto *key = new HubKeyPanel(
            state->keyRoots(), state->keyMode(), availableRoots(state),
            [guard](const QSet<QString> &roots) {
                if (guard)
                    guard->setKeyRoots(roots);
            },
            [guard](const std::optional<HubKeyMode> &mode) {
                if (guard)
                    guard->setKeyMode(mode);
            },
            closeLater(state), parent);
        QObject::connect(state, &SamplesScreenState::keyRootsChanged, key,
                         [key, state] { key->setRoots(state->keyRoots()); });
        QObject::connect(state, &SamplesScreenState::keyModeChanged, key,
                         [key, state] { key->setMode(state->keyMode()); });
        onDerived(state, key, [key, guard] {
            if (guard)
                key->setAvailable(availableRoots(guard));
        });
        panel = key;
        break;
    }
    case HubFilterPanelKind::type: {
        auto *type = new HubTypePanel(
            state->typeFilter(),
            [guard](const std::optional<QString> &value) {
                if (guard)
                    guard->setTypeFilter(value);
            },
            closeLater(state), parent);
        QObject::connect(state, &SamplesScreenState::typeFilterChanged, type,
                         [type, state] { type->setType(state->typeFilter()); });
        panel = type;
        break;
    }
    case HubFilterPanelKind::category: {
        auto *category = new HubCategoryPanel(
            state->categoryChoices(), state->categorySelection(),
            [guard](const QSet<QString> &chosen) {
                if (guard)
                    guard->setCategorySelection(chosen);
            },
            closeLater(state), parent);
        QObject::connect(state, &SamplesScreenState::categorySelectionChanged, category,
                         [category, state] { category->setChosen(state->categorySelection()); });
        // Counts follow every other filter.
        onDerived(state, category, [category, guard] {
            if (guard)
                category->setRows(guard->categoryChoices());
        });
        panel = category;
        break;
    }
    }
    panel->setObjectName(rawValue(kind));
    panel->setFixedSize(panelSize(kind).toSize());
    return panel;
}
