/*
 * Shows one sample pack as a single row: a cover, a title, a coloured subline, a progress bar
 * while a download runs, and the buttons that act on the pack. HubPackCover stacks a cached remote
 * picture under a border over an inset fill. The row's shown entry is either the screen state's
 * selected pack or one passed to setEntry. Signals from the view model, its download ledger, the
 * screen state and the shared pack stores all funnel into scheduleRefresh. refresh() then reads
 * the transfer state and badge and derives every visible part from them through mostly static
 * helpers, so those helpers can also be called directly with chosen inputs.
 */
#include "samples/lists/HubPackActionRow.h"

#include <algorithm>

#include <QHBoxLayout>
#include <QPainter>
#include <QTimer>
#include <QVBoxLayout>

#include "ui/HubDock.h"
#include "core/AppConfiguration.h"
#include "platform/Workspace.h"
#include "samples/data/HubPackContents.h"
#include "samples/lists/HubBrowseCards.h"
#include "samples/data/HubPackDirectory.h"
#include "samples/data/HubPackDownloadLedger.h"
#include "samples/data/HubPackSamples.h"
#include "samples/lists/HubSampleText.h"
#include "store/views/CachedRemoteImage.h"
#include "ui/HubButtons.h"
#include "ui/HubWords.h"
#include "ui/KimbetPaint.h"
#include "ui/KimbetCardArtwork.h"
#include "ui/KimbetTheme.h"
#include "core/LegalAddress.h"

namespace {

using State = DownloadItem::State;
using Case = DownloadItem::State::Case;

// True only when a state is present and is of the given kind, so an empty optional never matches
// any case.
bool is(const std::optional<State> &state, Case kind)
{
    return state && state->kind() == kind;
}

// Settled unless the directory is still loading with no packs in hand; a directory loading with
// three packs already held counts as settled.
bool directorySettled()
{
    const auto &directory = HubPackDirectory::shared();
    return directory.state().kind != HubLoadState::Kind::loading || !directory.packs().isEmpty();
}

} // namespace

// ---- HubPackCover ----

HubPackCover::HubPackCover(const std::optional<QUrl> &coverURL, int size, QWidget *parent)
    : QWidget(parent)
    , m_url(coverURL)
{
    // The picture and border are manual children sized to the fixed square, not laid out; raise()
    // keeps the border drawn over the picture.
    setFixedSize(size, size);
    CachedRemoteImage::Builder placeholder = [](QWidget *parent) -> QWidget * { return new HubInsetFill(parent); };
    m_picture = new CachedRemoteImage(coverURL, &CachedRemoteImage::fill, placeholder, this);
    m_picture->setGeometry(rect());
    m_border = new HubCoverBorder(this);
    m_border->setGeometry(rect());
    m_border->raise();
}

// Returning on an equal URL keeps the picture from being handed the same address again on every
// refresh; an empty optional becomes an empty URL list.
void HubPackCover::setCoverURL(const std::optional<QUrl> &coverURL)
{
    if (coverURL == m_url)
        return;
    m_url = coverURL;
    m_picture->setUrls(coverURL ? QList<QUrl>{*coverURL} : QList<QUrl>{});
}

// The inset colour is painted under the children, so it shows wherever the picture leaves the
// square uncovered.
void HubPackCover::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.fillRect(rect(), KimbetTheme::bgInset());
}

// ---- HubPackActionRow ----

