#pragma once

#include <QDateTime>
#include <QList>
#include <QLocale>

#include "core/ProductItem.h"
#include "manage/HubManagePage.h"

class HubOutlineButton;
class HubTableHead;
class HubUpdateRow;

// The UPDATES page: the pending updates (or a card saying the system is
// current, with CHECK NOW), then CURRENT: the application, the installed
// plug-ins and the downloaded packs. Keeps nothing; rebuilds from the state
// object's change signals.
class ManageUpdatesScreen final : public HubManagePage
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(ManageUpdatesScreen)

public:
    explicit ManageUpdatesScreen(HubViewModel &viewModel, QWidget *parent = nullptr);

    static QList<ProductItem> pending(const HubViewModel &viewModel);
    static bool isPending(const ProductItem &item);
    static QList<ProductItem> installedPlugins(const HubViewModel &viewModel);
    static QList<ProductItem> downloadedPacks(const HubViewModel &viewModel);
    static QString statusLine(int installed, int pending, const std::optional<QDateTime> &checked,
                              const QLocale &locale = QLocale());
    static QString statusLine(const HubViewModel &viewModel);

    // Reading the page as drawn.
    QString headStatus() const { return m_status; }
    QString headCrumbs() const { return m_crumbs; }
    bool showsCurrentCard() const { return m_card != nullptr; }
    QString cardLine() const { return m_cardLine; }
    HubOutlineButton *checkButton() const { return m_check; }
    HubTableHead *pendingHead() const { return m_pendingHead; }
    QList<HubUpdateRow *> pendingRows() const { return m_pendingRows; }
    // The CURRENT rows as (name, installed, source).
    QList<QStringList> currentRows() const { return m_currentRows; }

    void rebuildNow() override;

private:
    void refresh();

    QWidget *m_card = nullptr;
    HubOutlineButton *m_check = nullptr;
    HubTableHead *m_pendingHead = nullptr;
    QList<HubUpdateRow *> m_pendingRows;
    QList<QStringList> m_currentRows;
    QString m_status;
    QString m_crumbs;
    QString m_cardLine;
    QString m_key;
};
