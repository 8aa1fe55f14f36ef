#pragma once

#include <functional>

#include <QList>
#include <QPointer>
#include <QString>
#include <QWidget>

#include "core/HubNextTurn.h"
#include "core/ProductItem.h"
#include "state/HubProductStatus.h"
#include "store/HubVideo.h"

class HubKeyValueRow;
class HubPageHeader;
class HubPageWell;
class HubSupportTarget;
class HubViewModel;
class OrselExpertBanner;
class OrselExpertSection;
class QBoxLayout;
class QVBoxLayout;

// One WHAT IT DOES line: the key in a 296-point column, the text beside it
// (at most 760 wide), a hairline under both.
class OrselTextRow final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(OrselTextRow)

public:
    OrselTextRow(const QString &key, const QString &text, QWidget *parent = nullptr);
    QString key() const { return m_key; }

private:
    QString m_key;
};

// The three panel pictures side by side, each 420 tall in its frame with
// its caption under it.
class OrselScreensRow final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(OrselScreensRow)

public:
    explicit OrselScreensRow(QWidget *parent = nullptr);
    QList<QWidget *> cells() const { return m_cells; }

private:
    QList<QWidget *> m_cells;
};

// The assistant's page: the expert banner, the head with its status and
// version, what it is and the install actions, the film, the expert
// section, what it does, three pictures, the requirements and support.
// Everything it shows of the product is read from the state object through
// HubOrsel and the product status; every action is a call of the state
// object or an address opened with the desktop.
class OrselScreen final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(OrselScreen)

public:
    // The wide arrangement starts at this well width.
    static constexpr double wideFrom = 980.0;

    OrselScreen(HubViewModel &viewModel, QWidget *parent = nullptr);

    // Shows the page for the assistant's section.
    static void registerSection();
    // The page's film.
    static HubVideo film();
    // Tests: what plays the film in place of the web frame.
    static void setFrameBuilderForTesting(std::function<QWidget *(const HubVideo &, QWidget *)> builder);
    // Tests: the status the page shows for the assistant's row in place of
    // the one the state object resolves (empty function: the real one).
    static void setStatusForTesting(std::function<HubProductStatus(const ProductItem &)> status);

    bool isWide() const { return m_wide; }
    bool filmPlaying() const { return m_filmPlaying; }
    QString statusWord() const;
    QString versionText() const;
    // The words under the status: where the assistant is installed, or goes.
    QString installNote() const { return m_installNote; }
    // The action block's buttons, left to right.
    QList<QWidget *> actionButtons() const;
    QStringList actionButtonTitles() const;
    HubPageWell *well() const { return m_well; }
    OrselExpertBanner *banner() const { return m_banner; }
    OrselExpertSection *expertSection() const { return m_expert; }
    QWidget *filmSection() const { return m_film; }
    QWidget *filmSlot() const { return m_filmSlot; }
    QWidget *aboutColumn() const { return m_about; }
    QWidget *actionBlock() const { return m_action; }
    QList<HubSupportTarget *> supportTargets() const { return m_support; }
    QList<HubKeyValueRow *> requirementRows() const { return m_requirements; }

    // The banner's watch action: plays the film and scrolls it to the centre.
    void watchFilm();
    // Redraws from the state object now (normally after a change, batched).
    void syncNow();

private:
    void scheduleSync();
    void applyWidth(double wellWidth);
    void rebuildHeader();
    void rebuildActions();
    void playFilm();
    void open(const QUrl &url);
    HubProductStatus statusOf(const ProductItem &row) const;
    QString installFolder(const ProductItem &row) const;

    QPointer<HubViewModel> m_viewModel;
    HubPageWell *m_well;
    OrselExpertBanner *m_banner = nullptr;
    QVBoxLayout *m_headerSlot = nullptr;
    HubPageHeader *m_header = nullptr;
    QBoxLayout *m_aboutRow = nullptr;
    QWidget *m_about = nullptr;
    QWidget *m_action = nullptr;
    QWidget *m_actionBox = nullptr;
    QVBoxLayout *m_actionContent = nullptr;
    QList<QWidget *> m_buttons;
    QString m_installNote;
    QWidget *m_film = nullptr;
    QBoxLayout *m_filmRow = nullptr;
    QWidget *m_filmCopy = nullptr;
    QWidget *m_filmFrame = nullptr;
    QWidget *m_filmSlot = nullptr;
    OrselExpertSection *m_expert = nullptr;
    QList<HubKeyValueRow *> m_requirements;
    QList<HubSupportTarget *> m_support;
    bool m_wide = true;
    bool m_filmPlaying = false;
    HubNextTurn m_syncTurn;
};
