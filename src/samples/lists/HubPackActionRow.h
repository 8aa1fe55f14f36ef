#pragma once

#include <functional>
#include <optional>

#include <QColor>
#include <QList>
#include <QPointer>
#include <QString>
#include <QUrl>
#include <QWidget>

#include "core/HubNextTurn.h"
#include "state/HubViewModel.h"
#include "core/DownloadItem.h"
#include "samples/lists/SamplesScreenState.h"

class CachedRemoteImage;
class HubProgressBar;
class HubWord;
class QAbstractButton;
class QHBoxLayout;

// A pack's square cover: its picture scaled to fill, the inset colour while
// it loads or without one, and a one-point border over either.
class HubPackCover final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(HubPackCover)

public:
    HubPackCover(const std::optional<QUrl> &coverURL, int size, QWidget *parent = nullptr);

    void setCoverURL(const std::optional<QUrl> &coverURL);
    std::optional<QUrl> coverURL() const { return m_url; }
    CachedRemoteImage *picture() const { return m_picture; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    std::optional<QUrl> m_url;
    CachedRemoteImage *m_picture;
    QWidget *m_border;
};

// The row about the pack in view: cover, name or transfer state, where the
// pack stands for this account and this computer, the progress bar while the
// archive downloads, and the buttons that act on it. Its items sit 16 points
// apart; the screen's frame around it gives the insets.
class HubPackActionRow final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(HubPackActionRow)

public:
    using Badge = HubViewModel::HubPackBadge;

    static constexpr int coverSize = 40;
    static constexpr int spacing = 16;
    static constexpr int barWidth = 180;
    // The fitted line's budget in characters: room for "NOT DOWNLOADED",
    // the separator and "1000 OF 1000 ON THIS COMPUTER", so a pack of up to
    // four-digit counts keeps both words.
    static constexpr int fittedBudget = 48;

    // Follows the screen's selected pack; empty while none is selected.
    HubPackActionRow(SamplesScreenState *state, QWidget *parent = nullptr);

    // The entry shown: the selected pack, or the one set here.
    std::optional<SamplesPackEntry> entry() const { return m_entry; }
    void setEntry(const std::optional<SamplesPackEntry> &entry);
    void followSelectedPack();

    // The pack's transfer state as the row reads it: the view model's for an
    // entry with a catalogue row, none otherwise.
    std::optional<DownloadItem::State> transferState(const SamplesPackEntry &entry) const;
    // The badge of the catalogue row; without one, not owned once the
    // directory has settled and still checking before.
    Badge entryBadge(const SamplesPackEntry &entry) const;

    struct Counts
    {
        int files = 0;
        int onThisComputer = 0;
    };
    static Counts counts(const SamplesPackEntry &entry);

    // The second line of the row.
    QString actionSubline(const SamplesPackEntry &entry, const std::optional<DownloadItem::State> &state) const;
    static QString actionSubline(const SamplesPackEntry &entry, const std::optional<DownloadItem::State> &state,
                                 Badge badge, Counts counts, const QString &webAddress);
    static QString title(const SamplesPackEntry &entry, const std::optional<DownloadItem::State> &state);
    static QColor sublineColor(const SamplesPackEntry &entry, const std::optional<DownloadItem::State> &state,
                               Badge badge);
    // The bar's fraction: downloaded over total, clamped, when a total of at
    // least one byte is known.
    static std::optional<double> barFraction(const DownloadProgress &progress);

    struct Button
    {
        enum class Kind { primary, outline, loadingWord };
        Kind kind = Kind::primary;
        QString title;
        bool enabled = true;
        std::function<void()> action;
    };
    QList<Button> packButtons(const SamplesPackEntry &entry, const std::optional<DownloadItem::State> &state) const;

    // The maker's web address shown after "AVAILABLE ON ", upper-cased:
    // configured under "KIMBET_WEB_ADDRESS", else the web origin's host.
    static QString makerWebAddress();
    // Only https addresses, or http to this computer, are handed to the
    // desktop: an address from the backend must not open files or programs.
    static bool opensInBrowser(const std::optional<QUrl> &url);

    // What is on screen now (tests and screenshots).
    QString shownTitle() const;
    QString shownSubline() const;
    QColor shownSublineColor() const;
    HubProgressBar *progressBar() const;
    QList<QAbstractButton *> buttonViews() const;
    QString loadingWord() const;
    HubPackCover *cover() const { return m_cover; }

    // Rebuilds at once (the row also does so by itself after changes).
    void refresh();

private:
    void scheduleRefresh();
    void rebuildButtons(const QList<Button> &buttons);

    QPointer<SamplesScreenState> m_state;
    QPointer<HubViewModel> m_viewModel;
    std::optional<SamplesPackEntry> m_entry;
    bool m_followsSelection = true;
    HubNextTurn m_refreshTurn;

    HubPackCover *m_cover;
    HubWord *m_title;
    HubWord *m_subline;
    HubProgressBar *m_bar;
    QWidget *m_buttons;
    QHBoxLayout *m_buttonRow;
    QList<std::pair<Button::Kind, QString>> m_buttonKeys;
    QList<bool> m_buttonEnabled;
};
