#include "samples/screen/SamplesScreen.h"

#include <algorithm>
#include <cmath>

#include <QApplication>
#include <QBoxLayout>
#include <QCursor>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QWheelEvent>

#include "state/HubViewModel.h"
#include "ui/HubChips.h"
#include "ui/HubDockSource.h"
#include "ui/HubOverlayMenu.h"
#include "ui/HubPageHeader.h"
#include "state/HubScreenRegistry.h"
#include "samples/data/HubFavourites.h"
#include "samples/data/HubPackContents.h"
#include "samples/data/HubPackDirectory.h"
#include "samples/data/HubPackSamples.h"
#include "samples/fetch/SamplePreviewPlayer.h"
#include "samples/lists/HubSampleListView.h"
#include "samples/lists/HubCollapsingHeader.h"
#include "ui/HubSearchField.h"
#include "samples/screen/SamplesScreenSlots.h"
#include "ui/HubHeldPress.h"
#include "ui/KimbetTheme.h"

// The menus and filter panels laid over the page, each following the
// control it opened from.

QWidget *SamplesScreen::filterPanelBody(const HubFilterPanelRequest &request, QWidget *parent)
{
    QWidget *panel = makeFilterPanel(request.kind, m_state, parent);
    panel->setFixedSize(panelSize(request.kind).toSize());
    panel->setObjectName(QStringLiteral("filter-panel:") + request.id());
    return panel;
}

void SamplesScreen::syncMenu()
{
    delete m_menuAnchor;
    if (m_menuPanel) {
        m_menuPanel->hide();
        m_menuPanel->deleteLater();
        m_menuPanel = nullptr;
    }
    const auto &request = m_state->menu();
    if (!request) {
        m_menuLayer->hide();
        return;
    }
    m_menuLayer->hide();
    QPointer<SamplesScreenState> state(m_state);
    m_menuPanel = new HubMenuPanel(
        *request,
        [state] {
            if (state)
                state->setMenu(std::nullopt);
        },
        m_menuLayer);
    m_menuLayer->setGeometry(rect());
    placeMenu();
    followMenuAnchor(request->anchor);
    m_menuPanel->show();
    m_menuLayer->show();
    m_menuLayer->raise();
    m_panelLayer->raise();
}

void SamplesScreen::placeMenu()
{
    if (!m_menuPanel)
        return;
    // The page's own size: while the window is resized the state's page
    // size is only noted once the page has laid itself out.
    const QPointF origin = m_menuPanel->request().origin(QSizeF(size()));
    // The panel widget carries a 14-point margin for its shadow.
    m_menuPanel->move(int(std::round(origin.x())) - 14, int(std::round(origin.y())) - 14);
}

void SamplesScreen::followMenuAnchor(const QRectF &anchor)
{
    const QPointer<HubMenuPanel> panel = m_menuPanel;
    const QPointer<SamplesScreenState> state(m_state);
    // The display word reports where its chevron ends itself (the word is
    // fitted to the page, so the chevron does not keep to the word box).
    const bool fromWord = panel && panel->request().id == QLatin1String("browse-vocabulary");
    m_menuAnchor = followAnchor(
        anchor,
        [this, panel, fromWord, state](const QRectF &now) {
            if (!panel || panel != m_menuPanel || !state)
                return;
            panel->setAnchor(fromWord ? state->wordAnchor() : now);
            m_menuLayer->setGeometry(rect());
            placeMenu();
        },
        [this, panel, state] {
            // What the menu belonged to is gone: so is the menu.
            QTimer::singleShot(0, this, [this, panel, state] {
                if (state && panel && panel == m_menuPanel)
                    state->setMenu(std::nullopt);
            });
        });
}

HubMenuAnchorReader *SamplesScreen::followAnchor(const QRectF &anchor, std::function<void(const QRectF &)> onAnchor,
                                                 std::function<void()> onGone)
{
    // The control under the anchor: a chip, the sort button or the display
    // word (whose frame is the anchor), or the list whose row's overflow
    // slot it is (a painted slot, kept at its distance from the list's right
    // edge and top). The overlay layers are looked through.
    if (anchor.isEmpty())
        return nullptr; // opened before its control was measured: nothing to follow
    const QPoint at = anchor.center().toPoint();
    QWidget *element = nullptr;
    for (QWidget *part : {static_cast<QWidget *>(m_head), static_cast<QWidget *>(m_follower)}) {
        if (!part->isVisible() || !part->geometry().contains(at))
            continue;
        const QPoint inPart = part->mapFromParent(at);
        element = part->childAt(inPart);
        if (!element)
            element = part;
        break;
    }
    if (!element)
        return nullptr;
    const QRectF opened = HubMenuSpace::frameInPage(element);
    const bool whole = std::abs(opened.left() - anchor.left()) < 1 && std::abs(opened.top() - anchor.top()) < 1
        && std::abs(opened.width() - anchor.width()) < 1 && std::abs(opened.height() - anchor.height()) < 1;
    const QPointF fromTopRight(anchor.left() - opened.right(), anchor.top() - opened.top());
    return new HubMenuAnchorReader(
        element,
        [onAnchor = std::move(onAnchor), whole, fromTopRight, size = anchor.size()](const QRectF &frame) {
            onAnchor(whole ? frame : QRectF(QPointF(frame.right(), frame.top()) + fromTopRight, size));
        },
        std::move(onGone), this);
}

void SamplesScreen::syncPanel()
{
    const auto &request = m_state->filterPanel();
    delete m_panelAnchor;
    if (!request) {
        if (m_panelView) {
            m_panelView->hide();
            m_panelView->deleteLater();
        }
        m_panelView = nullptr;
        m_panelKind.reset();
        m_panelLayer->hide();
        return;
    }
    // A panel of another kind is a new view.
    if (!m_panelView || m_panelKind != request->kind) {
        if (m_panelView) {
            m_panelView->hide();
            m_panelView->deleteLater();
        }
        m_panelView = filterPanelBody(*request, m_panelLayer);
        m_panelKind = request->kind;
    }
    m_panelAnchorRect = request->anchor;
    // Like a menu, the panel stays with its chip while the window is resized
    // or the head folds, and goes when the chip does.
    const QPointer<QWidget> view = m_panelView;
    const QPointer<SamplesScreenState> state(m_state);
    const HubFilterPanelKind kind = request->kind;
    m_panelAnchor = followAnchor(
        request->anchor,
        [this, view](const QRectF &now) {
            if (!view || view != m_panelView)
                return;
            m_panelAnchorRect = now;
            placePanel();
        },
        [this, state, kind] {
            QTimer::singleShot(0, this, [state, kind] {
                if (state && state->filterPanel() && state->filterPanel()->kind == kind)
                    state->setFilterPanel(std::nullopt);
            });
        });
    m_panelLayer->setGeometry(rect());
    placePanel();
    m_panelView->show();
    m_panelLayer->show();
    m_panelLayer->raise();
}

void SamplesScreen::placePanel()
{
    if (!m_panelView || !m_panelKind)
        return;
    // Against the page as it is now (see placeMenu), so a shorter window
    // keeps the panel's footer on the page.
    const HubFilterPanelRequest now{*m_panelKind, m_panelAnchorRect};
    const QPointF origin = now.origin(QSizeF(size()));
    m_panelView->move(int(std::round(origin.x())), int(std::round(origin.y())));
}