HubPackActionRow::HubPackActionRow(SamplesScreenState *state, QWidget *parent)
    : QWidget(parent)
    , m_state(state)
    , m_viewModel(state ? state->viewModel() : nullptr)
    , m_cover(new HubPackCover(std::nullopt, coverSize))
    , m_title(new HubWord(QString(), KimbetTheme::mono(11, 0.66), KimbetTheme::textHi(), true))
    , m_subline(new HubWord(QString(), KimbetTheme::mono(9, 1.44), KimbetTheme::textMid(), true))
    , m_bar(new HubProgressBar(std::nullopt, KimbetTheme::brand(), 2))
    , m_buttons(new QWidget)
{
    // The child widgets are created without a parent; adding them to layouts on this widget makes
    // this row their parent.
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(spacing);
    row->addWidget(m_cover, 0, Qt::AlignVCenter);
    auto *words = new QVBoxLayout;
    words->setContentsMargins(0, 0, 0, 0);
    words->setSpacing(5);
    words->addWidget(m_title);
    words->addWidget(m_subline);
    row->addLayout(words, 0);
    // The expanding spacer pushes the bar and the buttons to the right edge, whatever the length
    // of the words.
    row->addSpacerItem(new QSpacerItem(12, 0, QSizePolicy::Expanding, QSizePolicy::Minimum));
    m_bar->setFixedWidth(barWidth);
    row->addWidget(m_bar, 0, Qt::AlignVCenter);
    m_buttonRow = new QHBoxLayout(m_buttons);
    m_buttonRow->setContentsMargins(0, 0, 0, 0);
    m_buttonRow->setSpacing(spacing);
    row->addWidget(m_buttons, 0, Qt::AlignVCenter);
    // The bar stays hidden until refresh() finds a running download.
    m_bar->hide();

    // Every change that can alter the row only schedules a refresh, so a burst of signals need not
    // rebuild the row once per signal.
    auto later = [this] { scheduleRefresh(); };
    if (HubViewModel *vm = m_viewModel) {
        connect(vm, &HubViewModel::samplePackDownloadStatesChanged, this, later);
        connect(vm, &HubViewModel::completedSamplePackDownloadsChanged, this, later);
        connect(vm, &HubViewModel::productsChanged, this, later);
        connect(vm, &HubViewModel::selectedSamplePackIDChanged, this, later);
        if (HubPackDownloadLedger *ledger = vm->packDownloadLedger()) {
            connect(ledger, &HubPackDownloadLedger::stateChanged, this, later);
            connect(ledger, &HubPackDownloadLedger::rowsChanged, this, later);
        }
    }
    if (state)
        connect(state, &SamplesScreenState::derivedChanged, this, later);
    auto &directory = HubPackDirectory::shared();
    connect(&directory, &HubPackDirectory::stateChanged, this, later);
    connect(&directory, &HubPackDirectory::packsChanged, this, later);
    auto &samples = HubPackSamples::shared();
    connect(&samples, &HubPackSamples::statesByPackChanged, this, later);
    connect(&samples, &HubPackSamples::rowsByPackChanged, this, later);
    connect(&HubPackContents::shared(), &HubPackContents::materialisedChanged, this, later);
    // A first pass fills the row from whatever state exists at construction.
    refresh();
}

// Setting an entry stops following the selection until followSelectedPack() is called again.
void HubPackActionRow::setEntry(const std::optional<SamplesPackEntry> &entry)
{
    m_followsSelection = false;
    m_entry = entry;
    refresh();
}

void HubPackActionRow::followSelectedPack()
{
    m_followsSelection = true;
    refresh();
}

// The request goes through m_refreshTurn; refresh() cancels it, so a refresh run directly does not
// leave a stale request waiting.
void HubPackActionRow::scheduleRefresh()
{
    m_refreshTurn.request(this, [this] { refresh(); });
}

// The screen state, when present, answers for any entry; without it the view model answers by
// product, and an entry without a catalogue item has no state.
std::optional<DownloadItem::State> HubPackActionRow::transferState(const SamplesPackEntry &entry) const
{
    if (m_state)
        return m_state->packDownloadState(entry);
    if (!entry.item || !m_viewModel)
        return std::nullopt;
    return m_viewModel->samplePackDownloadState(entry.item->product);
}

// The badge falls back to checking only while the directory is loading with no packs; once
// settled, an entry without a catalogue item reads as not owned.
HubPackActionRow::Badge HubPackActionRow::entryBadge(const SamplesPackEntry &entry) const
{
    if (entry.item && m_viewModel)
        return m_viewModel->packBadge(*entry.item);
    return directorySettled() ? Badge::notOwned : Badge::checking;
}

// Both counts are looked up by the pack id: files from the sample store, onThisComputer from the
// contents store.
HubPackActionRow::Counts HubPackActionRow::counts(const SamplesPackEntry &entry)
{
    return {HubPackSamples::shared().packFileCount(entry.index.id),
            HubPackContents::shared().materialisedCount(entry.index.id)};
}

