#include "samples/screen/HubVellorBand.h"

#include <cmath>

#include <QGuiApplication>
#include <QTimer>
#include <QVBoxLayout>

#include "state/HubViewModel.h"
#include "downloads/HubOrsel.h"
#include "samples/lists/HubSampleText.h"
#include "samples/screen/HubVellorBandFace.h"
#include "platform/Workspace.h"
#include "ui/KimbetTheme.h"

namespace {

// A fraction that is not a finite number says nothing about the transfer.
std::optional<double> finite(std::optional<double> fraction)
{
    if (fraction && !std::isfinite(*fraction))
        return std::nullopt;
    return fraction;
}

constexpr int spaceBelowFace = 28;

} // namespace

bool HubVellorBandPhase::isInFlight() const
{
    switch (kind) {
    case Kind::downloading:
    case Kind::paused:
    case Kind::queued:
    case Kind::installing:
    case Kind::readyToInstall:
        return true;
    case Kind::installed:
    case Kind::notInstalled:
    case Kind::failed:
        return false;
    }
    return false;
}

QString HubVellorBandPhase::statusWord() const
{
    const auto known = finite(fraction);
    switch (kind) {
    case Kind::installed:
        if (formats.isEmpty())
            return QStringLiteral("\u25CF  INSTALLED");
        return QStringLiteral("\u25CF INSTALLED") + HubSampleText::separator + formats;
    case Kind::notInstalled:
        return QStringLiteral("NOT INSTALLED");
    case Kind::downloading:
        if (!known)
            return QStringLiteral("DOWNLOADING");
        return QStringLiteral("DOWNLOADING") + HubSampleText::separator + HubProductStatus::percent(*known) + u'%';
    case Kind::paused:
        return QStringLiteral("PAUSED") + HubSampleText::separator + HubProductStatus::percent(known.value_or(0.0)) + u'%';
    case Kind::queued:
        return QStringLiteral("QUEUED");
    case Kind::installing:
        return QStringLiteral("INSTALLING...");
    case Kind::readyToInstall:
        return QStringLiteral("READY TO INSTALL");
    case Kind::failed:
        return QStringLiteral("DOWNLOAD FAILED");
    }
    return {};
}

QColor HubVellorBandPhase::statusColor() const
{
    switch (kind) {
    case Kind::notInstalled:
    case Kind::paused:
        return KimbetTheme::textMid();
    case Kind::failed:
        return KimbetTheme::statusError();
    default:
        return KimbetTheme::brand();
    }
}

QString HubVellorBandPhase::buttonTitle() const
{
    switch (kind) {
    case Kind::installed:
        return QStringLiteral("HOW TO USE IN YOUR DAW");
    case Kind::notInstalled:
        return QStringLiteral("INSTALL VELLOR");
    case Kind::downloading:
    case Kind::paused:
    case Kind::queued:
        return QStringLiteral("CANCEL");
    case Kind::installing:
        return {};
    case Kind::readyToInstall:
        return QStringLiteral("OPEN INSTALLER");
    case Kind::failed:
        return QStringLiteral("RETRY");
    }
    return {};
}

bool HubVellorBandPhase::buttonFilled() const
{
    return kind == Kind::notInstalled || kind == Kind::readyToInstall || kind == Kind::failed;
}

bool HubVellorBandPhase::buttonDisabled() const
{
    return kind == Kind::notInstalled && !canInstall;
}

double HubVellorBandPhase::barFill() const
{
    switch (kind) {
    case Kind::downloading:
    case Kind::paused: {
        const auto known = finite(fraction);
        return known ? std::clamp(*known, 0.0, 1.0) : 0.0;
    }
    case Kind::installing:
    case Kind::readyToInstall:
        return 1.0;
    default:
        return 0.0;
    }
}

