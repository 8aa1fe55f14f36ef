#include "samples/screen/SamplesScreenSlots.h"

#include <QBoxLayout>
#include <QPainter>
#include <QPointer>
#include <QResizeEvent>
#include <QWidget>

#include "samples/lists/HubSamplesTab.h"
#include "samples/screen/SamplesScreenState.h"
#include "ui/HubWords.h"
#include "ui/KimbetPaint.h"
#include "ui/KimbetTheme.h"

namespace {

// Four tab words, the selected one bright; a click calls pick().
QWidget *tabWords(SamplesScreenState *state, QWidget *parent, bool vertical, bool divider)
{
    auto *box = new QWidget(parent);
    QBoxLayout *layout = vertical ? static_cast<QBoxLayout *>(new QVBoxLayout(box))
                                  : static_cast<QBoxLayout *>(new QHBoxLayout(box));
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(vertical ? 8 : 24);
    const HubSamplesTab selected = state->tabState();
    const bool packOpen = state->selectedPack().has_value();
    const QFont font = KimbetTheme::mono(11, 1.2);
    QPointer<SamplesScreenState> guarded(state);
    for (const HubSamplesTab tab : allHubSamplesTabs()) {
        const bool current = tab == selected && !packOpen;
        auto *word = new HubClickableWord(displayWord(tab), font,
                                          current ? KimbetTheme::textWhite() : KimbetTheme::textMid(),
                                          KimbetTheme::textWhite(), box);
        word->setObjectName(QStringLiteral("tab-") + rawValue(tab));
        QObject::connect(word, &QAbstractButton::clicked, box, [guarded, tab] {
            if (guarded)
                guarded->pick(tab);
        });
        layout->addWidget(word, 0, Qt::AlignLeft);
    }
    layout->addStretch(1);
    if (divider && vertical) {
        auto *rule = new QWidget(box);
        rule->setFixedHeight(1);
        rule->setAutoFillBackground(true);
        QPalette palette = rule->palette();
        palette.setColor(QPalette::Window, KimbetTheme::strokeSoft());
        rule->setPalette(palette);
        layout->addWidget(rule);
    }
    return box;
}

// Reports its width to the state whenever it changes.
class TableArea final : public QWidget
{
public:
    TableArea(SamplesScreenState *state, QWidget *parent)
        : QWidget(parent)
        , m_state(state)
    {
        setObjectName(QStringLiteral("sample-table"));
    }

protected:
    void resizeEvent(QResizeEvent *event) override
    {
        QWidget::resizeEvent(event);
        if (m_state && event->size().width() != event->oldSize().width())
            m_state->noteTableWidth(event->size().width());
    }
    void showEvent(QShowEvent *event) override
    {
        QWidget::showEvent(event);
        if (m_state)
            m_state->noteTableWidth(width());
    }

private:
    QPointer<SamplesScreenState> m_state;
};

// An empty frame of a panel's size.
class PanelFrame final : public QWidget
{
public:
    PanelFrame(HubFilterPanelKind kind, QWidget *parent)
        : QWidget(parent)
    {
        setObjectName(QStringLiteral("filter-panel:") + rawValue(kind));
        setFixedSize(panelSize(kind).toSize());
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.fillRect(rect(), KimbetTheme::bgPanel());
        kimbetpaint::strokeInside(p, QRectF(rect()), KimbetTheme::strokeSoft());
    }
};

QWidget *empty(const QString &name, QWidget *parent, int height = 0)
{
    auto *widget = new QWidget(parent);
    widget->setObjectName(name);
    if (height > 0)
        widget->setFixedHeight(height);
    return widget;
}

} // namespace

QWidget *makeBrowseMenu(SamplesScreenState *state, QWidget *parent)
{
    QWidget *menu = tabWords(state, parent, true, !state->selectedPack().has_value());
    menu->setObjectName(QStringLiteral("browse-menu"));
    return menu;
}

QWidget *makeTabRow(SamplesScreenState *state, QWidget *parent)
{
    QWidget *row = tabWords(state, parent, false, false);
    row->setObjectName(QStringLiteral("tab-row"));
    row->setFixedHeight(24);
    return row;
}

QWidget *makeSampleTable(SamplesScreenState *state, QWidget *parent)
{
    return new TableArea(state, parent);
}

QWidget *makeFilterBand(SamplesScreenState *, QWidget *parent)
{
    return empty(QStringLiteral("filter-band"), parent, 40);
}

QWidget *makeSortButton(SamplesScreenState *, QWidget *parent)
{
    QWidget *button = empty(QStringLiteral("sort-button"), parent, 40);
    button->setToolTip(QStringLiteral("Sort the list"));
    return button;
}

QWidget *makeFilterPanel(HubFilterPanelKind kind, SamplesScreenState *, QWidget *parent)
{
    return new PanelFrame(kind, parent);
}

QWidget *makeBrowseView(SamplesScreenState *, QWidget *parent)
{
    return empty(QStringLiteral("browse-view"), parent);
}

QWidget *makePackBrowser(SamplesScreenState *, QWidget *parent)
{
    return empty(QStringLiteral("pack-browser"), parent);
}

QWidget *makePackActionContent(SamplesScreenState *, QWidget *parent)
{
    return empty(QStringLiteral("pack-action-content"), parent, 56);
}

QWidget *makeVellorBandSlot(SamplesScreenState *, QWidget *parent)
{
    return empty(QStringLiteral("vellor-band"), parent);
}
