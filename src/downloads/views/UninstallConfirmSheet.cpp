/*
 * Shows a confirmation sheet for uninstalling one product, and dims the host window around it
 * while an uninstall is pending. UninstallConfirmSheet reads the product's installation state and
 * package owners from HubViewModel. It lists one row per component, adds a note under system
 * components, and writes a warning for what the uninstall leaves behind. It rebuilds when either
 * model signal fires but skips when nothing changed. UninstallPathText is a read-only, selectable
 * text whose height fits its wrapped lines up to a cap. UninstallSheetPresenter follows the
 * model's pending uninstall to create, centre and delete the sheet; confirming runs the model's
 * uninstall as a coroutine.
 */
#include "downloads/views/UninstallConfirmSheet.h"

#include <cmath>

#include <QCheckBox>
#include <QEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QScrollBar>
#include <QSet>
#include <QStyle>
#include <QTextLayout>
#include <QVBoxLayout>

#include "platform/Paths.h"
#include "ui/KimbetScreens.h"
#include "ui/KimbetTheme.h"

namespace {

constexpr auto mono = KimbetTheme::FontDesign::Monospaced;
const QString regular = QStringLiteral("JetBrainsMono-Regular");
const QString bold = QStringLiteral("JetBrainsMono-Bold");

// Narrowest the kind-tag column may be, in pixels; rebuildComponents widens a tag whose longest
// word needs more.
constexpr int tagWidth = 34;
// Inner padding of the list box on all four sides.
constexpr int listPadding = 12;

QFont pathFont() { return KimbetTheme::face(regular, 11, mono); }
QFont tagFont() { return KimbetTheme::face(bold, 10, mono); }

// Sets both roles because QLabel draws with WindowText while text editors draw with Text, so the
// colour holds either way.
void paintText(QWidget *widget, const QColor &color)
{
    QPalette palette = widget->palette();
    palette.setColor(QPalette::WindowText, color);
    palette.setColor(QPalette::Text, color);
    widget->setPalette(palette);
}

// Top alignment keeps a wrapped label's first line level with the widgets beside it in a row.
QLabel *label(const QString &text, const QFont &font, const QColor &color, bool wrap, QWidget *parent)
{
    auto *l = new QLabel(text, parent);
    l->setFont(font);
    paintText(l, color);
    l->setWordWrap(wrap);
    l->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    return l;
}

// The list box: bgInset, a 1 px strokeHard line inside its edge, square corners.
class ListBox final : public QWidget
{
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.fillRect(rect(), KimbetTheme::bgInset());
        painter.setPen(QPen(KimbetTheme::strokeHard(), 1));
        painter.setBrush(Qt::NoBrush);
        // A 1 px pen on integer edges straddles the border, and half of the right and bottom lines
        // would be clipped; inset by half a pixel, the whole line stays inside.
        painter.drawRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5));
    }
};

} // namespace

// ---- UninstallPathText ----

UninstallPathText::UninstallPathText(const QString &text, QWidget *parent, int maxLines)
    : QPlainTextEdit(text, parent)
    , m_maxLines(maxLines)
{
    // Read-only but selectable, so a path can be copied yet not edited.
    setReadOnly(true);
    setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    setFrameShape(QFrame::NoFrame);
    // Both scroll bars are off because the height is computed to fit the lines; text beyond
    // m_maxLines lines is clipped, and the tooltip set below holds all of it.
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Must match the wrap mode in lineCount, or the measured height and the drawn lines disagree;
    // breaking anywhere lets a path with no spaces wrap.
    setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    setLineWrapMode(QPlainTextEdit::WidgetWidth);
    // With no document margin, the drawn text fills exactly font height × lines, which
    // heightForWidth assumes.
    document()->setDocumentMargin(0);
    setFont(pathFont());
    setContextMenuPolicy(Qt::DefaultContextMenu);
    QPalette palette = this->palette();
    // A transparent base and no viewport fill let the list box's inset colour show through.
    palette.setColor(QPalette::Base, Qt::transparent);
    palette.setColor(QPalette::Text, KimbetTheme::textSecondary());
    palette.setColor(QPalette::Highlight, KimbetTheme::brand().darker(250));
    palette.setColor(QPalette::HighlightedText, KimbetTheme::textWhite());
    setPalette(palette);
    viewport()->setAutoFillBackground(false);
    setToolTip(text);
    // Fixed vertical policy with height-for-width makes layouts ask heightForWidth for each width
    // they try.
    QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

// Lays the text out off-screen at the given width and counts the resulting lines, clamped to
// 1..m_maxLines; text that wraps to 5 lines with a cap of 3 yields 3.
int UninstallPathText::lineCount(int width) const
{
    QTextLayout layout(toPlainText(), font());
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    // The editor keeps room for its cursor at the right edge.
    const double room = std::max(1, width - 2);
    int lines = 0;
    layout.beginLayout();
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(room);
        ++lines;
    }
    layout.endLayout();
    return std::clamp(lines, 1, m_maxLines);
}

