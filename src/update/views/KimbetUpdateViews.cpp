/*
 * Builds the two views of the application's own update: a small bar docked in a corner slot and a
 * full-cover overlay with a centred panel. Both listen to the checker's phase, visibility and
 * update signals and rebuild through sync. sync decides whether to show or hide, sets the status
 * texts and swaps the action area when the phase kind changes. Buttons reach the checker through a
 * QPointer copy, so clicks after the checker is gone do nothing. Coming and going run on
 * KimbetTween values, jumped rather than animated under reduced motion, while KimbetUpdateText
 * supplies the strings both views share.
 */
#include "update/views/KimbetUpdateViews.h"

#include <cmath>

#include <QEvent>
#include <QFontMetricsF>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

#include "core/AppConfiguration.h"
#include "platform/ReducedMotion.h"
#include "ui/KimbetKit.h"
#include "ui/KimbetMotion.h"
#include "ui/KimbetScreens.h"
#include "ui/HubHeldPress.h"
#include "ui/HubPageWell.h"
#include "ui/HubParagraph.h"
#include "ui/KimbetTheme.h"

namespace {

using Kind = HubUpdatePhase::Kind;
using Design = KimbetTheme::FontDesign;

QFont kickerFont() { return KimbetTheme::trackedFace(QStringLiteral("JetBrainsMono-Regular"), 10, Design::Monospaced, 1.2); }
QFont titleFont() { return KimbetTheme::trackedFace(QStringLiteral("JetBrainsMono-Bold"), 22, Design::Monospaced, 1.0); }
QFont barTitleFont() { return KimbetTheme::trackedFace(QStringLiteral("JetBrainsMono-Regular"), 12, Design::Monospaced, 0.8); }
QFont smallFont() { return KimbetTheme::trackedFace(QStringLiteral("JetBrainsMono-Regular"), 10, Design::Monospaced, 0.8); }
QFont notesFont() { return KimbetTheme::face(QStringLiteral("JetBrainsMono-Regular"), 11, Design::Monospaced); }
QFont statusFont() { return KimbetTheme::trackedFace(QStringLiteral("JetBrainsMono-Regular"), 11, Design::Monospaced, 0.8); }

// The offered update's effective version in upper case, or empty when there is no checker or no
// record; both views append it to their titles.
QString newVersion(const HubUpdateChecker *checker)
{
    return checker && checker->update() ? checker->update()->effectiveVersion().toUpper() : QString();
}

// The colour goes through the palette's WindowText role. The parent may be null, as for the notes
// label, which the scroll area adopts later through setWidget.
QLabel *label(const QString &text, const QFont &font, const QColor &color, QWidget *parent)
{
    auto *l = new QLabel(text, parent);
    l->setFont(font);
    QPalette p = l->palette();
    p.setColor(QPalette::WindowText, color);
    l->setPalette(p);
    return l;
}

KimbetMutedTextButton *mutedButton(const QString &title, QWidget *parent)
{
    return new KimbetMutedTextButton(title, false, KimbetTheme::textWhite(), parent);
}

// The trimmed release notes, or nothing when only blanks remain.
QString trimmedNotes(const HubUpdateChecker *checker)
{
    if (!checker || !checker->update() || !checker->update()->releaseNotes)
        return {};
    return checker->update()->releaseNotes->trimmed();
}

// Zero under reduced motion; callers treat a zero here as "jump, do not animate".
double transitionSeconds() { return platform::ReducedMotion::isOn() ? 0.0 : KimbetKit::Duration::transition; }

} // namespace

// Reads the short version string stamped into the build; a missing stamp leaves "YOU HAVE " with
// nothing after it.
QString KimbetUpdateText::youHave()
{
    return QStringLiteral("YOU HAVE ")
        + HubBootStamp::string(QStringLiteral("CFBundleShortVersionString")).value_or(QString()).toUpper();
}

// "STARTING..." before the first report. After that it is the size text, plus " · " and the speed
// when the speed text is non-empty, all upper-cased.
QString KimbetUpdateText::downloadLine(const std::optional<DownloadProgress> &progress)
{
    if (!progress)
        return QStringLiteral("STARTING...");
    QString line = progress->sizeText().toUpper();
    const QString speed = progress->speedText();
    if (!speed.isEmpty())
        line += QStringLiteral(" · ") + speed.toUpper();
    return line;
}