QString HubPackActionRow::actionSubline(const SamplesPackEntry &entry,
                                        const std::optional<DownloadItem::State> &state) const
{
    // Gathers the live badge, counts and web address and hands them to the static overload, which
    // depends only on its arguments.
    return actionSubline(entry, state, entryBadge(entry), counts(entry), makerWebAddress());
}

QString HubPackActionRow::actionSubline(const SamplesPackEntry &entry, const std::optional<DownloadItem::State> &state,
                                        Badge badge, Counts counts, const QString &webAddress)
{
    const QString &sep = HubSampleText::separator;
    // A running download with progress shows size and, when known, speed, both upper-cased;
    // without progress, the badge lines below apply.
    if (is(state, Case::downloading) && state->progress()) {
        const DownloadProgress &progress = *state->progress();
        QString line = progress.sizeText().toUpper();
        const QString speed = progress.speedText();
        if (!speed.isEmpty())
            line += sep + speed.toUpper();
        return line;
    }
    const QString onThisComputer = QStringLiteral(" ON THIS COMPUTER");
    switch (badge) {
    case Badge::notOwned:
        return QStringLiteral("AVAILABLE ON ") + webAddress.toUpper();
    // With no file count known, the line falls back to the chip line plus DOWNLOADED; with 12
    // files and 5 here it becomes the fitted pair "12 SOUNDS" and "5 ON THIS COMPUTER".
    case Badge::onThisMac:
        if (counts.files < 1)
            return SamplesScreenState::chipLine(entry) + sep + QStringLiteral("DOWNLOADED");
        return HubSampleText::fitted({QString::number(counts.files) + QStringLiteral(" SOUNDS"),
                                      QString::number(counts.onThisComputer) + onThisComputer},
                                     fittedBudget);
    case Badge::notOnThisMac:
        // Its archive is not here, but sounds fetched one by one may be: the
        // line then counts them, as the head's ON THIS COMPUTER fact does.
        if (counts.files > 0 && counts.onThisComputer > 0)
            return HubSampleText::fitted({QStringLiteral("ON YOUR ACCOUNT"),
                                          QString::number(counts.onThisComputer) + QStringLiteral(" OF ")
                                              + QString::number(counts.files) + onThisComputer},
                                         fittedBudget);
        return QStringLiteral("ON YOUR ACCOUNT") + sep + QStringLiteral("NOT ON THIS COMPUTER");
    // With 40 files and 3 on this computer a not-downloaded pack reads "NOT DOWNLOADED" fitted
    // with "3 OF 40 ON THIS COMPUTER"; with none here it is the chip line plus the word.
    case Badge::checking:
    case Badge::notDownloaded: {
        const QString word = badge == Badge::checking ? QStringLiteral("LOADING") : QStringLiteral("NOT DOWNLOADED");
        if (counts.files > 0 && counts.onThisComputer > 0)
            return HubSampleText::fitted({word, QString::number(counts.onThisComputer) + QStringLiteral(" OF ")
                                                    + QString::number(counts.files) + onThisComputer},
                                         fittedBudget);
        return SamplesScreenState::chipLine(entry) + sep + word;
    }
    }
    // Reached only for a badge value outside the cases above.
    return {};
}

// Downloading, paused and failed states replace the pack name; a failed state shows its own
// message as the title.
QString HubPackActionRow::title(const SamplesPackEntry &entry, const std::optional<DownloadItem::State> &state)
{
    if (is(state, Case::downloading))
        return QStringLiteral("DOWNLOADING");
    if (is(state, Case::paused))
        return QStringLiteral("PAUSED");
    if (is(state, Case::failed))
        return state->message();
    return entry.index.name.toUpper();
}

// A failure's warning colour wins over the badge; the ok colour needs both a catalogue item and
// the onThisMac badge.
QColor HubPackActionRow::sublineColor(const SamplesPackEntry &entry, const std::optional<DownloadItem::State> &state,
                                      Badge badge)
{
    if (is(state, Case::failed))
        return KimbetTheme::statusWarn();
    if (entry.item && badge == Badge::onThisMac)
        return KimbetTheme::statusOk();
    return KimbetTheme::textMid();
}