int UninstallPathText::heightForWidth(int width) const
{
    // Height is line count × font line height rounded up, plus one pixel; a 14.2 px line and 2
    // lines give ceil(28.4) + 1 = 30.
    return int(std::ceil(QFontMetricsF(font()).height() * lineCount(width))) + 1;
}

QSize UninstallPathText::sizeHint() const
{
    // Before the widget has a width, 200 stands in so the hint is still finite.
    const int width = this->width() > 0 ? this->width() : 200;
    return {width, heightForWidth(width)};
}

QSize UninstallPathText::minimumSizeHint() const
{
    return {40, heightForWidth(width() > 0 ? width() : 200)};
}

void UninstallPathText::resizeEvent(QResizeEvent *event)
{
    QPlainTextEdit::resizeEvent(event);
    // A resize can rewrap the text and scroll it; with no scroll bars, resetting to 0 keeps the
    // first line in view.
    verticalScrollBar()->setValue(0);
    // Asks the layout to re-query only when the wrapped height actually changed, so a resize that
    // already fits does not trigger another layout pass.
    if (height() != heightForWidth(width()))
        updateGeometry();
}

// ---- UninstallConfirmSheet ----

UninstallConfirmSheet::UninstallConfirmSheet(const Product &product, HubViewModel *viewModel, QWidget *parent)
    : QWidget(parent)
    , m_product(product)
    , m_viewModel(viewModel)
{
    // The panel colour comes from paintEvent, not from a style sheet.
    setAttribute(Qt::WA_StyledBackground, false);
    // A fixed width makes heightForWidth(sheetWidth) the only height the presenter needs to ask
    // for.
    setFixedWidth(sheetWidth);

    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(margin, margin, margin, margin);
    column->setSpacing(16);

    // Header.
    auto *header = new QVBoxLayout;
    header->setSpacing(4);
    header->addWidget(label(QStringLiteral("UNINSTALL"), KimbetTheme::trackedFace(regular, 11, mono, 1.5),
                            KimbetTheme::textMid(), false, this));
    header->addWidget(label(product.name.toUpper(), KimbetTheme::trackedFace(bold, 17, mono, 1.5),
                            KimbetTheme::textWhite(), true, this));
    column->addLayout(header);

    // Components.
    auto *group = new QVBoxLayout;
    group->setSpacing(8);
    // Empty until rebuildComponents sets it from the state.
    m_caption = label(QString(), KimbetTheme::trackedFace(regular, 11, mono, 0.8), KimbetTheme::textMid(), true, this);
    group->addWidget(m_caption);
    m_listBox = new ListBox(this);
    m_rows = new QVBoxLayout(m_listBox);
    m_rows->setContentsMargins(listPadding, listPadding, listPadding, listPadding);
    m_rows->setSpacing(4);
    group->addWidget(m_listBox);
    // Placeholder text; rebuildComponents replaces it with warning() and hides the label when that
    // is empty.
    m_warning = label(QStringLiteral("A COPY ALSO EXISTS IN A SYSTEM FOLDER. THE HUB CANNOT DELETE IT WITHOUT AN "
                                     "ADMINISTRATOR. REMOVE IT MANUALLY IF NEEDED."),
                      KimbetTheme::trackedFace(regular, 10, mono, 0.6), KimbetTheme::statusWarn(), true, this);
    group->addWidget(m_warning);
    column->addLayout(group);

    // The user-data choice.
    auto *choice = new QVBoxLayout;
    choice->setSpacing(2);
    m_userData = new QCheckBox(QStringLiteral("Also remove settings and user data"), this);
    m_userData->setFont(KimbetTheme::face(regular, 13, mono));
    {
        QPalette palette = m_userData->palette();
        palette.setColor(QPalette::WindowText, KimbetTheme::textHi());
        palette.setColor(QPalette::Base, KimbetTheme::bgInset());
        // The style draws the box's outline from the window colour.
        palette.setColor(QPalette::Window, KimbetTheme::textMid());
        palette.setColor(QPalette::Text, KimbetTheme::brand());
        palette.setColor(QPalette::Highlight, KimbetTheme::brand());
        palette.setColor(QPalette::Button, KimbetTheme::bgInset());
        m_userData->setPalette(palette);
    }
    choice->addWidget(m_userData);
    auto *note = label(QStringLiteral("Presets, sound banks and settings of this product stay on this computer unless "
                                      "this is ticked."),
                       KimbetTheme::face(regular, 10, mono), KimbetTheme::textMid(), true, this);
    // Indicator width plus its label spacing lines the note up under the checkbox's text rather
    // than under its box.
    const int indicator = style()->pixelMetric(QStyle::PM_IndicatorWidth, nullptr, m_userData)
        + style()->pixelMetric(QStyle::PM_CheckBoxLabelSpacing, nullptr, m_userData);
    note->setContentsMargins(indicator, 0, 0, 0);
    choice->addWidget(note);
    column->addLayout(choice);

    // Buttons.
    auto *buttons = new QHBoxLayout;
    buttons->setSpacing(12);
    buttons->addStretch(1);
    m_keep = new KimbetActionButton(QStringLiteral("KEEP IT"), KimbetActionButton::Kind::Neutral, this);
    m_confirm = new KimbetActionButton(QStringLiteral("UNINSTALL"), KimbetActionButton::Kind::Danger, this);
    buttons->addWidget(m_keep, 0, Qt::AlignVCenter);
    buttons->addWidget(m_confirm, 0, Qt::AlignVCenter);
    column->addLayout(buttons);

    connect(m_keep, &QAbstractButton::clicked, this, &UninstallConfirmSheet::keep);
    connect(m_confirm, &QAbstractButton::clicked, this, &UninstallConfirmSheet::confirm);
    // Without a view model no rows are built, and keep and confirm do nothing.
    if (m_viewModel) {
        // Both signals lead to one rebuild; rebuildComponents returns at once when neither value
        // changed.
        connect(m_viewModel, &HubViewModel::installationByProductIdChanged, this,
                &UninstallConfirmSheet::rebuildComponents);
        connect(m_viewModel, &HubViewModel::packageOwnersChanged, this, &UninstallConfirmSheet::rebuildComponents);
    }
    rebuildComponents();
    // Sizes the sheet to its content at the fixed width right after the first build.
    resize(sheetWidth, heightForWidth(sheetWidth));
}