// Absent when there is no report, no known total, or a total below 1 byte. Otherwise it is the
// downloaded share clamped to 0..1; for example, 30 of 120 bytes gives 0.25, and 150 of 120 gives
// 1.
std::optional<double> KimbetUpdateText::fraction(const std::optional<DownloadProgress> &progress)
{
    if (!progress || !progress->totalBytes || *progress->totalBytes < 1)
        return std::nullopt;
    return std::clamp(double(progress->downloadedBytes) / double(*progress->totalBytes), 0.0, 1.0);
}

// ---- one line of text

KimbetOneLineText::KimbetOneLineText(const QFont &font, QWidget *parent)
    : QWidget(parent)
{
    // The fixed vertical policy keeps the line at the font's height, while its width may shrink.
    setFont(font);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

void KimbetOneLineText::setText(const QString &text)
{
    // Equal text skips the relayout and repaint, since sync sets both lines on every checker
    // signal.
    if (m_text == text)
        return;
    m_text = text;
    updateGeometry();
    update();
}

void KimbetOneLineText::setColor(const QColor &color)
{
    // Only a repaint is needed, because the size hint does not depend on the colour.
    m_color = color;
    update();
}

QSize KimbetOneLineText::sizeHint() const
{
    const QFontMetricsF metrics(font());
    // The width is capped at the bar's statusRoom, so a long status never widens the bar past it;
    // paintEvent elides whatever does not fit.
    const double width = std::min<double>(metrics.horizontalAdvance(m_text), KimbetUpdateBar::statusRoom);
    return QSize(int(std::ceil(width)), int(std::ceil(metrics.height())));
}

// A minimum width of 0 lets the row squeeze the line, while its height stays the font's.
QSize KimbetOneLineText::minimumSizeHint() const { return QSize(0, sizeHint().height()); }

void KimbetOneLineText::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setFont(font());
    painter.setPen(m_color);
    // The text is elided at the right to the current width, so a squeezed line ends in an ellipsis
    // instead of running past the widget.
    const QString shown = QFontMetricsF(font()).elidedText(m_text, Qt::ElideRight, width());
    painter.drawText(rect(), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, shown);
}

// ---- bar

KimbetUpdateBar::KimbetUpdateBar(HubUpdateChecker *checker, QWidget *parent)
    : QWidget(parent)
    , m_checker(checker)
    , m_content(new QWidget(this))
    , m_title(new KimbetOneLineText(barTitleFont(), m_content))
    , m_status(new KimbetOneLineText(smallFont(), m_content))
    , m_fade(new QGraphicsOpacityEffect(m_content))
    , m_fadeTween(new KimbetTween(1.0, this))
    , m_presence(new KimbetTween(0.0, this))
{
    // The fade effect sits on m_content, not on the bar. The background drawn in paintEvent
    // therefore follows presence alone, while the texts and buttons follow presence times the fade
    // tween.
    auto *outer = new QHBoxLayout(this);
    outer->setContentsMargins(16, 12, 16, 12);
    outer->addWidget(m_content);
    auto *row = new QHBoxLayout(m_content);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(16);
    auto *texts = new QVBoxLayout;
    texts->setSpacing(3);
    texts->addWidget(m_title);
    texts->addWidget(m_status);
    row->addLayout(texts, 1);
    // rebuildActions swaps each phase's action area in and out of this holder.
    m_actionHolder = new QVBoxLayout;
    m_actionHolder->setContentsMargins(0, 0, 0, 0);
    row->addLayout(m_actionHolder);
    m_title->setColor(KimbetTheme::textWhite());
    KimbetMotion::setFadeOpacity(m_fade, 1.0);
    m_content->setGraphicsEffect(m_fade);
    connect(m_fadeTween, &KimbetTween::valueChanged, this, &KimbetUpdateBar::applyOpacity);
    // Each presence step reapplies the opacity and repaints the background. It also emits
    // contentChanged, so placeInto moves the bar by its new offset.
    connect(m_presence, &KimbetTween::valueChanged, this, [this] {
        applyOpacity();
        update();
        emit contentChanged();
    });
    connect(m_presence, &KimbetTween::finished, this, [this] {
        // The bar hides only when a leave has run down to 0. A sync that interrupts the leave
        // clears m_leaving, so a tween ending at 1 never hides the bar. Mouse input is restored
        // for the next showing.
        if (m_leaving && m_presence->value() <= 0.0) {
            m_leaving = false;
            setAttribute(Qt::WA_TransparentForMouseEvents, false);
            hide();
            emit contentChanged();
        }
    });
    // The bar takes its size hint, and placeInto caps the width to the column.
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    if (m_checker) {
        connect(m_checker, &HubUpdateChecker::phaseChanged, this, &KimbetUpdateBar::sync);
        connect(m_checker, &HubUpdateChecker::visibilityChanged, this, &KimbetUpdateBar::sync);
        connect(m_checker, &HubUpdateChecker::updateChanged, this, &KimbetUpdateBar::sync);
    }
    // The first sync fills the texts and the actions at once; before the window has settled,
    // presence jumps instead of sliding.
    sync();
}

