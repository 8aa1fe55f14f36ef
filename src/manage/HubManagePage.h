#pragma once

#include <QList>
#include <QPointer>
#include <QString>
#include <QWidget>

#include "core/HubNextTurn.h"
#include "ui/HubFactCell.h"
#include "ui/HubPageHeader.h"

class HubPageWell;
class HubTableHead;
class HubViewModel;
class QVBoxLayout;
struct HubTableColumn;

// The frame of the DOWNLOADS, UPDATES, SETTINGS and SUPPORT pages: the
// scrolling well with the rows kept to the top of a tall window, the page
// head with its section chips and refresh, a body the page makes anew from
// the state object, and a rebuild that waits for the event loop and for a
// held press. A page says its head's words, the state object's signals it
// follows and what its body lists.
class HubManagePage : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(HubManagePage)

public:
    HubPageWell *well() const { return m_well; }
    HubPageHeader *header() const { return m_header; }
    QList<HubSpecCell> headFacts() const { return m_facts; }

    // Applies the state object's current values now (the page also does so
    // on its own shortly after every change).
    virtual void rebuildNow() = 0;

    // The pieces of a page's column.
    static QWidget *spacer(int height, QWidget *parent);
    // A section's tag with the gaps above and below it.
    static void addSectionTag(QVBoxLayout *column, const QString &title, int above, int below, QWidget *parent);
    // A table's column titles over the full rule.
    static HubTableHead *addTableHead(QVBoxLayout *column, const QList<HubTableColumn> &columns, QWidget *parent);
    // A table row over its light rule.
    static void addTableRow(QVBoxLayout *column, QWidget *row, QWidget *parent);

protected:
    HubManagePage(const QString &name, HubViewModel &viewModel, QWidget *parent);

    // One rebuild for any number of changes in one turn of the event loop.
    void scheduleRebuild();
    // The page's head from its own words (section, status and its colour,
    // crumbs, word, facts); the section chips, the refresh and its state
    // are the frame's.
    HubPageHeader *makeHeader(HubPageHeader::Content head, QWidget *parent);
    // Drops the body and puts an empty one first in `slot` (the well's
    // column unless the page keeps a slot of its own); returns its column.
    QVBoxLayout *replaceBody(QVBoxLayout *slot = nullptr);
    // New rows wait for the release of a press held on the current ones:
    // true when the rebuild is put off until then.
    bool waitsForRelease();
    // A whole new body in the well's column, the scroll position noted for
    // keepScroll(); none while a press is held on the current one.
    QVBoxLayout *newBody();
    // Puts the well back where newBody() found it once the new body is laid
    // out.
    void keepScroll();

    QPointer<HubViewModel> m_viewModel;
    HubPageWell *m_well;
    QWidget *m_body = nullptr;
    HubPageHeader *m_header = nullptr;
    QList<HubSpecCell> m_facts;

private:
    HubNextTurn m_rebuildTurn;
    int m_scroll = 0;
};