// Appends the state's format list after a colon; when formatsText() is empty only the plain
// heading is shown.
QString UninstallConfirmSheet::caption(const InstallationState &state)
{
    const QString formats = state.formatsText();
    if (formats.isEmpty())
        return QStringLiteral("THE FOLLOWING WILL BE REMOVED");
    return QStringLiteral("THE FOLLOWING WILL BE REMOVED: ") + formats;
}

// Builds up to three groups of sentences joined by spaces, and returns empty when every count is
// zero, which hides the warning. With only packagedCopies = 1 and no other copies it reads "IT IS
// IN A SYSTEM FOLDER. A PACKAGE INSTALLED IT; THE HUB LEAVES IT TO THE PACKAGE MANAGER. REMOVE IT
// WITH THE COMMAND ABOVE."
QString UninstallConfirmSheet::warning(qsizetype servicePackages, qsizetype packagedCopies, qsizetype lockedCopies,
                                       qsizetype untoldCopies, bool otherCopies)
{
    QStringList lines;
    if (servicePackages > 0)
        lines.append(servicePackages == 1
                         ? QStringLiteral("THE SYSTEM WILL ASK YOU TO AUTHORIZE REMOVING THE PACKAGE.")
                         : QStringLiteral("THE SYSTEM WILL ASK YOU TO AUTHORIZE REMOVING THE PACKAGES."));
    if (packagedCopies + lockedCopies > 0) {
        // "ALSO" wording is used when the sheet lists other copies or a package the service
        // removes, so the sentence does not read as if this were the only copy.
        QString line = otherCopies || servicePackages > 0 ? QStringLiteral("A COPY ALSO EXISTS IN A SYSTEM FOLDER. ")
                                                          : QStringLiteral("IT IS IN A SYSTEM FOLDER. ");
        // Any copy needing an administrator picks the administrator sentence, even when packaged
        // copies are present too.
        line += lockedCopies > 0 ? QStringLiteral("THE HUB CANNOT DELETE IT WITHOUT AN ADMINISTRATOR. ")
                                 : QStringLiteral("A PACKAGE INSTALLED IT; THE HUB LEAVES IT TO THE PACKAGE MANAGER. ");
        line += otherCopies || servicePackages > 0 ? QStringLiteral("REMOVE IT WITH THE COMMAND ABOVE IF NEEDED.")
                                                   : QStringLiteral("REMOVE IT WITH THE COMMAND ABOVE.");
        lines.append(line);
    }
    if (untoldCopies > 0) {
        // True when an earlier sentence or another listed copy already exists, so this one reads
        // as an additional copy.
        const bool another = otherCopies || servicePackages > 0 || packagedCopies + lockedCopies > 0;
        lines.append((another ? QStringLiteral("A COPY ALSO EXISTS IN A SYSTEM FOLDER. ")
                              : QStringLiteral("IT IS IN A SYSTEM FOLDER. "))
                     + QStringLiteral("THE HUB COULD NOT TELL WHETHER A PACKAGE INSTALLED IT AND LEAVES IT IN PLACE. "
                                      "ASK THE PACKAGE MANAGER WITH THE COMMAND ABOVE."));
    }
    return lines.join(QLatin1Char(' '));
}