// Creates the bar inside slot and keeps slot docked at the bottom-right corner of slot's parent. A
// hidden bar shrinks the slot to 0×0. A visible bar takes its hint, with the width capped at the
// column width less two outerMargins, and sits lower by offset() while sliding. The slot is the
// bar plus one outerMargin on each side.
KimbetUpdateBar *KimbetUpdateBar::placeInto(QWidget *slot, HubUpdateChecker *checker)
{
    // The slot takes mouse input, so the bar's buttons can be clicked.
    slot->setAttribute(Qt::WA_TransparentForMouseEvents, false);
    auto *bar = new KimbetUpdateBar(checker, slot);
    auto place = [slot, bar] {
        QWidget *column = slot->parentWidget();
        // isVisibleTo(slot) reads the bar's own shown state, so placement works before the window
        // is on screen.
        if (!bar->isVisibleTo(slot)) {
            slot->resize(0, 0);
        } else {
            const QSize hint = bar->sizeHint();
            // Without a column the hint width is used uncapped; a negative room clamps the width
            // to 0.
            const int room = column ? column->width() - 2 * outerMargin : hint.width();
            const QSize size(std::max(0, std::min(hint.width(), room)), hint.height());
            bar->setGeometry(outerMargin, outerMargin + bar->offset(), size.width(), size.height());
            slot->resize(size.width() + 2 * outerMargin, size.height() + 2 * outerMargin);
        }
        if (column)
            slot->move(column->width() - slot->width(), column->height() - slot->height());
        // Raising on every placement keeps the slot above the column's other children.
        slot->raise();
    };
    connect(bar, &KimbetUpdateBar::contentChanged, slot, place);
    // The column's own resizes move the slot too; a child the column takes
    // later (the next section's screen) goes under the slot.
    struct Follow final : QObject
    {
        std::function<void()> place;
        QWidget *slot = nullptr;
        using QObject::QObject;
        bool eventFilter(QObject *, QEvent *event) override
        {
            if (event->type() == QEvent::Resize || event->type() == QEvent::LayoutRequest)
                place();
            else if (event->type() == QEvent::ChildAdded && slot
                     && static_cast<QChildEvent *>(event)->child()->isWidgetType())
                slot->raise();
            return false;
        }
    };
    // The filter is parented to slot, so it dies with the slot. With no parent widget, only the
    // bar's own contentChanged moves the slot.
    if (QWidget *column = slot->parentWidget()) {
        auto *follow = new Follow(slot);
        follow->place = place;
        follow->slot = slot;
        column->installEventFilter(follow);
    }
    place();
    return bar;
}

QString KimbetUpdateBar::titleText() const { return m_title->text(); }
QString KimbetUpdateBar::statusText() const { return m_status->text(); }

// Text of every KimbetControl inside the current action area, in findChildren order; empty while
// no action area exists.
QStringList KimbetUpdateBar::buttonTitles() const
{
    QStringList titles;
    if (!m_actions)
        return titles;
    for (auto *button : m_actions->findChildren<KimbetControl *>())
        titles.append(button->text());
    return titles;
}

double KimbetUpdateBar::presence() const { return m_presence->value(); }

// Example: if the height were 60 and outerMargin 20, a presence of 0.25 gives lround(0.75 × 80) =
// 60 pixels below the resting place, and a presence of 1 gives 0.
int KimbetUpdateBar::offset() const
{
    // Out of sight below the slot's lower edge at 0: the bar's height and
    // the margin under it.
    return int(std::lround((1.0 - presence()) * (height() + outerMargin)));
}

// The texts dim with both the per-phase fade and the bar's presence, so a leaving bar's content
// fades together with its background.
double KimbetUpdateBar::contentOpacity() const { return m_fadeTween->value() * presence(); }

void KimbetUpdateBar::applyOpacity()
{
    KimbetMotion::setFadeOpacity(m_fade, contentOpacity());
}

