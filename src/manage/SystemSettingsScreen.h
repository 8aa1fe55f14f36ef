#pragma once

#include <QPointer>
#include <QWidget>

#include "ui/HubFactCell.h"

class HubKeyValueRow;
class QAbstractButton;
class HubOutlineButton;
class HubPageHeader;
class HubPageWell;
class HubViewModel;

// The SETTINGS page: ACCOUNT (e-mail, edit account, sign out), HUB (version,
// system, launch-intro switch) and DATA (folders, artwork cache, check for
// updates, clear the download cache), under a head of facts about the
// build. Keeps only the shown launch-intro switch and the last measured
// artwork cache size.
class SystemSettingsScreen final : public QWidget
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
    HubPageWell *well() const { return m_well; }
    HubPageHeader *header() const { return m_header; }
    QList<HubSpecCell> headFacts() const { return m_facts; }
    HubKeyValueRow *row(const QString &key) const;
    QList<HubKeyValueRow *> rows() const;
    HubOutlineButton *button(const QString &title) const;
    QAbstractButton *signOutWord() const { return m_signOut; }

    // The page's actions, as their links and buttons run them.
    void toggleLaunchIntro();
    void clearArtworkCache();
    void openContentFolder();

    void rebuildNow();

private:
    void scheduleRebuild();

    QPointer<HubViewModel> m_viewModel;
    HubPageWell *m_well;
    QWidget *m_body = nullptr;
    HubPageHeader *m_header = nullptr;
    QAbstractButton *m_signOut = nullptr;
    HubOutlineButton *m_check = nullptr;
    // What the rows say; the refresh state alone is set in place.
    QString m_key;
    QList<HubSpecCell> m_facts;
    bool m_launchIntro;
    qint64 m_artworkCacheBytes;
    bool m_pending = false;
};