QString UninstallConfirmSheet::kindTag(InstalledComponentKind kind)
{
    return installedComponentKindLabel(kind);
}

// Replaces the home folder with "~" wherever it appears as a whole path prefix. With home
// "/home/u/", "/home/u/.vst3/x" becomes "~/.vst3/x", while "/home/u2/x" is left as is because the
// character after the match is not "/".
QString UninstallConfirmSheet::displayPath(const QString &path, const QString &home)
{
    QString base = home;
    // Trailing slashes are trimmed so "/home/u/" still matches as a prefix followed by "/"; a root
    // or empty home returns the path unchanged, since every path would match.
    while (base.size() > 1 && base.endsWith(QLatin1Char('/')))
        base.chop(1);
    if (base.isEmpty() || base == QLatin1String("/"))
        return path;
    // Every occurrence of the home folder as a whole path prefix of a part.
    QString shown;
    qsizetype from = 0;
    for (;;) {
        const qsizetype at = path.indexOf(base, from);
        if (at < 0)
            break;
        const qsizetype end = at + base.size();
        const bool whole = end == path.size() || path.at(end) == QLatin1Char('/');
        // A partial match is copied unchanged, and the search resumes after it either way.
        shown += path.mid(from, at - from) + (whole ? QStringLiteral("~") : base);
        from = end;
    }
    return shown + path.mid(from);
}

bool UninstallConfirmSheet::removeUserData() const
{
    return m_userData->isChecked();
}

