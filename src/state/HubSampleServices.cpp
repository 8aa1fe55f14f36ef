/*
 * Builds the remote archive reader and sample fetcher for one view model and records them in a
 * file-local table keyed by that model, so windows can find them with of(). Construction also
 * wires up the sign-in version, the backend client, the shared stores and the shared peaks
 * loader's network. Destruction removes the entry and frees the fetcher before the archive it was
 * given.
 */
#include "state/HubSampleServices.h"

#include <QHash>

#include "state/HubViewModel.h"
#include "core/APIClient.h"
#include "core/HubNetwork.h"
#include "samples/data/HubPackContents.h"
#include "samples/data/HubPackDirectory.h"
#include "samples/fetch/HubRemotePackArchive.h"
#include "samples/fetch/HubSampleFetcher.h"
#include "samples/fetch/HubSamplePeaks.h"

namespace {

// Maps each view model to its services; the pointers are not owned.
QHash<const HubViewModel *, HubSampleServices *> &made()
{
    static QHash<const HubViewModel *, HubSampleServices *> all;
    return all;
}

} // namespace

HubSampleServices::HubSampleServices(HubViewModel *viewModel)
    : m_viewModel(viewModel)
    , m_archive(std::make_unique<HubRemotePackArchive>(viewModel->network(), &viewModel->clock()))
    , m_fetcher(std::make_unique<HubSampleFetcher>(m_archive.get()))
{
    // A guarded pointer makes the version provider return 0 once the view model is destroyed,
    // instead of reading freed memory.
    QPointer<HubViewModel> state(viewModel);
    m_archive->setAuthStateVersionProvider([state] { return state ? quint64(state->authStateVersion()) : 0; });
    m_fetcher->setClient(viewModel->apiClient());
    m_fetcher->setStores(&HubPackContents::shared(), &HubPackDirectory::shared());
    HubSamplePeaks::shared().setNetwork(viewModel->network());
    // A second instance for the same view model replaces the first one's entry.
    made().insert(viewModel, this);
}

HubSampleServices::~HubSampleServices()
{
    // Sorted out before the state object and its network go.
    made().remove(made().key(this));
    // The fetcher holds a raw pointer to the archive, so it is freed first.
    m_fetcher.reset();
    m_archive.reset();
}

HubSampleServices *HubSampleServices::of(const HubViewModel *viewModel)
{
    return made().value(viewModel);
}

SamplePreviewPlayer::Services HubSampleServices::playerServices() const
{
    // Only the fetcher and the network are filled in; the last two services stay null.
    return {m_fetcher.get(), m_viewModel ? m_viewModel->network() : nullptr, nullptr, nullptr};
}

SamplePreviewPlayer::Services HubSampleServices::playerServicesFor(HubViewModel *viewModel)
{
    if (HubSampleServices *services = of(viewModel))
        return services->playerServices();
    // Without registered services the player gets a network alone, or nothing when the view model
    // is null.
    SamplePreviewPlayer::Services bare;
    bare.network = viewModel ? viewModel->network() : nullptr;
    return bare;
}
