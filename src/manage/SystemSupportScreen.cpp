#include "manage/SystemSupportScreen.h"

#include <QFileInfo>
#include <QUrl>
#include <QVBoxLayout>

#include "state/HubViewModel.h"
#include "core/HubLog.h"
#include "ui/HubSupportTarget.h"
#include "manage/HubSystemFacts.h"
#include "platform/Workspace.h"
#include "ui/KimbetTheme.h"
#include "ui/HubShownText.h"

SystemSupportScreen::SystemSupportScreen(HubViewModel &viewModel, QWidget *parent)
    : HubManagePage(QStringLiteral("support-screen"), viewModel, parent)
{
    connect(&viewModel, &HubViewModel::isLoadingChanged, this, [this] { scheduleRebuild(); });
    rebuildNow();
}

void SystemSupportScreen::open(const QString &address)
{
    const QUrl url(address, QUrl::StrictMode);
    if (!url.isValid() || url.scheme().isEmpty() || !m_viewModel || !m_viewModel->workspace())
        return;
    m_viewModel->workspace()->openUrl(url);
}

void SystemSupportScreen::revealLog()
{
    const QString log = HubFileLog::fileURL();
    if (!QFileInfo(log).isFile() || !m_viewModel || !m_viewModel->workspace())
        return;
    m_viewModel->workspace()->revealPath(log);
}

void SystemSupportScreen::rebuildNow()
{
    if (!m_viewModel)
        return;
    HubViewModel &vm = *m_viewModel;
    // The header's refresh state is all that changes; the targets keep
    // their hover when only the header is made again.
    if (m_header) {
        m_header->setRefreshing(vm.isLoading());
        return;
    }
    QVBoxLayout *column = replaceBody();

    const QString docs = HubSystemFacts::supportPageAddress();
    const QString email = HubSystemFacts::supportEmail();
    HubPageHeader::Content head;
    head.section = QStringLiteral("SYSTEM");
    head.status = QStringLiteral("SUPPORT");
    head.statusColor = KimbetTheme::statusOk();
    head.crumbs = QStringLiteral("DOCS / EMAIL / DEVICE");
    head.word = QStringLiteral("SUPPORT");
    head.facts = {{QStringLiteral("DOCS"), HubSystemFacts::shortAddress(docs)},
                  {QStringLiteral("EMAIL"), email.toUpper()},
                  {QStringLiteral("HUB"), HubSystemFacts::versionText()}};
    m_header = makeHeader(head, m_body);
    column->addWidget(m_header);
    column->addSpacing(28);

    const QString arrow = QStringLiteral("\u2192");
    m_targets = {
        new HubSupportTarget(QStringLiteral("DOCUMENTATION / FAQ"), QStringLiteral("GUIDES, SETUP, TROUBLESHOOTING"), arrow,
                             [this, docs] { open(docs); }, m_body),
        new HubSupportTarget(QStringLiteral("EMAIL SUPPORT"), email.toUpper(), arrow,
                             [this, email] { open(QStringLiteral("mailto:") + email); }, m_body),
        new HubSupportTarget(QStringLiteral("DIAGNOSTIC LOG"), hubShownPath(HubFileLog::fileURL()),
                             QStringLiteral("OPEN"), [this] { revealLog(); }, m_body),
    };
    for (qsizetype i = 0; i < m_targets.size(); ++i) {
        if (i > 0)
            column->addSpacing(16);
        column->addWidget(m_targets.at(i));
    }
}