void UninstallConfirmSheet::rebuildComponents()
{
    if (!m_viewModel)
        return;
    const InstallationState state = m_viewModel->installationState(m_product);
    const auto owners = m_viewModel->packageOwners(m_product.id);
    // Skips the rebuild when state and owners equal what is shown, so a repeated signal does not
    // tear down rows or drop a text selection the user made.
    if (m_hasShownState && state == m_shownState && owners == m_shownOwners)
        return;
    m_shownState = state;
    m_shownOwners = owners;
    m_hasShownState = true;

    m_caption->setText(caption(state));
    // Each row is a layout whose widgets are children of m_listBox; deleting the widgets
    // themselves removes them from the box, so the findChildren readers below see only current
    // rows.
    while (QLayoutItem *item = m_rows->takeAt(0)) {
        if (QLayout *row = item->layout()) {
            while (QLayoutItem *part = row->takeAt(0)) {
                delete part->widget();
                delete part;
            }
        }
        delete item;
    }
    const QColor tagColor = KimbetTheme::rowAccent(m_product).value_or(KimbetTheme::brand());
    const QString home = InstallationInventory::userHomeDirectory();
    // The path font is larger than the tag font, so the tag is pushed down by the difference of
    // their ascents to share a baseline with the path's first line.
    const double baselineGap = QFontMetricsF(pathFont()).ascent() - QFontMetricsF(tagFont()).ascent();
    // How the system copies go: packages the service removes, copies left
    // to the package manager, copies only an administrator can delete.
    QSet<QString> packages;
    qsizetype packagedCopies = 0;
    qsizetype lockedCopies = 0;
    qsizetype untoldCopies = 0;
    for (const InstalledComponent &component : state.components) {
        auto *row = new QHBoxLayout;
        row->setSpacing(8);
        const QString word = kindTag(component.kind);
        QLabel *tag = label(word, tagFont(), tagColor, true, m_listBox);
        // "MAX PACKAGE" takes two lines; its longer word widens the column
        // rather than being cut.
        double widest = 0;
        // The tag label wraps at spaces, so its width only needs to fit its longest word plus one
        // pixel, never less than tagWidth.
        for (const QString &part : word.split(QLatin1Char(' ')))
            widest = std::max(widest, QFontMetricsF(tagFont()).horizontalAdvance(part));
        tag->setFixedWidth(std::max(tagWidth, int(std::ceil(widest)) + 1));
        tag->setContentsMargins(0, std::max(0, int(std::lround(baselineGap))), 0, 0);
        tag->setObjectName(QStringLiteral("tag"));
        auto *path = new UninstallPathText(displayPath(component.path, home), m_listBox);
        path->setObjectName(QStringLiteral("path"));
        row->addWidget(tag, 0, Qt::AlignTop);
        row->addWidget(path, 1, Qt::AlignTop);
        m_rows->addLayout(row);
        // Only system-domain components get a note and count toward the warning.
        if (component.domain != InstallDomain::system)
            continue;
        // Under a system component: what removes it.
        HubViewModel::PackageOwner owner{component.path, {}, {}};
        bool asked = false;
        if (owners) {
            // No break, so with duplicate entries for one path the last one wins.
            for (const HubViewModel::PackageOwner &known : owners->owners) {
                if (known.path == component.path) {
                    owner = known;
                    asked = true;
                }
            }
        }
        QString text;
        // When the service removes packages, names go into a set so two components from one
        // package count once for the warning's singular or plural.
        if (owners && owners->viaService && !owner.packageId.isEmpty()) {
            text = QStringLiteral("Removes the package ") + owner.name;
            packages.insert(owner.name);
        } else if (!owner.lookedUp) {
            // Nothing of its fate before the answer: no note would read as
            // "deleted with the rest".
            if (owners && (owners->viaService || asked))
                text = QStringLiteral("Looking up the package that installed it\u2026");
        } else if (owner.couldNotTell) {
            // A package may own it: deleting it by hand would leave dpkg
            // listing files that are gone.
            text = QStringLiteral("Could not tell whether a package installed it. Ask the package manager: ")
                + HubViewModel::ownerQueryCommand(owner.path);
            untoldCopies += 1;
        } else if (!owner.deletable) {
            // A copy with no package name can only be deleted by an administrator; one with a name
            // is left to the package manager.
            text = QStringLiteral("Remove it with: ") + HubViewModel::removalCommand(owner);
            (owner.name.isEmpty() ? lockedCopies : packagedCopies) += 1;
        }
        // Else no package owns it and the uninstall can delete it, like a
        // copy in the user's folders.
        if (text.isEmpty())
            continue;
        auto *noteRow = new QHBoxLayout;
        noteRow->setSpacing(8);
        auto *indent = new QWidget(m_listBox);
        // The spacer takes the tag's fixed width so the note starts in the path column.
        indent->setFixedSize(tag->width() > 0 ? tag->minimumWidth() : tagWidth, 1);
        // Notes use the noteLines cap instead of the path default.
        auto *note = new UninstallPathText(text, m_listBox, UninstallPathText::noteLines);
        note->setObjectName(QStringLiteral("note"));
        noteRow->addWidget(indent, 0, Qt::AlignTop);
        noteRow->addWidget(note, 1, Qt::AlignTop);
        m_rows->addLayout(noteRow);
    }
    // otherCopies is true when some component is neither packaged, locked nor untold, i.e. the
    // uninstall itself removes something; 3 components with 1 packaged give true and the "ALSO"
    // wording.
    m_warning->setText(warning(packages.size(), packagedCopies, lockedCopies, untoldCopies,
                               state.components.size() > packagedCopies + lockedCopies + untoldCopies));
    // The warning tells what the uninstall will not do itself.
    m_warning->setVisible(!m_warning->text().isEmpty());
    updateGeometry();
    // Resizes only once shown or parented; an unparented, hidden sheet gets sized by its
    // constructor.
    if (isVisible() || parentWidget())
        resize(sheetWidth, heightForWidth(sheetWidth));
}