// No total, or a total under one byte, gives no fraction; 50 of 200 bytes gives 0.25, and 300 of
// 200 is clamped to 1.0.
std::optional<double> HubPackActionRow::barFraction(const DownloadProgress &progress)
{
    if (!progress.totalBytes || *progress.totalBytes < 1)
        return std::nullopt;
    return std::clamp(double(progress.downloadedBytes) / double(*progress.totalBytes), 0.0, 1.0);
}

QString HubPackActionRow::makerWebAddress()
{
    return AppConfiguration::makerWebAddress();
}

bool HubPackActionRow::opensInBrowser(const std::optional<QUrl> &url)
{
    // The sign-in page's rule for backend addresses it opens.
    return url && isSafeLegalAddress(*url);
}

// Transfer states are checked first, failed then paused then downloading; only without one of
// those does the badge choose the buttons.
QList<HubPackActionRow::Button> HubPackActionRow::packButtons(const SamplesPackEntry &entry,
                                                              const std::optional<DownloadItem::State> &state) const
{
    using Kind = Button::Kind;
    const std::optional<Product> product = entry.item ? std::optional(entry.item->product) : std::nullopt;
    // The actions hold a QPointer and a copy of the product, so a click after the view model is
    // gone does nothing.
    QPointer<HubViewModel> vm = m_viewModel;
    // Every action reads the product first and does nothing without one.
    auto onProduct = [vm, product](std::function<void(HubViewModel &, const Product &)> act) {
        return [vm, product, act] {
            if (vm && product)
                act(*vm, *product);
        };
    };
    auto download = onProduct([](HubViewModel &m, const Product &p) { m.downloadSamplePack(p); });
    auto cancel = onProduct([](HubViewModel &m, const Product &p) { m.cancelDownload(p); });

    if (is(state, Case::failed))
        return {{Kind::primary, QStringLiteral("TRY AGAIN"), true, download}};
    if (is(state, Case::paused))
        return {{Kind::primary, QStringLiteral("RESUME"), true,
                 onProduct([](HubViewModel &m, const Product &p) { m.resumeDownload(p.id); })},
                {Kind::outline, QStringLiteral("CANCEL"), true, cancel}};
    // Queued and cancelled transfers read like none: the badge's buttons.
    if (is(state, Case::downloading))
        return {{Kind::outline, QStringLiteral("CANCEL"), true, cancel}};
    // The two download badges call entryBadge again to pick their word from
    // HubViewModel::packDownloadWord.
    switch (entryBadge(entry)) {
    case Badge::checking:
        return {{Kind::loadingWord, QStringLiteral("LOADING"), false, {}}};
    // The store button is built disabled when the purchase address is missing or fails
    // opensInBrowser, and its action checks the same flag again, along with the view model and its
    // workspace.
    case Badge::notOwned: {
        const std::optional<QUrl> address = product ? product->purchaseURL : std::nullopt;
        const bool usable = opensInBrowser(address);
        return {{Kind::primary, QStringLiteral("IN STORE"), usable, [vm, address, usable] {
                     if (vm && usable && vm->workspace())
                         vm->workspace()->openUrl(*address);
                 }}};
    }
    case Badge::onThisMac:
        return {{Kind::primary, QStringLiteral("OPEN FOLDER"), true,
                 onProduct([](HubViewModel &m, const Product &p) { m.revealSamplePackDownload(p); })}};
    case Badge::notOnThisMac:
    case Badge::notDownloaded:
        return {{Kind::primary, HubViewModel::packDownloadWord(entryBadge(entry)), true, download}};
    }
    return {};
}

