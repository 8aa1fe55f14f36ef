#pragma once

#include <QPlainTextEdit>
#include <QPointer>
#include <QWidget>

#include "state/HubViewModel.h"
#include "core/Product.h"

class KimbetActionButton;
class QCheckBox;
class QLabel;
class QVBoxLayout;

// A component's path in the confirmation sheet, or the note under it:
// selectable and copyable, wrapping anywhere (paths have few blanks) over at
// most `maxLines` lines, and always as tall as the lines it shows.
class UninstallPathText final : public QPlainTextEdit
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(UninstallPathText)

public:
    // A path's; a note has room for its command after its words.
    static constexpr int pathLines = 2;
    static constexpr int noteLines = 3;

    explicit UninstallPathText(const QString &text, QWidget *parent = nullptr, int maxLines = pathLines);

    // The lines the text takes at `width` (at most maxLines).
    int lineCount(int width) const;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    int m_maxLines;
};

// Before anything of a product is deleted, the user confirms it here: what
// the uninstall will remove (as the last scan found it), a warning for a
// copy in a system folder, whether to remove the user data too, then KEEP IT
// or UNINSTALL. Follows rescans of the product while open. 560 px wide, as
// tall as its content.
class UninstallConfirmSheet final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(UninstallConfirmSheet)

public:
    static constexpr int sheetWidth = 560;
    static constexpr int margin = 32;

    UninstallConfirmSheet(const Product &product, HubViewModel *viewModel, QWidget *parent = nullptr);

    const Product &product() const { return m_product; }
    bool removeUserData() const;
    bool isWorking() const { return m_isWorking; }

    // The caption over the list: "THE FOLLOWING WILL BE REMOVED" and, with
    // components, ": " and their kinds.
    static QString caption(const InstallationState &state);
    // The kind word of a component's row.
    static QString kindTag(InstalledComponentKind kind);
    // The line under the list: what the uninstall will not do by itself.
    // `servicePackages`: packages the service removes (the system asks for
    // authorization); `packagedCopies`: system copies a package installed,
    // left to the package manager; `lockedCopies`: system copies only an
    // administrator can delete; `untoldCopies`: system copies nobody could
    // say who installed, left in place; `otherCopies`: anything else goes
    // too. Empty when the uninstall removes everything itself.
    static QString warning(qsizetype servicePackages, qsizetype packagedCopies, qsizetype lockedCopies,
                           qsizetype untoldCopies, bool otherCopies);
    // `path` with the home folder shown as "~".
    static QString displayPath(const QString &path, const QString &home);

    // What the sheet shows now (tests).
    QString captionText() const;
    QStringList rowTags() const;
    QStringList rowPaths() const;
    bool showsWarning() const;
    QString warningText() const;
    // The notes under system components: the package removed, or the
    // command that removes it by hand.
    QStringList rowNotes() const;
    KimbetActionButton *keepButton() const { return m_keep; }
    KimbetActionButton *confirmButton() const { return m_confirm; }
    QCheckBox *userDataBox() const { return m_userData; }

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    // Tab moves among the sheet's own controls only.
    bool focusNextPrevChild(bool next) override;

private:
    void rebuildComponents();
    void setWorking(bool working);
    void keep();
    void confirm();
    static QCoro::Task<void> runUninstall(QPointer<UninstallConfirmSheet> sheet, QPointer<HubViewModel> viewModel,
                                          Product product, bool removeUserData);

    Product m_product;
    QPointer<HubViewModel> m_viewModel;
    bool m_isWorking = false;

    QLabel *m_caption;
    QWidget *m_listBox;
    QVBoxLayout *m_rows;
    QLabel *m_warning;
    QCheckBox *m_userData;
    KimbetActionButton *m_keep;
    KimbetActionButton *m_confirm;
    InstallationState m_shownState;
    std::optional<HubViewModel::PackageOwners> m_shownOwners;
    bool m_hasShownState = false;
};

// Shows the confirmation sheet over a host window while the state object's
// pendingUninstall holds a product, one sheet per product id, and closes it
// when that clears. Covers the whole host, dims it and takes its input;
// Escape dismisses the sheet (pendingUninstall back to nil).
class UninstallSheetPresenter final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(UninstallSheetPresenter)

public:
    UninstallSheetPresenter(HubViewModel *viewModel, QWidget *host);

    UninstallConfirmSheet *sheet() const { return m_sheet; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;

private:
    void sync();
    void place();

    QPointer<HubViewModel> m_viewModel;
    QPointer<UninstallConfirmSheet> m_sheet;
};