void KimbetUpdateBar::sync()
{
    // The bar shows only when the checker says the bar is visible and there is a record to name in
    // the title.
    const bool shown = m_checker && m_checker->isBarVisible() && m_checker->update();
    // Coming and going move once the window has settled.
    const bool moves = KimbetMotion::hubSettled(this) && transitionSeconds() > 0.0;
    // Not shown and already headed for 0: a bar that is not mid-leave is hidden at once, while one
    // still leaving is left to the finished handler.
    if (!shown) {
        if (m_presence->target() <= 0.0) {
            if (!m_leaving)
                hide();
            emit contentChanged();
            return;
        }
        // Input is dropped and focus cleared as soon as the leave starts, so the fading bar cannot
        // take a click.
        m_leaving = true;
        setAttribute(Qt::WA_TransparentForMouseEvents);
        clearFocus();
        if (moves)
            m_presence->animateTo(0.0, KimbetKit::Duration::transition);
        else
            m_presence->jumpTo(0.0);
        emit contentChanged();
        return;
    }
    // Read before show(), so only a bar not already headed for 1 starts its way in.
    const bool entering = m_presence->target() < 1.0;
    // A sync during a leave reverses it: input comes back, and because the target was below 1,
    // presence heads back up.
    if (m_leaving) {
        m_leaving = false;
        setAttribute(Qt::WA_TransparentForMouseEvents, false);
    }
    const HubUpdatePhase phase = m_checker->phase();
    m_title->setText(QStringLiteral("UPDATE AVAILABLE ") + newVersion(m_checker));
    switch (phase.kind) {
    case Kind::idle:
        m_status->setText(KimbetUpdateText::youHave());
        m_status->setColor(KimbetTheme::textMid());
        break;
    case Kind::downloading:
        m_status->setText(KimbetUpdateText::downloadLine(phase.progress));
        m_status->setColor(KimbetTheme::textMid());
        break;
    case Kind::failed:
        m_status->setText(QStringLiteral("DOWNLOAD FAILED · ") + phase.message.toUpper());
        m_status->setColor(KimbetTheme::statusError());
        break;
    case Kind::opened:
        m_status->setText(QStringLiteral("INSTALLER OPENED · QUIT HUB TO INSTALL"));
        m_status->setColor(KimbetTheme::brand());
        break;
    case Kind::verifying:
        m_status->setText(QStringLiteral("VERIFYING PACKAGE..."));
        m_status->setColor(KimbetTheme::brand());
        break;
    case Kind::installing:
        m_status->setText(QStringLiteral("INSTALLING..."));
        m_status->setColor(KimbetTheme::brand());
        break;
    case Kind::relaunching:
        m_status->setText(QStringLiteral("RESTARTING HUB..."));
        m_status->setColor(KimbetTheme::brand());
        break;
    }
    // The action area is rebuilt only when the phase kind changes. The first build appears at full
    // fade; later builds restart the fade from 0, or jump straight back to 1 under reduced motion.
    if (m_shownKind != phase.kind) {
        const bool first = !m_shownKind.has_value();
        m_shownKind = phase.kind;
        rebuildActions();
        if (!first) {
            m_fadeTween->jumpTo(0.0);
            KimbetMotion::setFadeOpacity(m_fade, 0.0);
            const double seconds = transitionSeconds();
            if (seconds <= 0.0) {
                m_fadeTween->jumpTo(1.0);
                KimbetMotion::setFadeOpacity(m_fade, 1.0);
            } else {
                m_fadeTween->animateTo(1.0, seconds);
            }
        }
    } else if (phase.kind == Kind::downloading && m_actions) {
        if (auto *cell = m_actions->findChild<KimbetProgressCell *>())
            cell->setFraction(KimbetUpdateText::fraction(phase.progress));
    }
    // adjustSize runs after the texts and actions change, so the hint read by placeInto on
    // contentChanged is current.
    show();
    adjustSize();
    if (entering) {
        if (moves)
            m_presence->animateTo(1.0, KimbetKit::Duration::transition);
        else
            m_presence->jumpTo(1.0);
    }
    // The opacity is applied again because the fade tween may have just been reset.
    applyOpacity();
    emit contentChanged();
}

