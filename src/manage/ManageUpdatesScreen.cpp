#include "manage/ManageUpdatesScreen.h"

#include <QFileInfo>
#include <QHBoxLayout>
#include <QPainter>
#include <QUrl>
#include <QVBoxLayout>

#include "state/HubViewModel.h"
#include "core/HubUpdateAdvice.h"
#include "core/SemanticVersion.h"
#include "state/HubProductStatus.h"
#include "manage/HubManageRow.h"
#include "manage/HubSystemFacts.h"
#include "manage/HubTableRow.h"
#include "manage/HubUpdateRow.h"
#include "samples/data/HubPackLibrary.h"
#include "ui/HubButtons.h"
#include "ui/HubPageWell.h"
#include "ui/HubWords.h"
#include "ui/KimbetPaint.h"
#include "ui/KimbetTheme.h"

namespace {

const QString separator = QStringLiteral("  \u00b7  ");

bool isShownProduct(const Product &product)
{
    return !Product::parkedProductIDs().contains(product.id.toLower()) && product.id != QLatin1String("orsel")
        && product.visibleFlag.value_or(true);
}

// The all-current card: a 96-point box with a hairline border.
class CurrentCard final : public QWidget
{
public:
    explicit CurrentCard(QWidget *parent)
        : QWidget(parent)
    {
        setFixedHeight(96);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        kimbetpaint::strokeInside(p, rect(), KimbetTheme::hairline());
    }
};

QWidget *currentRow(const QString &name, const std::optional<QColor> &accent, const QString &installed,
                    const QString &source, QWidget *parent)
{
    auto *row = new QWidget(parent);
    row->setFixedHeight(45);
    auto *l = new QHBoxLayout(row);
    l->setContentsMargins(0, 0, 0, 0);
    l->setSpacing(0);
    auto *rail = new HubRowRail(row);
    rail->setAccent(accent);
    l->addWidget(rail);
    l->addSpacing(12);
    l->addWidget(HubTableRow::nameWord(name, row), 1);
    auto *version = new HubWord(installed, KimbetTheme::mono(13, 0.26), KimbetTheme::textHi(), true, row);
    version->setFixedWidth(200);
    l->addWidget(version);
    auto *sourceBox = new QWidget(row);
    sourceBox->setFixedWidth(200);
    auto *s = new QHBoxLayout(sourceBox);
    s->setContentsMargins(0, 0, 0, 0);
    s->addStretch(1);
    s->addWidget(new HubWord(source, KimbetTheme::mono(10, 1.2), KimbetTheme::textMid(), true, sourceBox));
    l->addWidget(sourceBox);
    return row;
}

} // namespace

// ---- rules ----

bool ManageUpdatesScreen::isPending(const ProductItem &item)
{
    if (!item.isInstalled || !item.installedVersion || item.installedVersion->trimmed().isEmpty())
        return false;
    const Product &product = item.product;
    bool outdated = SemanticVersion(*item.installedVersion) < SemanticVersion(product.latestVersion);
    if (!outdated) {
        const auto &floor = HubUpdateAdvice::shared()->belowFloor();
        const auto it = floor.constFind(product.id.toLower());
        outdated = it != floor.constEnd() && *it == *item.installedVersion;
    }
    return outdated && isShownProduct(product);
}

QList<ProductItem> ManageUpdatesScreen::pending(const HubViewModel &viewModel)
{
    QList<ProductItem> out;
    for (const ProductItem &item : viewModel.products())
        if (isPending(item))
            out.append(item);
    return out;
}

QList<ProductItem> ManageUpdatesScreen::installedPlugins(const HubViewModel &viewModel)
{
    QList<ProductItem> out;
    for (const ProductItem &item : viewModel.products())
        if (item.product.category == ProductCategory::plugin && item.isInstalled && isShownProduct(item.product))
            out.append(item);
    return out;
}

