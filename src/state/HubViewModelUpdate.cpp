// The state object's one update checker.
#include "state/HubViewModel.h"
#include "update/HubUpdateChecker.h"

void HubViewModel::makeUpdateChecker()
{
    m_updateChecker = new HubUpdateChecker(m_apiClient, m_downloadService, m_clock, m_workspace, this);
}