void KimbetUpdateBar::rebuildActions()
{
    // The old area is hidden and deleted later, and the pointer is cleared at once, so
    // buttonTitles and sync never reach it.
    if (m_actions) {
        m_actions->hide();
        m_actions->deleteLater();
        m_actions = nullptr;
    }
    const HubUpdatePhase phase = m_checker->phase();
    auto *area = new QWidget(m_content);
    auto *row = new QHBoxLayout(area);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(16);
    QPointer<HubUpdateChecker> checker = m_checker;
    // Every filled button calls downloadUpdate, so idle's DOWNLOAD & INSTALL and failed's RETRY
    // take the same path.
    auto addButton = [&](const QString &title, KimbetActionButton::Kind kind) {
        auto *button = new KimbetActionButton(title, kind, area);
        connect(button, &QAbstractButton::clicked, this, [checker] {
            if (checker)
                checker->downloadUpdate();
        });
        row->addWidget(button, 0, Qt::AlignVCenter);
    };
    // Every muted button calls dismissForSession, whether its title is LATER or DISMISS.
    auto addMuted = [&](const QString &title, const QString &tooltip) {
        auto *button = mutedButton(title, area);
        if (!tooltip.isEmpty())
            button->setToolTip(tooltip);
        connect(button, &QAbstractButton::clicked, this, [checker] {
            if (checker)
                checker->dismissForSession();
        });
        row->addWidget(button, 0, Qt::AlignVCenter);
    };
    switch (phase.kind) {
    case Kind::idle:
        // The bar installs what it downloads and restarts the Hub: its word says so.
        addButton(QStringLiteral("DOWNLOAD & INSTALL"), KimbetActionButton::Kind::Primary);
        addMuted(QStringLiteral("LATER"), QStringLiteral("Later: the bar returns on the next launch"));
        break;
    // While downloading, the row holds only a 150-pixel progress cell; sync then updates its
    // fraction in place.
    case Kind::downloading: {
        auto *cell = new KimbetProgressCell(KimbetUpdateText::fraction(phase.progress), area);
        cell->setFixedWidth(150);
        row->addWidget(cell);
        break;
    }
    case Kind::failed:
        addButton(QStringLiteral("RETRY"), KimbetActionButton::Kind::Neutral);
        addMuted(QStringLiteral("LATER"), QString());
        break;
    case Kind::opened:
        addMuted(QStringLiteral("DISMISS"), QString());
        break;
    // Busy phases offer no actions.
    case Kind::verifying:
    case Kind::installing:
    case Kind::relaunching:
        break;
    }
    m_actions = area;
    m_actionHolder->addWidget(area, 0, Qt::AlignVCenter);
    // The area is hidden when nothing was added to it, as in the three busy phases.
    area->setVisible(row->count() > 0);
}

void KimbetUpdateBar::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    // The panel and its 1-pixel outline are drawn at presence opacity; the half-pixel inset keeps
    // the stroke inside the widget.
    painter.setOpacity(presence());
    painter.fillRect(rect(), KimbetTheme::bgPanel());
    painter.setPen(QPen(KimbetTheme::strokeSoft(), 1));
    painter.drawRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5));
}

// ---- overlay

KimbetUpdateOverlay::KimbetUpdateOverlay(HubUpdateChecker *checker, QWidget *parent)
    : QWidget(parent)
    , m_checker(checker)
    , m_effect(new QGraphicsOpacityEffect(this))
    , m_opacity(new KimbetTween(0.0, this))
{
    // The overlay starts hidden and fully transparent; sync raises the tween to 1.
    m_effect->setOpacity(0.0);
    setGraphicsEffect(m_effect);
    connect(m_opacity, &KimbetTween::valueChanged, this, [this](double value) {
        m_effect->setOpacity(value);
        // At full opacity the effect would only cost an offscreen pass.
        m_effect->setEnabled(value < 1.0);
    });
    connect(m_opacity, &KimbetTween::finished, this, [this] {
        // The overlay hides only after a leave that reached 0, and gives mouse input back for the
        // next showing.
        if (m_leaving && m_opacity->value() <= 0.0) {
            m_leaving = false;
            setAttribute(Qt::WA_TransparentForMouseEvents, false);
            hide();
        }
    });
    hide();
    if (m_checker) {
        connect(m_checker, &HubUpdateChecker::phaseChanged, this, &KimbetUpdateOverlay::sync);
        connect(m_checker, &HubUpdateChecker::visibilityChanged, this, &KimbetUpdateOverlay::sync);
        connect(m_checker, &HubUpdateChecker::updateChanged, this, &KimbetUpdateOverlay::sync);
    }
    sync();
}

