#include "manage/HubUpdateRow.h"

#include <algorithm>

#include <QAbstractButton>
#include <QHBoxLayout>

#include "state/HubViewModel.h"
#include "ui/HubDock.h"
#include "state/HubProductStatus.h"
#include "manage/HubManageRow.h"
#include "ui/HubWords.h"
#include "ui/KimbetByteText.h"
#include "ui/KimbetTheme.h"

QList<HubTableColumn> HubUpdateRow::columns()
{
    return {
        {QStringLiteral("PRODUCT"), 0, false, 0, 14},
        {QStringLiteral("VERSION"), versionWidth, false, 0, 0},
        {QStringLiteral("SIZE"), sizeWidth, false, sizeFrom, 0},
        {QStringLiteral("ACTION"), actionWidth, true, 0, 0},
    };
}

HubUpdateRow::HubUpdateRow(const ProductItem &item, HubViewModel &viewModel, QWidget *parent)
    : HubTableRow(parent)
    , m_item(item)
    , m_viewModel(&viewModel)
{
    setFixedHeight(static_cast<int>(lineHeight));
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    auto *line = new QHBoxLayout(this);
    line->setContentsMargins(0, 0, 0, 0);
    line->setSpacing(0);
    addLead(line, this);

    auto *versions = new QWidget(this);
    versions->setFixedWidth(static_cast<int>(versionWidth));
    auto *v = new QHBoxLayout(versions);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(8);
    m_installed = new HubWord(QString(), KimbetTheme::mono(13, 0.26), KimbetTheme::textMid(), true, versions);
    v->addWidget(m_installed);
    v->addWidget(new HubWord(QStringLiteral("\u2192"), KimbetTheme::mono(13, 0.0), KimbetTheme::textMid(), false, versions));
    m_latest = new HubWord(QString(), KimbetTheme::mono(13, 0.26), KimbetTheme::brand(), true, versions);
    v->addWidget(m_latest);
    v->addStretch(1);
    line->addWidget(versions);

    m_size = new HubWord(QString(), KimbetTheme::mono(13, 0.26), KimbetTheme::textHi(), true, this);
    m_size->setFixedWidth(static_cast<int>(sizeWidth));
    line->addWidget(m_size);

    addActionColumn(line, this);

    for (auto signal : {&HubViewModel::downloadsChanged, &HubViewModel::downloadQueueChanged,
                        &HubViewModel::downloadProgressChanged})
        connect(&viewModel, signal, this, &HubUpdateRow::sync);
    applyItem();
    sync();
    m_size->setHidden(width() < sizeFrom);
}

void HubUpdateRow::setItem(const ProductItem &item)
{
    if (item == m_item)
        return;
    m_item = item;
    applyItem();
    m_shownMode = -1;
    sync();
}

void HubUpdateRow::applyItem()
{
    const Product &product = m_item.product;
    m_rail->setAccent(KimbetTheme::rowRail(product));
    m_name->setText(hubShortName(product));
    m_installed->setText(m_item.installedVersion.value_or(QString()));
    m_latest->setText(product.latestVersion);
    const QString size = KimbetByteText::cell(product.linuxInstallerSizeBytes);
    m_size->setText(size == QLatin1String("-") ? QString() : size);
    // The version stack is one line in 170 points: let each text keep its
    // natural width so the arrow sits right after the installed version.
    m_installed->setFixedWidth(m_installed->sizeHint().width());
    m_latest->setMinimumWidth(0);
}

std::optional<double> HubUpdateRow::fraction(const std::optional<DownloadProgress> &progress)
{
    if (!progress || !progress->totalBytes || *progress->totalBytes < 1)
        return std::nullopt;
    const double f = static_cast<double>(progress->downloadedBytes) / static_cast<double>(*progress->totalBytes);
    if (!(f > 0.0))
        return 0.0;
    return std::min(f, 1.0);
}

void HubUpdateRow::sync()
{
    if (!m_viewModel)
        return;
    HubViewModel &vm = *m_viewModel;
    const Product &product = m_item.product;
    const bool downloading = vm.isDownloading(product);
    const int mode = downloading ? 1 : 0;
    if (mode != m_shownMode) {
        m_shownMode = mode;
        clearActions();
        m_bar = nullptr;
        if (downloading) {
            m_bar = new HubProgressBar(fraction(vm.downloadProgress(product)), KimbetTheme::rowRail(product), 2, m_actionBox);
            m_bar->setFixedWidth(static_cast<int>(barWidth));
            m_actionLayout->addWidget(m_bar);
        } else {
            const QPointer<HubViewModel> model(m_viewModel);
            auto *uninstall = new HubMutedWord(QStringLiteral("UNINSTALL"), KimbetTheme::statusError(), 10, m_actionBox);
            connect(uninstall, &QAbstractButton::clicked, this, [this, model] {
                if (model)
                    model->requestUninstall(m_item.product);
            });
            m_actionLayout->addWidget(uninstall);
            auto *update = new HubRowAction(QStringLiteral("UPDATE"), !product.hasInstallSource(), [this, model] {
                if (model)
                    model->installOrUpdate(m_item); // started, not kept: the queue reports back
            }, m_actionBox);
            m_actionLayout->addWidget(update);
        }
    }
    if (m_bar)
        m_bar->setFraction(fraction(vm.downloadProgress(product)));
}

bool HubUpdateRow::showsSize() const
{
    return !m_size->isHidden();
}

QString HubUpdateRow::installedText() const { return m_installed->text(); }
QString HubUpdateRow::latestText() const { return m_latest->text(); }
QString HubUpdateRow::sizeText() const { return m_size->text(); }

void HubUpdateRow::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    m_size->setHidden(width() < sizeFrom);
}