// Buttons are keyed by kind and title; enabled state and action do not count toward the key, so
// they change in place without a rebuild.
void HubPackActionRow::rebuildButtons(const QList<Button> &buttons)
{
    QList<std::pair<Button::Kind, QString>> keys;
    QList<bool> enabled;
    for (const Button &button : buttons) {
        keys.append({button.kind, button.title});
        enabled.append(button.enabled);
    }
    // The same buttons stay (and keep their hover); their actions are
    // swapped for the ones of this entry and state.
    const bool same = keys == m_buttonKeys;
    if (!same) {
        // Old widgets are hidden at once and deleted later, so nothing is destroyed while an event
        // for it may still be running; each layout item is freed here.
        while (QLayoutItem *item = m_buttonRow->takeAt(0)) {
            if (QWidget *old = item->widget()) {
                old->hide();
                old->deleteLater();
            }
            delete item;
        }
    }
    for (qsizetype i = 0; i < buttons.size(); ++i) {
        const Button &button = buttons.at(i);
        // When the keys match, the widget at the same index is reused; otherwise a new view of the
        // button's kind is appended.
        QWidget *view = same ? m_buttonRow->itemAt(int(i))->widget() : nullptr;
        if (!view) {
            switch (button.kind) {
            case Button::Kind::primary:
                view = new HubPrimaryButton(button.title);
                break;
            case Button::Kind::outline:
                view = new HubOutlineButton(button.title, HubOutlineButton::Tone::Neutral);
                break;
            case Button::Kind::loadingWord:
                view = new HubWord(button.title, KimbetTheme::mono(9, 1.44), KimbetTheme::textMid(), false);
                break;
            }
            m_buttonRow->addWidget(view, 0, Qt::AlignVCenter);
        }
        // Only views that cast to QAbstractButton get an enabled state and an action.
        if (auto *clickable = qobject_cast<QAbstractButton *>(view)) {
            // Dropping the clicked connections made on the last pass keeps one click to a single
            // call of the current action.
            clickable->disconnect(this);
            clickable->setEnabled(button.enabled);
            connect(clickable, &QAbstractButton::clicked, this, [action = button.action] {
                if (action)
                    action();
            });
        }
    }
    m_buttonKeys = keys;
    m_buttonEnabled = enabled;
}

// Cancelling first means a refresh already scheduled does not repeat this pass.
void HubPackActionRow::refresh()
{
    m_refreshTurn.cancel();
    // While following the selection, the entry is re-read on each pass, and a missing screen state
    // means no entry.
    if (m_followsSelection)
        m_entry = m_state ? m_state->selectedPack() : std::nullopt;
    // With no entry, the row is blanked and its buttons cleared rather than hidden.
    if (!m_entry) {
        m_cover->setCoverURL(std::nullopt);
        m_title->setText(QString());
        m_subline->setText(QString());
        m_bar->hide();
        rebuildButtons({});
        return;
    }
    const SamplesPackEntry &entry = *m_entry;
    // State and badge are read once and shared by title, subline, colour and buttons, so all four
    // agree within one pass.
    const std::optional<DownloadItem::State> state = transferState(entry);
    const Badge badge = entryBadge(entry);
    m_cover->setCoverURL(entry.index.coverURL);
    m_title->setText(title(entry, state));
    m_subline->setText(actionSubline(entry, state, badge, counts(entry), makerWebAddress()));
    m_subline->setColor(sublineColor(entry, state, badge));
    // Download progress without a fraction still shows the bar, with an empty fraction.
    if (is(state, Case::downloading)) {
        m_bar->setFraction(state->progress() ? barFraction(*state->progress()) : std::nullopt);
        m_bar->show();
    } else {
        m_bar->hide();
    }
    rebuildButtons(packButtons(entry, state));
}

QString HubPackActionRow::shownTitle() const
{
    return m_title->text();
}

QString HubPackActionRow::shownSubline() const
{
    return m_subline->text();
}

QColor HubPackActionRow::shownSublineColor() const
{
    return m_subline->color();
}

// Returns null while the bar is hidden, so a caller can tell whether a download is shown.
HubProgressBar *HubPackActionRow::progressBar() const
{
    return m_bar->isHidden() ? nullptr : m_bar;
}

// Collects only the views that are buttons, in layout order.
QList<QAbstractButton *> HubPackActionRow::buttonViews() const
{
    QList<QAbstractButton *> out;
    for (int i = 0; i < m_buttonRow->count(); ++i)
        if (auto *button = qobject_cast<QAbstractButton *>(m_buttonRow->itemAt(i)->widget()))
            out.append(button);
    return out;
}

// Returns the first HubWord in the button row, or an empty string when none is shown.
QString HubPackActionRow::loadingWord() const
{
    for (int i = 0; i < m_buttonRow->count(); ++i)
        if (auto *word = qobject_cast<HubWord *>(m_buttonRow->itemAt(i)->widget()))
            return word->text();
    return {};
}
