#pragma once

#include <QPointer>
#include <QWidget>

#include "ui/HubFactCell.h"

class HubPageHeader;
class HubPageWell;
class HubSupportTarget;
class HubViewModel;

// The SUPPORT page: the documentation page, an e-mail to support and the
// diagnostic log, each a HubSupportTarget, under the head's refresh.
class SystemSupportScreen final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(SystemSupportScreen)

public:
    explicit SystemSupportScreen(HubViewModel &viewModel, QWidget *parent = nullptr);

    HubPageWell *well() const { return m_well; }
    HubPageHeader *header() const { return m_header; }
    QList<HubSpecCell> headFacts() const { return m_facts; }
    QList<HubSupportTarget *> targets() const { return m_targets; }

    void rebuildNow();

private:
    // Hands an address to the desktop; a text that is no address does nothing.
    void open(const QString &address);
    void revealLog();
    void scheduleRebuild();

    QPointer<HubViewModel> m_viewModel;
    HubPageWell *m_well;
    QWidget *m_body = nullptr;
    HubPageHeader *m_header = nullptr;
    QList<HubSupportTarget *> m_targets;
    QList<HubSpecCell> m_facts;
    bool m_pending = false;
};