QString UninstallConfirmSheet::captionText() const
{
    return m_caption->text();
}

// Tags, paths and notes are found by the object names set in rebuildComponents, in child order.
QStringList UninstallConfirmSheet::rowTags() const
{
    QStringList tags;
    for (const QLabel *tag : m_listBox->findChildren<QLabel *>(QStringLiteral("tag")))
        tags.append(tag->text());
    return tags;
}

QStringList UninstallConfirmSheet::rowPaths() const
{
    QStringList paths;
    for (const UninstallPathText *path : m_listBox->findChildren<UninstallPathText *>(QStringLiteral("path")))
        paths.append(path->toPlainText());
    return paths;
}

bool UninstallConfirmSheet::showsWarning() const
{
    // isHidden reports the label's own hide/show state, so it is right even while the sheet itself
    // is not on screen.
    return !m_warning->isHidden();
}

QString UninstallConfirmSheet::warningText() const
{
    return m_warning->text();
}

QStringList UninstallConfirmSheet::rowNotes() const
{
    QStringList notes;
    for (const UninstallPathText *note : m_listBox->findChildren<UninstallPathText *>(QStringLiteral("note")))
        notes.append(note->toPlainText());
    return notes;
}

int UninstallConfirmSheet::heightForWidth(int width) const
{
    // The layout's height at this width includes every wrapped label and path row.
    return layout()->totalHeightForWidth(width);
}

QSize UninstallConfirmSheet::sizeHint() const
{
    return {sheetWidth, heightForWidth(sheetWidth)};
}

void UninstallConfirmSheet::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.fillRect(rect(), KimbetTheme::bgPanel());
}

// Keeps Tab inside the sheet. It collects the visible, enabled, tab-focusable descendants in
// focus-chain order and steps with wrap-around. With 3 widgets and focus on index 2, next goes to
// (2 + 1) % 3 = 0, and previous from 0 goes to (0 + 2) % 3 = 2. From outside the chain, next goes
// to the first widget and previous to the last. It always returns true, so focus never leaves the
// sheet.
bool UninstallConfirmSheet::focusNextPrevChild(bool next)
{
    QList<QWidget *> chain;
    for (QWidget *w = nextInFocusChain(); w && w != this; w = w->nextInFocusChain()) {
        if (isAncestorOf(w) && w->isVisible() && w->isEnabled() && (w->focusPolicy() & Qt::TabFocus))
            chain.append(w);
    }
    if (chain.isEmpty())
        return true;
    const qsizetype at = chain.indexOf(focusWidget());
    const qsizetype count = chain.size();
    const qsizetype to = at < 0 ? (next ? 0 : count - 1) : (at + (next ? 1 : count - 1)) % count;
    chain.at(to)->setFocus(next ? Qt::TabFocusReason : Qt::BacktabFocusReason);
    return true;
}

// Both buttons are disabled while the removal runs, so neither can be pressed again.
void UninstallConfirmSheet::setWorking(bool working)
{
    m_isWorking = working;
    m_confirm->setTitle(working ? QStringLiteral("REMOVING...") : QStringLiteral("UNINSTALL"));
    m_keep->setEnabled(!working);
    m_confirm->setEnabled(!working);
}

// Only asks the view model to drop the pending request.
void UninstallConfirmSheet::keep()
{
    if (m_viewModel)
        m_viewModel->cancelUninstallRequest();
}

void UninstallConfirmSheet::confirm()
{
    // m_isWorking stops a second click from starting a second uninstall.
    if (m_isWorking || !m_viewModel)
        return;
    setWorking(true);
    // Reads the checkbox now, before the coroutine starts, so later clicks on it do not change
    // this run.
    const bool flag = m_userData->isChecked();
    // The task is started but not awaited; QPointers let the coroutine notice if the sheet or
    // model is deleted while it waits.
    runUninstall(QPointer<UninstallConfirmSheet>(this), m_viewModel, m_product, flag);
}

