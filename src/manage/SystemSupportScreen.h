#pragma once

#include "manage/HubManagePage.h"

class HubSupportTarget;

// The SUPPORT page: the documentation page, an e-mail to support and the
// diagnostic log, each a HubSupportTarget, under the head's refresh.
class SystemSupportScreen final : public HubManagePage
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(SystemSupportScreen)

public:
    explicit SystemSupportScreen(HubViewModel &viewModel, QWidget *parent = nullptr);

    QList<HubSupportTarget *> targets() const { return m_targets; }

    void rebuildNow() override;

private:
    // Hands an address to the desktop; a text that is no address does nothing.
    void open(const QString &address);
    void revealLog();

    QList<HubSupportTarget *> m_targets;
};