// Creates the overlay over the whole layer and keeps it fitted. The layer is transparent for mouse
// events whenever takesInput() is false, and the fit is redone on every layer resize and every
// shownChanged.
KimbetUpdateOverlay *KimbetUpdateOverlay::placeInto(QWidget *layer, HubUpdateChecker *checker)
{
    auto *overlay = new KimbetUpdateOverlay(checker, layer);
    auto fit = [layer, overlay] {
        overlay->setGeometry(layer->rect());
        layer->setAttribute(Qt::WA_TransparentForMouseEvents, !overlay->takesInput());
    };
    struct Follow final : QObject
    {
        std::function<void()> fit;
        using QObject::QObject;
        bool eventFilter(QObject *, QEvent *event) override
        {
            if (event->type() == QEvent::Resize)
                fit();
            return false;
        }
    };
    // The filter is parented to the overlay, so it is destroyed with the overlay.
    auto *follow = new Follow(overlay);
    follow->fit = fit;
    layer->installEventFilter(follow);
    connect(overlay, &KimbetUpdateOverlay::shownChanged, layer, fit);
    fit();
    return overlay;
}

QString KimbetUpdateOverlay::kickerText() const { return m_kicker ? m_kicker->text() : QString(); }
// Answers the trimmed plain notes, not the rich text set on the label, and empty when the panel
// was built without a notes block.
QString KimbetUpdateOverlay::notesText() const { return m_notes ? m_notesText : QString(); }

QStringList KimbetUpdateOverlay::buttonTitles() const
{
    QStringList titles;
    if (m_panel)
        for (auto *button : m_panel->findChildren<KimbetControl *>())
            titles.append(button->text());
    return titles;
}

void KimbetUpdateOverlay::sync()
{
    // The overlay shows only when the checker says the overlay is visible and there is a record to
    // describe.
    const bool shown = m_checker && m_checker->isOverlayVisible() && m_checker->update();
    const bool fades = transitionSeconds() > 0.0;
    if (!shown) {
        // Nothing is left to do when the overlay takes no input here.
        if (!takesInput())
            return;
        // It lets go of input at once and fades out over what lies below.
        m_leaving = true;
        setAttribute(Qt::WA_TransparentForMouseEvents);
        if (fades)
            m_opacity->animateTo(0.0, KimbetKit::Duration::transition);
        else
            m_opacity->jumpTo(0.0);
        emit shownChanged(false);
        return;
    }
    rebuild();
    // Read after the rebuild and before a leave is cancelled. The fade-in and shownChanged(true)
    // happen only when takesInput() was false at that point.
    const bool was = takesInput();
    if (m_leaving) {
        m_leaving = false;
        setAttribute(Qt::WA_TransparentForMouseEvents, false);
    }
    show();
    // Raising on each showing keeps the overlay above the layer's other children.
    raise();
    if (!was) {
        if (fades)
            m_opacity->animateTo(1.0, KimbetKit::Duration::transition);
        else
            m_opacity->jumpTo(1.0);
        emit shownChanged(true);
    }
}

double KimbetUpdateOverlay::opacity() const { return m_opacity->value(); }

