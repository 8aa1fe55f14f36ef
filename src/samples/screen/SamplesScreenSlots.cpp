#include "samples/screen/SamplesScreenSlots.h"

#include <QWidget>

#include "samples/screen/HubVellorBand.h"
#include "samples/lists/HubBrowseMenu.h"
#include "samples/lists/HubFilterBand.h"
#include "samples/lists/HubFilterPanels.h"
#include "samples/lists/HubPackActionRow.h"
#include "samples/lists/HubPackBrowser.h"
#include "samples/lists/HubSampleRowActions.h"
#include "samples/lists/HubSampleTable.h"
#include "samples/lists/HubSampleTableHead.h"
#include "samples/lists/SamplesScreenState.h"

QWidget *makeBrowseMenu(SamplesScreenState *state, QWidget *parent)
{
    auto *menu = new HubBrowseMenu(state, parent);
    menu->setObjectName(QStringLiteral("browse-menu"));
    return menu;
}

QWidget *makeTabRow(SamplesScreenState *state, QWidget *parent)
{
    auto *row = new HubBrowseTabRow(state, parent);
    row->setObjectName(QStringLiteral("tab-row"));
    return row;
}

QWidget *makeSampleTable(SamplesScreenState *state, QWidget *parent)
{
    auto *table = new HubSampleTable(state, parent);
    table->setObjectName(QStringLiteral("sample-table"));
    // The row actions live with the table: status, heart, overflow and drag.
    table->setRowSlots(new HubSampleRowActions(state, table));
    return table;
}

QWidget *makeFilterBand(SamplesScreenState *state, QWidget *parent)
{
    auto *band = new HubFilterBand(state, parent);
    band->setObjectName(QStringLiteral("filter-band"));
    return band;
}

QWidget *makeSortButton(SamplesScreenState *state, QWidget *parent)
{
    auto *button = new HubSampleSortButton(state, parent);
    button->setObjectName(QStringLiteral("sort-button"));
    return button;
}

QWidget *makeFilterPanel(HubFilterPanelKind kind, SamplesScreenState *state, QWidget *parent)
{
    return makeHubFilterPanel(kind, state, parent);
}

QWidget *makeBrowseView(SamplesScreenState *state, QWidget *parent)
{
    auto *view = new HubBrowseView(state, parent);
    view->setObjectName(QStringLiteral("browse-view"));
    return view;
}

QWidget *makePackBrowser(SamplesScreenState *state, QWidget *parent)
{
    auto *browser = new HubPackBrowser(state, parent);
    browser->setObjectName(QStringLiteral("pack-browser"));
    return browser;
}

QWidget *makePackActionContent(SamplesScreenState *state, QWidget *parent)
{
    auto *row = new HubPackActionRow(state, parent);
    row->setObjectName(QStringLiteral("pack-action-content"));
    return row;
}

QWidget *makeVellorBandSlot(SamplesScreenState *state, QWidget *parent)
{
    auto *band = new HubVellorBand(state->viewModel(), parent);
    band->setObjectName(QStringLiteral("vellor-band"));
    return band;
}