QList<ProductItem> ManageUpdatesScreen::downloadedPacks(const HubViewModel &viewModel)
{
    QList<ProductItem> out;
    for (const ProductItem &item : viewModel.products()) {
        if (item.product.category == ProductCategory::plugin)
            continue;
        bool onDisk = false;
        const auto it = viewModel.completedSamplePackDownloadsByProductId().constFind(item.product.id);
        if (it != viewModel.completedSamplePackDownloadsByProductId().constEnd()) {
            // Recorded as an address or a plain path.
            const QUrl url(*it);
            const QString path = url.isLocalFile() ? url.toLocalFile() : *it;
            onDisk = QFileInfo(path).isFile();
        }
        if (!onDisk)
            onDisk = HubPackLibrary::downloadedArchive(item.product.id).has_value();
        if (onDisk)
            out.append(item);
    }
    return out;
}

QString ManageUpdatesScreen::statusLine(int installed, int pending, const std::optional<QDateTime> &checked,
                                        const QLocale &locale)
{
    QStringList parts{QString::number(installed) + QStringLiteral(" INSTALLED"), HubUpdatesText::pending(pending)};
    if (checked)
        parts << (QStringLiteral("CHECKED ") + locale.toString(checked->toLocalTime().time(), QLocale::ShortFormat)).toUpper();
    return parts.join(separator);
}

QString ManageUpdatesScreen::statusLine(const HubViewModel &viewModel)
{
    return statusLine(static_cast<int>(installedPlugins(viewModel).size()), static_cast<int>(pending(viewModel).size()),
                      viewModel.lastRefreshTime());
}

// ---- the page ----

ManageUpdatesScreen::ManageUpdatesScreen(HubViewModel &viewModel, QWidget *parent)
    : HubManagePage(QStringLiteral("updates-screen"), viewModel, parent)
{
    auto redraw = [this] { scheduleRebuild(); };
    for (auto signal : {&HubViewModel::productsChanged, &HubViewModel::isLoadingChanged,
                        &HubViewModel::lastRefreshTimeChanged, &HubViewModel::completedSamplePackDownloadsChanged,
                        &HubViewModel::samplePackDownloadStatesChanged, &HubViewModel::installationByProductIdChanged})
        connect(&viewModel, signal, this, redraw);
    connect(HubUpdateAdvice::shared(), &HubUpdateAdvice::belowFloorChanged, this, redraw);
    rebuildNow();
}

void ManageUpdatesScreen::refresh()
{
    if (m_viewModel)
        m_viewModel->refresh(false); // not kept: the state object reports back
}