void KimbetUpdateOverlay::rebuild()
{
    const HubUpdatePhase phase = m_checker->phase();
    const bool mandatory = m_checker->isMandatory();
    const QString notes = trimmedNotes(m_checker);
    // The mandatory flag, the version and the notes form the key. A new key rebuilds the whole
    // panel, while a change of phase alone swaps only the action area.
    const QString key = (mandatory ? QStringLiteral("required|") : QStringLiteral("available|")) + newVersion(m_checker)
                        + u'|' + notes;
    if (m_panel && key == m_panelKey) {
        // The same panel: only the action area follows the phase, and a
        // download's progress is set in place, so the notes keep their place.
        if (int(phase.kind) == m_actionKind && phase.kind == Kind::downloading && m_progress && m_progressLine) {
            m_progress->setFraction(KimbetUpdateText::fraction(phase.progress));
            m_progressLine->setText(KimbetUpdateText::downloadLine(phase.progress));
            return;
        }
        // The same non-download kind needs no change.
        if (int(phase.kind) == m_actionKind && phase.kind != Kind::downloading)
            return;
        // While a press is held, the swap waits for its release and then runs sync again, so the
        // area that may hold the pressed button is not replaced under it.
        if (HubHeldPress::isHeld()) {
            HubHeldPress::whenReleased(this, [this] { sync(); });
            return;
        }
        // The panel's layout is the column built further down, with the action area as its last
        // item.
        rebuildActions(static_cast<QVBoxLayout *>(m_panel->layout()));
        m_panel->adjustSize();
        placePanel();
        return;
    }
    m_panelKey = key;
    // The old panel is hidden and deleted later. The kicker and notes pointers are cleared so the
    // accessors never read the dying panel.
    if (m_panel) {
        m_panel->hide();
        m_panel->deleteLater();
    }
    m_kicker = nullptr;
    m_notes = nullptr;

    m_panel = new QWidget(this);
    m_panel->setObjectName(QStringLiteral("updatePanel"));
    m_panel->setAttribute(Qt::WA_StyledBackground, true);
    m_panel->setStyleSheet(QStringLiteral("#updatePanel { background: %1; border: 1px solid %2; }")
                               .arg(KimbetTheme::bgPanel().name(), KimbetTheme::strokeSoft().name()));
    // The width is fixed at panelWidth; placePanel centres the panel using that width and the
    // panel's hinted height.
    m_panel->setFixedWidth(panelWidth);
    auto *column = new QVBoxLayout(m_panel);
    column->setContentsMargins(32, 32, 32, 32);
    column->setSpacing(24);

    auto *header = new QVBoxLayout;
    header->setSpacing(8);
    m_kicker = label(mandatory ? QStringLiteral("// UPDATE REQUIRED") : QStringLiteral("// UPDATE AVAILABLE"),
                     kickerFont(), mandatory ? KimbetTheme::statusError() : KimbetTheme::brand(), m_panel);
    header->addWidget(m_kicker);
    header->addWidget(label(QStringLiteral("KIMBET HUB ") + newVersion(m_checker), titleFont(),
                            KimbetTheme::textWhite(), m_panel));
    header->addWidget(label(KimbetUpdateText::youHave(), smallFont(), KimbetTheme::textMid(), m_panel));
    column->addLayout(header);

    if (!notes.isEmpty()) {
        auto *block = new QVBoxLayout;
        block->setSpacing(8);
        auto *hairline = new QWidget(m_panel);
        hairline->setFixedHeight(1);
        hairline->setAutoFillBackground(true);
        QPalette hp = hairline->palette();
        hp.setColor(QPalette::Window, KimbetTheme::strokeSoft());
        hairline->setPalette(hp);
        block->addWidget(hairline);
        // Selectable text with 4 points between its lines: rich text, as a
        // plain label ignores a style sheet's line height.
        m_notesText = notes;
        // The label is created without a parent; the scroll area takes it through setWidget below.
        m_notes = label(QString(), notesFont(), KimbetTheme::textMid(), nullptr);
        m_notes->setObjectName(QStringLiteral("updateNotesText"));
        m_notes->setTextFormat(Qt::RichText);
        m_notes->setText(HubParagraph::spacedRichText(notes, 4));
        m_notes->setWordWrap(true);
        m_notes->setTextInteractionFlags(Qt::TextSelectableByMouse);
        m_notes->setAlignment(Qt::AlignLeft | Qt::AlignTop);
        m_notes->setStyleSheet(QStringLiteral("QLabel { background: transparent; }"));
        auto *scroll = new QScrollArea(m_panel);
        scroll->setObjectName(QStringLiteral("updateNotes"));
        scroll->setFrameShape(QFrame::NoFrame);
        scroll->setWidgetResizable(true);
        scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
        scroll->setStyleSheet(QStringLiteral("QScrollArea, QScrollArea > QWidget > QWidget { background: transparent; }"));
        HubPageWell::styleScrollBar(scroll->verticalScrollBar());
        scroll->setWidget(m_notes);
        // The inner width is panelWidth less the column's 32-point margins on both sides. The
        // notes are measured at that width less the scrollbar's width. The height is at least 1
        // and at most notesMaxHeight, so longer notes scroll.
        const int inner = panelWidth - 64;
        const int wanted = m_notes->heightForWidth(inner - scroll->verticalScrollBar()->sizeHint().width());
        scroll->setFixedHeight(std::min(notesMaxHeight, std::max(wanted, 1)));
        block->addWidget(scroll);
        column->addLayout(block);
    }

    // The old action area belonged to the deleted panel, so it must not be removed from the new
    // column.
    m_actionArea = nullptr;
    rebuildActions(column);
    m_panel->adjustSize();
    m_panel->show();
    placePanel();
}