HubVellorBand::HubVellorBand(HubViewModel *viewModel, QWidget *parent)
    : QWidget(parent)
    , m_viewModel(viewModel)
{
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, spaceBelowFace);
    column->setSpacing(0);
    m_face = new HubVellorBandFace(
        HubVellorBandPhase::notInstalled(false), [this] { install(); }, [this] { cancel(); },
        [this] { openGuide(); }, [this] { openInstaller(); }, this);
    column->addWidget(m_face);

    if (viewModel) {
        // Everything the phase reads: the rows, the queue and transfers, the
        // ready installers, the install watch and the scans.
        for (auto signal : {&HubViewModel::productsChanged, &HubViewModel::downloadsChanged,
                            &HubViewModel::downloadQueueChanged, &HubViewModel::downloadProgressChanged,
                            &HubViewModel::readyInstallersChanged, &HubViewModel::installWatchesChanged,
                            &HubViewModel::installationByProductIdChanged, &HubViewModel::uninstallingProductIdsChanged})
            connect(viewModel, signal, this, &HubVellorBand::sync);
    }
    // Plug-ins installed while the application was in the background show
    // when the user comes back.
    connect(qGuiApp, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState state) {
        if (state == Qt::ApplicationActive)
            rescanLoose();
    });
    sync();
}

HubVellorBand::~HubVellorBand() = default;

const QUrl &HubVellorBand::guideURL()
{
    static const QUrl url = HubMakerSites::support(QStringLiteral("/product-guides"));
    return url;
}

HubVellorBandPhase HubVellorBand::resolve(const ProductItem &row, const HubProductStatus &status,
                                          const QString &formats)
{
    using C = HubProductStatus::Case;
    const Product &product = row.product;
    const auto byInstalled = [&] {
        if (row.isInstalled)
            return HubVellorBandPhase::installed(formats);
        return HubVellorBandPhase::notInstalled(product.hasInstallSource() && (product.isBackendOwned || product.isFree()));
    };
    switch (status.install.kind) {
    case C::downloading:
        return HubVellorBandPhase::downloading(finite(status.install.fraction));
    case C::queued:
        return HubVellorBandPhase::queued();
    case C::installing:
        return HubVellorBandPhase::installing();
    case C::failed:
        return HubVellorBandPhase::failed();
    case C::paused:
        return HubVellorBandPhase::paused(finite(status.progress));
    case C::ready:
        if (status.hasReadyInstaller && !row.isInstalled)
            return HubVellorBandPhase::readyToInstall();
        return byInstalled();
    case C::installed:
        return byInstalled();
    }
    return byInstalled();
}

std::optional<HubVellorBandPhase> HubVellorBand::phase() const
{
    if (!m_viewModel)
        return std::nullopt;
    const auto row = m_viewModel->vellorItem();
    if (!row) {
        if (m_looseFormats)
            return HubVellorBandPhase::installed(*m_looseFormats);
        return std::nullopt;
    }
    const HubProductStatus status = HubProductStatus::resolve(*row, *m_viewModel);
    const QString formats = HubViewModel::vellorFormatsText(m_viewModel->installationState(row->product));
    return resolve(*row, status, formats);
}

void HubVellorBand::rescanLoose()
{
    if (!m_viewModel)
        return;
    if (!m_viewModel->vellorItem()) {
        const auto found = m_viewModel->vellorLooseFormats();
        if (found != m_looseFormats) {
            m_looseFormats = found;
            sync();
        }
    } else if (m_looseFormats) {
        m_looseFormats.reset();
        sync();
    }
}

void HubVellorBand::sync()
{
    const auto shown = phase();
    if (shown) {
        m_face->setPhase(*shown);
        m_face->show();
        layout()->setContentsMargins(0, 0, 0, spaceBelowFace);
    } else {
        m_face->hide();
        layout()->setContentsMargins(0, 0, 0, 0);
    }
    updateGeometry();
}

void HubVellorBand::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    rescanLoose();
}

void HubVellorBand::install()
{
    if (!m_viewModel)
        return;
    if (const auto row = m_viewModel->vellorItem())
        m_viewModel->installOrUpdate(*row);
}

void HubVellorBand::cancel()
{
    if (!m_viewModel)
        return;
    if (const auto row = m_viewModel->vellorItem())
        m_viewModel->cancelDownload(row->product);
}

void HubVellorBand::openInstaller()
{
    if (!m_viewModel)
        return;
    if (const auto row = m_viewModel->vellorItem())
        m_viewModel->openReadyInstaller(row->product);
}

void HubVellorBand::openGuide()
{
    if (m_viewModel && m_viewModel->workspace())
        m_viewModel->workspace()->openUrl(guideURL());
}