QCoro::Task<void> UninstallConfirmSheet::runUninstall(QPointer<UninstallConfirmSheet> sheet,
                                                      QPointer<HubViewModel> viewModel, Product product,
                                                      bool removeUserData)
{
    // With the view model gone there is nothing to await; only the sheet is reset.
    if (viewModel) {
        auto removal = viewModel->uninstall(product, removeUserData);
        co_await std::move(removal);
    }
    // The presenter may have deleted the sheet during the await, so it is checked again before
    // use.
    if (sheet)
        sheet->setWorking(false);
}

// ---- UninstallSheetPresenter ----

UninstallSheetPresenter::UninstallSheetPresenter(HubViewModel *viewModel, QWidget *host)
    : QWidget(host)
    , m_viewModel(viewModel)
{
    // Strong focus lets the overlay receive Escape in keyPressEvent.
    setFocusPolicy(Qt::StrongFocus);
    hide();
    // Watching the host lets eventFilter re-place the overlay when the host resizes.
    host->installEventFilter(this);
    if (m_viewModel)
        connect(m_viewModel, &HubViewModel::pendingUninstallChanged, this, &UninstallSheetPresenter::sync);
    sync();
}

// Makes the shown sheet match the model's pending uninstall: it closes a sheet for another product
// or for none, creates one when needed, then places and shows it.
void UninstallSheetPresenter::sync()
{
    const std::optional<Product> pending = m_viewModel ? m_viewModel->pendingUninstall() : std::nullopt;
    // The sheet is hidden at once but deleted later, since sync can run from inside the sheet's
    // own button handler.
    if (m_sheet && (!pending || pending->id != m_sheet->product().id)) {
        // The sheet may be closing from inside one of its own buttons.
        UninstallConfirmSheet *closing = m_sheet;
        m_sheet = nullptr;
        closing->hide();
        closing->deleteLater();
    }
    if (!pending) {
        hide();
        return;
    }
    if (!m_sheet) {
        m_sheet = new UninstallConfirmSheet(*pending, m_viewModel, this);
        // The sheet's LayoutRequest events let place() recentre it when its content changes
        // height.
        m_sheet->installEventFilter(this);
        m_sheet->show();
    }
    place();
    show();
    // Raised above the host's other children so the dimming covers them.
    raise();
    m_sheet->setFocus();
}

void UninstallSheetPresenter::place()
{
    // Covers the whole parent and centres the sheet; a host 1000 px wide with a 500 px sheet gives
    // x = 250. A host smaller than the sheet gives 0, keeping its top-left corner visible.
    if (!parentWidget())
        return;
    setGeometry(parentWidget()->rect());
    if (!m_sheet)
        return;
    const int width = UninstallConfirmSheet::sheetWidth;
    const int height = m_sheet->heightForWidth(width);
    const int x = std::max(0, (this->width() - width) / 2);
    const int y = std::max(0, (this->height() - height) / 2);
    m_sheet->setGeometry(x, y, width, height);
}

bool UninstallSheetPresenter::eventFilter(QObject *watched, QEvent *event)
{
    if ((watched == parentWidget() && event->type() == QEvent::Resize)
        || (watched == m_sheet && event->type() == QEvent::LayoutRequest)) {
        place();
    }
    // Events are observed, never consumed.
    return QWidget::eventFilter(watched, event);
}

void UninstallSheetPresenter::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    // Translucent black (alpha 140 of 255) dims the host behind the sheet.
    painter.fillRect(rect(), QColor(0, 0, 0, 140));
}

void UninstallSheetPresenter::keyPressEvent(QKeyEvent *event)
{
    // Clearing the pending uninstall emits pendingUninstallChanged, and sync then closes the sheet
    // and hides the overlay.
    if (event->key() == Qt::Key_Escape && m_viewModel) {
        m_viewModel->setPendingUninstall(std::nullopt);
        return;
    }
    QWidget::keyPressEvent(event);
}

void UninstallSheetPresenter::mousePressEvent(QMouseEvent *event)
{
    event->accept(); // nothing beneath the sheet takes the pointer
}