void KimbetUpdateOverlay::rebuildActions(QVBoxLayout *column)
{
    const HubUpdatePhase phase = m_checker->phase();
    const bool mandatory = m_checker->isMandatory();
    // The kind is recorded for rebuild's same-phase checks, and the progress pointers are cleared
    // because the widgets they point to go with the old area.
    m_actionKind = int(phase.kind);
    m_progress = nullptr;
    m_progressLine = nullptr;
    // The old area leaves the column and is unparented as well as deleted later, so findChildren
    // on the panel, used by buttonTitles, no longer finds its buttons.
    if (m_actionArea) {
        column->removeWidget(m_actionArea);
        m_actionArea->hide();
        m_actionArea->deleteLater();
        m_actionArea->setParent(nullptr);
    }
    // The area stands in the panel's column as the column's last item, with
    // no margins of its own, so the panel looks as if its parts were there.
    m_actionArea = new QWidget(m_panel);
    auto *inner = new QVBoxLayout(m_actionArea);
    inner->setContentsMargins(0, 0, 0, 0);
    inner->setSpacing(0);
    column->addWidget(m_actionArea);
    QWidget *area = m_actionArea;

    QPointer<HubUpdateChecker> checker = m_checker;
    auto statusText = [&](const QString &text) {
        inner->addWidget(label(text, statusFont(), KimbetTheme::brand(), area));
    };
    switch (phase.kind) {
    case Kind::idle:
    // Idle and failed share the same UPDATE button, and the overlay shows no failure message here.
    // A mandatory update replaces REMIND ME LATER with a notice, leaving no way to put the update
    // off.
    case Kind::failed: {
        inner->setSpacing(12);
        auto *update = new KimbetActionButton(QStringLiteral("UPDATE"), KimbetActionButton::Kind::Primary, area);
        update->setFullWidth(true);
        connect(update, &QAbstractButton::clicked, this, [checker] {
            if (checker)
                checker->updateNow();
        });
        inner->addWidget(update);
        if (mandatory) {
            inner->addWidget(label(QStringLiteral("THIS VERSION IS NO LONGER SUPPORTED"), smallFont(),
                                   KimbetTheme::textLow(), area),
                             0, Qt::AlignHCenter);
        } else {
            auto *later = mutedButton(QStringLiteral("REMIND ME LATER"), area);
            later->setToolTip(QStringLiteral("Remind me later: the Hub asks again in 24 hours"));
            connect(later, &QAbstractButton::clicked, this, [checker] {
                if (checker)
                    checker->remindMeLater();
            });
            inner->addWidget(later, 0, Qt::AlignHCenter);
        }
        break;
    }
    // The progress cell and its line are kept in members so that rebuild can update them in place.
    case Kind::downloading: {
        inner->setSpacing(8);
        m_progress = new KimbetProgressCell(KimbetUpdateText::fraction(phase.progress), area);
        inner->addWidget(m_progress);
        m_progressLine = label(KimbetUpdateText::downloadLine(phase.progress), smallFont(), KimbetTheme::textMid(), area);
        inner->addWidget(m_progressLine);
        break;
    }
    // The remaining phases show only a status word in the brand colour.
    case Kind::opened:
        statusText(QStringLiteral("INSTALLER OPENED"));
        break;
    case Kind::verifying:
        statusText(QStringLiteral("VERIFYING PACKAGE..."));
        break;
    case Kind::installing:
        statusText(QStringLiteral("INSTALLING..."));
        break;
    case Kind::relaunching:
        statusText(QStringLiteral("RESTARTING HUB..."));
        break;
    }
    m_actionArea->show();
}

// Centres the panel with integer halves. For example, a 1000×800 overlay with a 480-wide, 400-tall
// panel puts its corner at (260, 200); a panel taller than the overlay gets a negative top.
void KimbetUpdateOverlay::placePanel()
{
    if (!m_panel)
        return;
    const QSize size(panelWidth, m_panel->sizeHint().height());
    m_panel->setGeometry((width() - size.width()) / 2, (height() - size.height()) / 2, size.width(), size.height());
}

// Any resize of the overlay centres the panel again.
void KimbetUpdateOverlay::resizeEvent(QResizeEvent *) { placePanel(); }

void KimbetUpdateOverlay::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    // The opaque base fill hides the screen below; the opacity effect is what fades it in and out.
    painter.fillRect(rect(), KimbetTheme::bgBase());
}