void ManageUpdatesScreen::rebuildNow()
{
    if (!m_viewModel)
        return;
    HubViewModel &vm = *m_viewModel;
    const QList<ProductItem> pendingList = pending(vm);
    const QList<ProductItem> plugins = installedPlugins(vm);
    const QList<ProductItem> packs = downloadedPacks(vm);
    const QString version = HubSystemFacts::hubVersion();
    const bool loading = vm.isLoading();
    const QString line = loading ? QStringLiteral("CHECKING...") : statusLine(vm);

    // Rebuild only when something shown changed; transfer ticks are the
    // pending rows' own business.
    QString key = version + QLatin1Char('|') + line + QLatin1Char('|') + QString::number(loading);
    for (const ProductItem &item : pendingList)
        key += QStringLiteral("|p:") + item.product.id + QLatin1Char(':') + item.installedVersion.value_or(QString())
             + QLatin1Char(':') + item.product.latestVersion;
    for (const ProductItem &item : plugins)
        key += QStringLiteral("|i:") + item.product.id + QLatin1Char(':') + item.installedVersion.value_or(QString());
    for (const ProductItem &item : packs)
        key += QStringLiteral("|k:") + item.product.id;
    if (m_body && key == m_key) {
        for (HubUpdateRow *row : m_pendingRows)
            for (const ProductItem &item : pendingList)
                if (item.product.id == row->item().product.id)
                    row->setItem(item);
        return;
    }
    QVBoxLayout *column = newBody();
    if (!column)
        return;
    m_key = key;
    m_card = nullptr;
    m_check = nullptr;
    m_pendingHead = nullptr;
    m_pendingRows.clear();
    m_currentRows.clear();
    m_cardLine.clear();

    const int pendingCount = static_cast<int>(pendingList.size());
    m_status = pendingList.isEmpty() ? QStringLiteral("SYSTEM CURRENT") : HubUpdatesText::pending(pendingCount);
    m_crumbs = QStringLiteral("PLUGINS ") + QString::number(plugins.size()) + QStringLiteral(" / PACKS ")
             + QString::number(packs.size()) + QStringLiteral(" / HUB 1");
    HubPageHeader::Content head;
    head.section = QStringLiteral("UPDATES");
    head.status = m_status;
    head.statusColor = pendingList.isEmpty() ? KimbetTheme::statusOk() : KimbetTheme::brand();
    head.crumbs = m_crumbs;
    head.word = QStringLiteral("UPDATES");
    head.facts = {{QStringLiteral("PENDING"), QString::number(pendingCount)},
                  {QStringLiteral("INSTALLED"), QString::number(plugins.size())},
                  {QStringLiteral("PACKS"), QString::number(packs.size())},
                  {QStringLiteral("HUB"), version}};
    m_header = makeHeader(head, m_body);
    column->addWidget(m_header);

    if (pendingList.isEmpty()) {
        column->addWidget(spacer(30, m_body));
        m_card = new CurrentCard(m_body);
        auto *l = new QHBoxLayout(m_card);
        l->setContentsMargins(24, 0, 24, 0);
        l->setSpacing(16);
        auto *texts = new QVBoxLayout;
        texts->setSpacing(8);
        texts->addStretch(1);
        texts->addWidget(new HubWord(QStringLiteral("SYSTEM CURRENT"), KimbetTheme::mono(13, 0.26),
                                     KimbetTheme::textWhite(), true, m_card));
        m_cardLine = line;
        auto *second = new HubWord(line, KimbetTheme::mono(10, 1.2), KimbetTheme::textMid(), true, m_card);
        second->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
        texts->addWidget(second);
        texts->addStretch(1);
        l->addLayout(texts, 1);
        l->addSpacing(16);
        m_check = new HubOutlineButton(loading ? QStringLiteral("CHECKING...") : QStringLiteral("CHECK NOW"),
                                       HubOutlineButton::Tone::Neutral, m_card);
        m_check->setEnabled(!loading);
        connect(m_check, &QAbstractButton::clicked, this, [this] { refresh(); });
        l->addWidget(m_check);
        column->addWidget(m_card);
    } else {
        addSectionTag(column, QStringLiteral("PENDING"), 30, 10, m_body);
        m_pendingHead = addTableHead(column, HubUpdateRow::columns(), m_body);
        for (const ProductItem &item : pendingList) {
            auto *row = new HubUpdateRow(item, vm, m_body);
            row->setObjectName(QStringLiteral("pending/") + item.product.id);
            m_pendingRows.append(row);
            addTableRow(column, row, m_body);
        }
    }

    addSectionTag(column, QStringLiteral("CURRENT"), 40, 10, m_body);
    addTableHead(column,
                 {{QStringLiteral("PRODUCT"), 0, false, 0, 14},
                  {QStringLiteral("INSTALLED"), 200, false, 0, 0},
                  {QStringLiteral("SOURCE"), 200, true, 0, 0}},
                 m_body);
    auto addCurrent = [&](const QString &name, const std::optional<QColor> &accent, const QString &installed,
                          const QString &source) {
        m_currentRows.append({name, installed, source});
        addTableRow(column, currentRow(name, accent, installed, source, m_body), m_body);
    };
    addCurrent(QStringLiteral("KIMBET HUB"), std::nullopt, version,
               HubSystemFacts::shortAddress(HubSystemFacts::hubDownloadPageAddress()));
    for (const ProductItem &item : plugins)
        addCurrent(hubShortName(item.product), KimbetTheme::rowAccent(item.product),
                   item.installedVersion.value_or(QString()), QStringLiteral("INSTALLED BUNDLE"));
    for (const ProductItem &item : packs)
        addCurrent(hubShortName(item.product), std::nullopt, QString(), QStringLiteral("NO VERSION ON DISK"));

    keepScroll();
}
