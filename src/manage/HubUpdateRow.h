#pragma once

#include <QList>
#include <QPointer>

#include "core/DownloadProgress.h"
#include "core/ProductItem.h"
#include "manage/HubTableRow.h"

class HubProgressBar;
class HubViewModel;
class HubWord;
struct HubTableColumn;

// One line of the PENDING list: rail, short name, installed → available
// version, installer size from 940 points on, and UNINSTALL and UPDATE, or
// a progress bar in their place while the product's installer transfer runs
// or waits. Follows the state object's transfer signals by itself.
class HubUpdateRow final : public HubTableRow
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(HubUpdateRow)

public:
    static constexpr double versionWidth = 170.0;
    static constexpr double sizeWidth = 80.0;
    static constexpr double barWidth = 120.0;
    static constexpr double sizeFrom = 940.0;

    HubUpdateRow(const ProductItem &item, HubViewModel &viewModel, QWidget *parent = nullptr);

    // The PENDING table's head.
    static QList<HubTableColumn> columns();

    const ProductItem &item() const { return m_item; }
    void setItem(const ProductItem &item);

    // The bar's fraction for a transfer: none without a total above 0,
    // else received / total within 0...1.
    static std::optional<double> fraction(const std::optional<DownloadProgress> &progress);

    bool showsSize() const;
    bool showsProgress() const { return m_bar != nullptr; }
    HubProgressBar *progressBar() const { return m_bar; }
    QStringList actionTitles() const { return laidOutActionTitles(); }
    QString installedText() const;
    QString latestText() const;
    QString sizeText() const;

    // Reads the state object again.
    void sync();

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void applyItem();

    ProductItem m_item;
    QPointer<HubViewModel> m_viewModel;
    HubWord *m_installed;
    HubWord *m_latest;
    HubWord *m_size;
    HubProgressBar *m_bar = nullptr;
    int m_shownMode = -1;
};
