#pragma once

#include "manage/HubManagePage.h"

class HubKeyValueRow;
class QAbstractButton;
class HubOutlineButton;

// The SETTINGS page: ACCOUNT (e-mail, edit account, sign out), HUB (version,
// system, launch-intro switch) and DATA (folders, artwork cache, check for
// updates, clear the download cache), under a head of facts about the
// build. Keeps only the shown launch-intro switch and the last measured
// artwork cache size.
class SystemSettingsScreen final : public HubManagePage
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(SystemSettingsScreen)

public:
    explicit SystemSettingsScreen(HubViewModel &viewModel, QWidget *parent = nullptr);

    // The content folder: "Kimbet" in the application data folder.
    static QString contentFolder();
    // The e-mail as shown: upper-cased, "NOT SIGNED IN" without a session.
    static QString emailText(const HubViewModel &viewModel);

    bool launchIntro() const { return m_launchIntro; }
    qint64 artworkCacheBytes() const { return m_artworkCacheBytes; }

    // Reading the page as drawn.
    HubKeyValueRow *row(const QString &key) const;
    QList<HubKeyValueRow *> rows() const;
    HubOutlineButton *button(const QString &title) const;
    QAbstractButton *signOutWord() const { return m_signOut; }

    // The page's actions, as their links and buttons run them.
    void toggleLaunchIntro();
    void clearArtworkCache();
    void openContentFolder();

    void rebuildNow() override;

private:
    QAbstractButton *m_signOut = nullptr;
    HubOutlineButton *m_check = nullptr;
    // What the rows say; the refresh state alone is set in place.
    QString m_key;
    bool m_launchIntro;
    qint64 m_artworkCacheBytes;
};
