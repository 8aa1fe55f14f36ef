#pragma once

#include <memory>

#include <QPointer>

#include "samples/fetch/SamplePreviewPlayer.h"

class HubRemotePackArchive;
class HubSampleFetcher;
class HubViewModel;

// The running application's one remote archive reader and sample fetcher,
// built over the state object's backend client, network, clock and sign-in
// state version, with the shared pack stores; it also points the shared
// peaks loader at the network. Owned by the application object and made
// before any window; windows find it through of().
class HubSampleServices final
{
public:
    explicit HubSampleServices(HubViewModel *viewModel);
    ~HubSampleServices();
    HubSampleServices(const HubSampleServices &) = delete;
    HubSampleServices &operator=(const HubSampleServices &) = delete;

    // The services made for that state object, or none.
    static HubSampleServices *of(const HubViewModel *viewModel);
    // What a window's preview player uses: these services when they exist,
    // else the state object's network alone (library files and previews).
    static SamplePreviewPlayer::Services playerServicesFor(HubViewModel *viewModel);

    HubRemotePackArchive *archive() const { return m_archive.get(); }
    HubSampleFetcher *fetcher() const { return m_fetcher.get(); }
    SamplePreviewPlayer::Services playerServices() const;

private:
    QPointer<HubViewModel> m_viewModel;
    std::unique_ptr<HubRemotePackArchive> m_archive;
    std::unique_ptr<HubSampleFetcher> m_fetcher;
};
