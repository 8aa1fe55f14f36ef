/*
 * Builds the sign-in screen: a full-size background, the top chrome bar, a centred card and an
 * update-bar slot in the bottom-right corner. The card holds a header with the mark, a stack of
 * the email form and the code form, and optionally a message banner. Each form forwards input to
 * HubViewModel and redraws itself from the view model's change signals in its sync(). LoginView
 * picks the shown form from isLoginCodeSent and the banner text from errorMessage, falling back to
 * signInMessage. Whenever the content, the view or the update slot changes size, placeCard() sizes
 * the card to its hint and positions it with cardTop(). KimbetSignInReveal ties the card to an
 * intro landing.
 */
#include "app/LoginView.h"
#include "update/views/KimbetUpdateViews.h"

#include <algorithm>
#include <functional>

#include <QDesktopServices>
#include <QEvent>
#include <QHBoxLayout>
#include <QHostAddress>
#include <QGraphicsOpacityEffect>
#include <QLabel>
#include <QPainter>
#include <QStackedLayout>
#include <QTimer>
#include <QVBoxLayout>

#include "state/HubViewModel.h"
#include "app/HubChrome.h"
#include "app/KimbetSignInReveal.h"
#include "store/views/HubSceneBackground.h"
#include "ui/KimbetCheckbox.h"
#include "ui/KimbetGoogleMark.h"
#include "ui/KimbetKit.h"
#include "ui/KimbetMotion.h"
#include "ui/KimbetPaint.h"
#include "ui/KimbetScreens.h"
#include "ui/KimbetTheme.h"
#include "ui/KimbetToolTip.h"

namespace {

// The text colour goes through the palette's WindowText role, so it follows the label's own
// palette rather than a style sheet.
QLabel *makeLabel(const QString &text, const QFont &font, const QColor &color, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    label->setFont(font);
    QPalette pal = label->palette();
    pal.setColor(QPalette::WindowText, color);
    label->setPalette(pal);
    return label;
}

// A single shared opener used by every email form to open links; it defaults to the desktop's URL
// handler and can be swapped through setLinkOpenerForTesting.
std::function<void(const QUrl &)> &linkOpener()
{
    static std::function<void(const QUrl &)> opener = [](const QUrl &url) { QDesktopServices::openUrl(url); };
    return opener;
}

// A rule 1 point high that takes the free width.
// Holds the browser door at its natural height and shows as much of it as
// its own height allows, so a door folding away is cut at its foot instead
// of having its items pressed together.
class DoorFold final : public QWidget
{
public:
    // The inner widget has no layout around it; the fold places it by hand and watches it for
    // layout requests.
    explicit DoorFold(QWidget *parent)
        : QWidget(parent)
        , m_inner(new QWidget(this))
    {
        m_inner->installEventFilter(this);
    }
    QWidget *inner() const { return m_inner; }
    // The fold asks for the door's natural size, but its minimum height of 0 lets the column
    // squeeze it away entirely.
    QSize sizeHint() const override { return m_inner->sizeHint(); }
    QSize minimumSizeHint() const override { return {m_inner->minimumSizeHint().width(), 0}; }
    bool hasHeightForWidth() const override { return false; }

protected:
    // The inner widget always keeps its natural height, even when the fold is shorter, so the
    // overflow is clipped at the bottom.
    void resizeEvent(QResizeEvent *) override { m_inner->setGeometry(0, 0, width(), m_inner->sizeHint().height()); }
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        // A new title or hint changes the door's natural height.
        if (watched == m_inner && event->type() == QEvent::LayoutRequest) {
            // Passes the door's new natural height on to the column before resizing the inner
            // widget to it.
            updateGeometry();
            m_inner->setGeometry(0, 0, width(), m_inner->sizeHint().height());
        }
        return QWidget::eventFilter(watched, event);
    }

private:
    QWidget *m_inner;
};

// Calls back when the watched widget changes size: the update bar's slot
// grows when the bar shows, and the card makes room for it.
class LoginSlotResizeWatch final : public QObject
{
public:
    // Parented to the watched widget, so the watcher is deleted along with it.
    LoginSlotResizeWatch(QWidget *watched, std::function<void()> resized)
        : QObject(watched)
        , m_resized(std::move(resized))
    {
        watched->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::Resize)
            m_resized();
        // Never consumes the event, so the widget still handles its own resize.
        return false;
    }

private:
    std::function<void()> m_resized;
};

class Rule final : public QWidget
{
public:
    Rule(const QColor &color, QWidget *parent)
        : QWidget(parent)
        , m_color(color)
    {
        // One pixel high, with whatever width the layout or caller gives it.
        setFixedHeight(1);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    }

protected:
    void paintEvent(QPaintEvent *) override { QPainter(this).fillRect(rect(), m_color); }

private:
    QColor m_color;
};

// The card's mark, hidden while a full-motion intro flies its own into place.
class MarkSlot final : public QWidget
{
public:
    MarkSlot(KimbetIntroLanding *landing, QWidget *parent)
        : QWidget(parent)
        , m_landing(landing)
    {
        // Fixed at 22 x 22, the size the card's layout reserves and the landing measures as the
        // flight target.
        setFixedSize(22, 22);
        // Whether the mark is hidden depends on the landing running, so each start and stop
        // repaints the slot.
        if (landing)
            connect(landing, &KimbetIntroLanding::runningChanged, this, qOverload<>(&QWidget::update));
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        // While hidden, the slot still takes its space, so the flown mark has a place to land.
        if (KimbetSignInReveal::hidesCardMark(m_landing))
            return;
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.fillPath(KimbetMarkShape::path(QRectF(rect())), KimbetTheme::brand());
    }

private:
    QPointer<KimbetIntroLanding> m_landing;
};

// Six 15 x 2 slots, 10 points apart: the empty code field's placeholder.
class CodeSlotIndicator final : public QWidget
{
public:
    explicit CodeSlotIndicator(QWidget *parent)
        : QWidget(parent)
    {
        // It lies over the code field, so clicks must pass through to the field underneath.
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setFixedSize(140, 2);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        // Slots sit at x = 0, 25, 50, 75, 100 and 125; the last ends at 140, the widget's width.
        for (int i = 0; i < 6; ++i)
            p.fillRect(QRectF(i * 25, 0, 15, 2), KimbetTheme::textLow());
    }
};

// The card's ground: bgBase with a 0.5-point hairline inside its edge.
class SignInCard final : public QWidget
{
public:
    explicit SignInCard(QWidget *parent)
        : QWidget(parent)
    {
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.fillRect(rect(), KimbetTheme::bgBase());
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QPen(KimbetTheme::hairline(), 0.5));
        // A 0.5 pen centred on a rectangle inset by 0.25 puts the whole stroke inside the card's
        // edge.
        p.drawRect(QRectF(rect()).adjusted(0.25, 0.25, -0.25, -0.25));
    }
};

} // namespace

// --- KimbetFieldWell -------------------------------------------------------

KimbetFieldWell::KimbetFieldWell(const QFont &font, QWidget *parent)
    : QWidget(parent)
    , m_field(new QLineEdit(this))
    , m_focus(new KimbetTween(0.0, this))
{
    m_field->setFrame(false);
    m_field->setFont(font);
    QPalette pal = m_field->palette();
    // A transparent base lets the well's own inset fill show behind the text.
    pal.setColor(QPalette::Base, Qt::transparent);
    pal.setColor(QPalette::Text, KimbetTheme::textHi());
    pal.setColor(QPalette::PlaceholderText, KimbetTheme::textLow());
    pal.setColor(QPalette::Highlight, KimbetTheme::brand());
    m_field->setPalette(pal);
    m_field->setAttribute(Qt::WA_MacShowFocusRect, false);
    // The well watches the field's focus changes to animate its border.
    m_field->installEventFilter(this);
    auto *box = new QVBoxLayout(this);
    box->setContentsMargins(12, 12, 12, 12);
    box->addWidget(m_field);
    // Focusing the well, e.g. by a focus chain or tab order, puts the focus in the field.
    setFocusProxy(m_field);
    connect(m_focus, &KimbetTween::valueChanged, this, qOverload<>(&QWidget::update));
}

QColor KimbetFieldWell::borderColor() const
{
    // The border blends from the soft stroke to the brand colour as the focus tween goes from 0 to
    // 1.
    return KimbetControl::mix(KimbetTheme::strokeSoft(), KimbetTheme::brand(), m_focus->value());
}

void KimbetFieldWell::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.fillRect(rect(), KimbetTheme::bgInset());
    kimbetpaint::strokeInside(p, QRectF(rect()), borderColor());
}

bool KimbetFieldWell::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_field && (event->type() == QEvent::FocusIn || event->type() == QEvent::FocusOut)) {
        // The tween moves towards 1 on focus-in and towards 0 on focus-out, over the standard
        // state duration.
        m_focused = event->type() == QEvent::FocusIn;
        m_focus->animateTo(m_focused ? 1.0 : 0.0, KimbetKit::Duration::state);
    }
    return QWidget::eventFilter(watched, event);
}

// --- EmailLoginForm --------------------------------------------------------

EmailLoginForm::EmailLoginForm(HubViewModel *viewModel, QWidget *parent)
    : QWidget(parent)
    , m_viewModel(viewModel)
{
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);

    // The door sits in a DoorFold so its visible height can shrink smoothly when it goes away.
    auto *fold = new DoorFold(this);
    m_door = fold;
    auto *door = new QVBoxLayout(fold->inner());
    door->setContentsMargins(0, 0, 0, 0);
    door->setSpacing(12);
    m_google = new KimbetActionButton(QStringLiteral("CONTINUE WITH GOOGLE"), KimbetActionButton::Kind::Neutral, fold->inner());
    m_google->setFullWidth(true);
    m_google->setMark(new KimbetGoogleMarkView(12, m_google), 12);
    door->addWidget(m_google);
    m_doorHint = makeLabel(QString(), KimbetTheme::mono(10), KimbetTheme::textMid(), fold->inner());
    door->addWidget(m_doorHint);
    auto *divider = new QHBoxLayout;
    divider->setSpacing(8);
    divider->setContentsMargins(0, 4, 0, 4);
    divider->addWidget(new Rule(KimbetTheme::hairline(), fold->inner()), 1);
    divider->addWidget(makeLabel(QStringLiteral("OR"), KimbetTheme::mono(10, 0.8), KimbetTheme::textLow(), fold->inner()));
    divider->addWidget(new Rule(KimbetTheme::hairline(), fold->inner()), 1);
    door->addLayout(divider);
    column->addWidget(m_door);
    m_doorOpacity = new QGraphicsOpacityEffect(m_door);
    // The effect is enabled only while the door is partly faded, so a fully shown door paints
    // without it.
    m_doorOpacity->setEnabled(false);
    m_door->setGraphicsEffect(m_doorOpacity);
    // Only an explicit false starts with the door gone; an unknown availability (no value yet)
    // counts as available.
    m_doorPresence = new KimbetTween(m_viewModel && m_viewModel->isGoogleAvailable() == std::optional<bool>(false) ? 0.0 : 1.0, this);
    connect(m_doorPresence, &KimbetTween::valueChanged, this, &EmailLoginForm::applyDoorPresence);

    column->addWidget(makeLabel(QStringLiteral("EMAIL"), KimbetTheme::mono(10, 0.8), KimbetTheme::textMid(), this));
    m_email = new KimbetFieldWell(KimbetTheme::mono(13), this);
    m_email->field()->setPlaceholderText(QStringLiteral("you@example.com"));
    m_email->field()->setObjectName(QStringLiteral("email-field"));
    m_email->field()->setInputMethodHints(Qt::ImhEmailCharactersOnly | Qt::ImhNoAutoUppercase
                                          | Qt::ImhNoPredictiveText);
    column->addWidget(m_email);

    m_send = new KimbetActionButton(QStringLiteral("SEND LOGIN CODE"), KimbetActionButton::Kind::Neutral, this);
    m_send->setFullWidth(true);
    column->addWidget(m_send);
    column->addWidget(makeLabel(QStringLiteral("We'll email you a six-digit code. No password needed."), KimbetTheme::mono(10),
                                KimbetTheme::textMid(), this));

    m_consent = makeLabel(QString(), KimbetConsentBlock::font(), KimbetTheme::textMid(), this);
    m_consent->setTextFormat(Qt::RichText);
    m_consent->setTextInteractionFlags(Qt::LinksAccessibleByMouse | Qt::LinksAccessibleByKeyboard);
    // The hrefs are the keywords "terms" and "privacy", mapped to real addresses in
    // activateLink().
    m_consent->setOpenExternalLinks(false);
    connect(m_consent, &QLabel::linkActivated, this, &EmailLoginForm::activateLink);
    column->addWidget(m_consent);

    m_newsletter = new KimbetCheckbox(QStringLiteral("SEND ME NEW RELEASES AND SUBSCRIBER-ONLY OFFERS"),
                                      KimbetTheme::brand(),
                                      QStringLiteral("SEND ME NEW RELEASES AND SUBSCRIBER-ONLY OFFERS"), this);
    QFont checkFont = KimbetConsentBlock::font();
    checkFont.setLetterSpacing(QFont::AbsoluteSpacing, 0.4);
    m_newsletter->setLabelFont(checkFont);
    column->addWidget(m_newsletter);

    connect(m_google, &QAbstractButton::clicked, this, [this] {
        if (m_viewModel)
            m_viewModel->startGoogleSignIn();
    });
    connect(m_send, &QAbstractButton::clicked, this, &EmailLoginForm::sendLoginCode);
    connect(m_email->field(), &QLineEdit::returnPressed, this, &EmailLoginForm::sendLoginCode);
    connect(m_email->field(), &QLineEdit::textEdited, this, [this](const QString &text) {
        if (m_viewModel)
            m_viewModel->setEmail(text);
    });
    connect(m_newsletter, &KimbetCheckbox::isOnChanged, this, [this](bool on) {
        if (m_viewModel)
            m_viewModel->setWantsNewsletter(on);
    });

    if (m_viewModel) {
        HubViewModel *vm = m_viewModel;
        // Each of these changes needs the same full sync().
        for (auto signal : {&HubViewModel::emailChanged, &HubViewModel::isSendingLoginCodeChanged,
                            &HubViewModel::isGoogleAvailableChanged, &HubViewModel::isGoogleSigningInChanged,
                            &HubViewModel::wantsNewsletterChanged})
            connect(vm, signal, this, &EmailLoginForm::sync);
        connect(vm, &HubViewModel::legalVersionsChanged, this, &EmailLoginForm::syncConsent);
        connect(vm, &HubViewModel::signInFocusRequestIDChanged, this, &EmailLoginForm::focusEmail);
    }
    // Brings the widgets in line with the view model's current state before the form is first
    // shown.
    sync();
    syncConsent();
}

QLineEdit *EmailLoginForm::emailField() const
{
    return m_email->field();
}

bool EmailLoginForm::showsGoogleDoor() const
{
    // Uses isHidden rather than isVisible, so the answer does not depend on whether the window
    // itself is shown.
    return !m_door->isHidden();
}

double EmailLoginForm::googleDoorPresence() const
{
    return m_doorPresence->value();
}

void EmailLoginForm::applyDoorPresence(double presence)
{
    // The column's 12-point gap under the door goes with it only once it is
    // hidden; until then the door's height shrinks to nothing.
    m_door->setVisible(presence > 0.0);
    // The opacity follows presence, e.g. 0.5 draws the door at half strength.
    m_doorOpacity->setOpacity(presence);
    m_doorOpacity->setEnabled(presence < 1.0);
    // With full presence the height cap is lifted; otherwise it is the natural height scaled, e.g.
    // 90 points at 0.5 gives 45.
    if (presence >= 1.0)
        m_door->setMaximumHeight(QWIDGETSIZE_MAX);
    else
        m_door->setMaximumHeight(int(std::round(m_door->sizeHint().height() * presence)));
}

void EmailLoginForm::sync()
{
    if (!m_viewModel)
        return;
    HubViewModel &vm = *m_viewModel;
    // Writes only on a real difference, because setText would move the cursor to the end in the
    // middle of typing.
    if (m_email->field()->text() != vm.email())
        m_email->field()->setText(vm.email());
    // Only an explicit "not available" takes the door away; it fades out
    // while the items below move up, the one animation of the change.
    const double presence = vm.isGoogleAvailable() == std::optional<bool>(false) ? 0.0 : 1.0;
    // Comparing with the target rather than the value keeps repeated syncs from restarting a fade
    // that is already running.
    if (presence != m_doorPresence->target()) {
        // A visible form animates the change; a hidden one jumps straight to the end value.
        if (isVisible())
            m_doorPresence->animateTo(presence, KimbetKit::Duration::transition);
        else
            m_doorPresence->jumpTo(presence);
    }
    // Applies the current value here too, so the door matches the state even when no tween step
    // follows.
    applyDoorPresence(m_doorPresence->value());
    m_google->setTitle(vm.isGoogleSigningIn() ? QStringLiteral("WAITING FOR BROWSER...")
                                              : QStringLiteral("CONTINUE WITH GOOGLE"));
    m_google->setEnabled(!vm.isGoogleSigningIn());
    m_doorHint->setText(vm.isGoogleSigningIn() ? QStringLiteral("Finish in the browser, then come back here.")
                                               : QStringLiteral("Opens your browser. Kimbet only reads your email address."));
    m_send->setTitle(vm.isSendingLoginCode() ? QStringLiteral("SENDING CODE...") : QStringLiteral("SEND LOGIN CODE"));
    m_send->setEnabled(!vm.isSendingLoginCode());
    m_newsletter->setOn(vm.wantsNewsletter());
    // The checkbox is locked while a code is being sent, as is the send button.
    m_newsletter->setBoxEnabled(!vm.isSendingLoginCode());
}

QUrl EmailLoginForm::termsLink() const
{
    // Uses the terms address from the loaded legal versions when present, strictly parsed and
    // accepted by isSafeLegalAddress; otherwise the built-in terms address.
    if (m_viewModel && m_viewModel->legalVersions() && m_viewModel->legalVersions()->terms
        && m_viewModel->legalVersions()->terms->urlString) {
        const QUrl url(*m_viewModel->legalVersions()->terms->urlString, QUrl::StrictMode);
        if (isSafeLegalAddress(url))
            return url;
    }
    return KimbetConsent::termsURL();
}

QUrl EmailLoginForm::privacyLink() const
{
    // Same resolution as termsLink(), for the privacy address.
    if (m_viewModel && m_viewModel->legalVersions() && m_viewModel->legalVersions()->privacy
        && m_viewModel->legalVersions()->privacy->urlString) {
        const QUrl url(*m_viewModel->legalVersions()->privacy->urlString, QUrl::StrictMode);
        if (isSafeLegalAddress(url))
            return url;
    }
    return KimbetConsent::privacyURL();
}

void EmailLoginForm::syncConsent()
{
    const QString brand = KimbetTheme::brand().name();
    const QString link = QStringLiteral("<a href=\"%1\" style=\"color:%2; text-decoration:none\">%3</a>");
    // The hrefs are keywords rather than addresses, so the real addresses are resolved only when a
    // link is clicked.
    m_consent->setText(QStringLiteral("By continuing you agree to the %1 and %2.")
                           .arg(link.arg(QStringLiteral("terms"), brand, QStringLiteral("Terms")),
                                link.arg(QStringLiteral("privacy"), brand, QStringLiteral("Privacy Policy"))));
}

void EmailLoginForm::activateLink(const QString &link)
{
    // An unknown keyword gives an empty QUrl, which is not valid, so nothing is opened.
    const QUrl url = link == QLatin1String("terms") ? termsLink() : link == QLatin1String("privacy") ? privacyLink() : QUrl();
    if (url.isValid())
        linkOpener()(url);
}

void EmailLoginForm::setLinkOpenerForTesting(std::function<void(const QUrl &)> opener)
{
    linkOpener() = std::move(opener);
}

void EmailLoginForm::sendLoginCode()
{
    // Ignores a second press or Return while a send is already in flight.
    if (!m_viewModel || m_viewModel->isSendingLoginCode())
        return;
    m_viewModel->sendLoginCode();
}

void EmailLoginForm::focusEmail()
{
    // Focus requests that arrive while the form is hidden are dropped; showEvent() focuses the
    // field instead.
    if (!isVisible())
        return;
    // An address left in the field (after a sign-out) is selected, so typing
    // replaces it rather than running on from its end.
    m_email->field()->setFocus(Qt::OtherFocusReason);
    m_email->field()->selectAll();
}

void EmailLoginForm::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // Brings in changes made while hidden, which jumped without animating.
    sync();
    // Deferred to the next event loop pass, so the focus is set after the show has finished.
    QTimer::singleShot(0, this, &EmailLoginForm::focusEmail);
    // Google availability is asked for again on every show of the form.
    if (m_viewModel)
        m_viewModel->loadGoogleAvailability();
}

// --- CodeVerificationForm --------------------------------------------------

CodeVerificationForm::CodeVerificationForm(HubViewModel *viewModel, QWidget *parent)
    : QWidget(parent)
    , m_viewModel(viewModel)
{
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);

    auto *header = new QVBoxLayout;
    header->setSpacing(4);
    header->addWidget(makeLabel(QStringLiteral("VERIFICATION CODE"), KimbetTheme::mono(10, 0.8), KimbetTheme::textMid(), this));
    m_email = makeLabel(QString(), KimbetTheme::mono(11), KimbetTheme::textLow(), this);
    // A minimum width of 1 keeps a long address from widening the header; sync() elides it to fit
    // instead.
    m_email->setMinimumWidth(1);
    header->addWidget(m_email);
    column->addLayout(header);

    m_code = new KimbetFieldWell(KimbetTheme::mono(24, 6), this);
    m_code->field()->setInputMethodHints(Qt::ImhDigitsOnly | Qt::ImhNoPredictiveText);
    m_code->field()->setObjectName(QStringLiteral("code-field"));
    // The slot indicator is a child of the code well and is placed by hand in sync().
    m_slots = new CodeSlotIndicator(m_code);
    column->addWidget(m_code);

    m_verify = new KimbetActionButton(QStringLiteral("VERIFY CODE"), KimbetActionButton::Kind::Neutral, this);
    m_verify->setFullWidth(true);
    column->addWidget(m_verify);

    auto *row = new QHBoxLayout;
    row->setSpacing(16);
    m_different = new KimbetMutedTextButton(QStringLiteral("USE DIFFERENT EMAIL"), true, KimbetTheme::textWhite(), this);
    m_resend = new KimbetMutedTextButton(QStringLiteral("RESEND CODE"), true, KimbetTheme::textWhite(), this);
    row->addWidget(m_different);
    row->addWidget(m_resend);
    row->addStretch(1);
    m_resendDim = new QGraphicsOpacityEffect(m_resend);
    KimbetMotion::setFadeOpacity(m_resendDim, 1.0);
    m_resend->setGraphicsEffect(m_resendDim);
    column->addLayout(row);

    // textEdited fires only for user edits; the text goes to the view model first, then is
    // filtered and written back.
    connect(m_code->field(), &QLineEdit::textEdited, this, [this](const QString &text) {
        if (m_viewModel)
            m_viewModel->setLoginCode(text);
        onCodeChanged();
    });
    connect(m_code->field(), &QLineEdit::returnPressed, this, &CodeVerificationForm::verifyLoginCode);
    connect(m_verify, &QAbstractButton::clicked, this, &CodeVerificationForm::verifyLoginCode);
    connect(m_different, &QAbstractButton::clicked, this, &CodeVerificationForm::useDifferentEmail);
    connect(m_resend, &QAbstractButton::clicked, this, [this] {
        if (m_viewModel && !m_viewModel->isSendingLoginCode())
            m_viewModel->sendLoginCode();
    });
    if (m_viewModel) {
        HubViewModel *vm = m_viewModel;
        connect(vm, &HubViewModel::loginCodeChanged, this, &CodeVerificationForm::onCodeChanged);
        for (auto signal : {&HubViewModel::emailChanged, &HubViewModel::isVerifyingLoginCodeChanged,
                            &HubViewModel::isSendingLoginCodeChanged})
            connect(vm, signal, this, &CodeVerificationForm::sync);
    }
    onCodeChanged();
}

// Keeps at most six decimal digits, converting digits from any script to ASCII 0 to 9; e.g. "a1-2
// 34 5678" gives "123456", and the loop stops before the 7.
QString CodeVerificationForm::filterCode(const QString &text)
{
    QString out;
    for (char32_t c : text.toUcs4()) {
        // Checked before each character, so the result never exceeds six digits.
        if (out.size() == 6)
            break;
        if (QChar::category(c) == QChar::Number_DecimalDigit) {
            const int digit = QChar::digitValue(c);
            // The range check keeps anything digitValue cannot read as 0 to 9 out of the code.
            if (digit >= 0 && digit <= 9)
                out.append(QChar(u'0' + digit));
        }
    }
    return out;
}

QLineEdit *CodeVerificationForm::codeField() const
{
    return m_code->field();
}

bool CodeVerificationForm::showsSlotIndicator() const
{
    return !m_slots->isHidden();
}

void CodeVerificationForm::onCodeChanged()
{
    if (!m_viewModel)
        return;
    // The view model's code may come from the field or from elsewhere, so it is always filtered
    // here.
    const QString filtered = filterCode(m_viewModel->loginCode());
    if (filtered != m_viewModel->loginCode())
        m_viewModel->setLoginCode(filtered); // comes back here once, unchanged
    // Writing only on a difference keeps the cursor in place while the user types.
    if (m_code->field()->text() != filtered)
        m_code->field()->setText(filtered);
    sync();
}

void CodeVerificationForm::sync()
{
    if (!m_viewModel)
        return;
    HubViewModel &vm = *m_viewModel;
    const QFontMetricsF m(m_email->font());
    // The address is elided in the middle to the label's width, with a floor of 40 points for a
    // label that is not laid out yet.
    m_email->setText(m.elidedText(vm.email(), Qt::ElideMiddle, std::max(40, m_email->width())));
    m_email->setToolTip(vm.email());
    const bool empty = vm.loginCode().isEmpty();
    m_slots->setVisible(empty);
    // Placed 14 points in and centred on the well's natural height, e.g. a height of 60 gives y =
    // 29.
    if (empty)
        m_slots->move(14, (m_code->sizeHint().height() - 2) / 2);
    m_verify->setTitle(vm.isVerifyingLoginCode() ? QStringLiteral("VERIFYING...") : QStringLiteral("VERIFY CODE"));
    // Verify is offered only for exactly six digits and while no check is running;
    // verifyLoginCode() keeps the same rule.
    m_verify->setEnabled(!vm.isVerifyingLoginCode() && vm.loginCode().size() == 6);
    m_resend->setEnabled(!vm.isSendingLoginCode());
    // The resend link is dimmed to 0.45 while a code is being sent.
    KimbetMotion::setFadeOpacity(m_resendDim, vm.isSendingLoginCode() ? 0.45 : 1.0);
}

void CodeVerificationForm::verifyLoginCode()
{
    if (!m_viewModel || m_viewModel->isVerifyingLoginCode() || m_viewModel->loginCode().size() != 6)
        return;
    m_viewModel->verifyLoginCode();
}

void CodeVerificationForm::useDifferentEmail()
{
    if (!m_viewModel)
        return;
    // Clearing isLoginCodeSent makes LoginView switch back to the email form; the code and both
    // messages are cleared as well.
    m_viewModel->setLoginCode(QString());
    m_viewModel->setIsLoginCodeSent(false);
    m_viewModel->setSignInMessage(std::nullopt);
    m_viewModel->setErrorMessage(std::nullopt);
}

// --- LoginView -------------------------------------------------------------

LoginView::LoginView(HubViewModel *viewModel, bool showsBackdrop, KimbetIntroLanding *landing, QWidget *parent)
    : QWidget(parent)
    , m_viewModel(viewModel)
    , m_showsBackdrop(showsBackdrop)
    , m_landing(landing)
    , m_background(new HubSignInBackground(showsBackdrop, this))
{
    KimbetToolTip::install();
    m_bar = new HubChromeBar(viewModel, false, this);

    m_card = new SignInCard(this);
    m_card->setObjectName(QStringLiteral("signInCard"));
    m_cardColumn = new QVBoxLayout(m_card);
    m_cardColumn->setContentsMargins(40, 40, 40, 40);
    m_cardColumn->setSpacing(24);
    // With a fixed-size constraint the card takes the layout's own size, which placeCard() reads
    // as the card's size hint.
    m_cardColumn->setSizeConstraint(QLayout::SetFixedSize);

    auto *header = new QWidget(m_card);
    header->setFixedWidth(440);
    auto *head = new QVBoxLayout(header);
    head->setContentsMargins(0, 0, 0, 0);
    head->setSpacing(8);
    m_markSlot = new MarkSlot(landing, header);
    head->addWidget(m_markSlot);
    head->addWidget(makeLabel(QStringLiteral("// SIGN IN"), KimbetTheme::mono(10, 0.8), KimbetTheme::brand(), header));
    head->addWidget(makeLabel(QStringLiteral("KIMBET HUB"), KimbetTheme::mono(22, -1.1), KimbetTheme::textWhite(), header));
    head->addWidget(new Rule(KimbetTheme::textMid(), header));
    // Item 3 is the rule just added after the mark slot and the two labels; it is narrowed to a
    // 34-point stroke.
    static_cast<Rule *>(head->itemAt(3)->widget())->setFixedWidth(34);
    head->addSpacing(4);
    auto *blurb = makeLabel(QStringLiteral("Manage your products, licenses, downloads, and updates from one place."),
                            KimbetTheme::mono(12), KimbetTheme::textMid(), header);
    blurb->setWordWrap(true);
    head->addWidget(blurb);
    m_cardColumn->addWidget(header);

    auto *forms = new QWidget(m_card);
    forms->setFixedWidth(440);
    m_forms = new QStackedLayout(forms);
    m_emailForm = new EmailLoginForm(viewModel, forms);
    m_codeForm = new CodeVerificationForm(viewModel, forms);
    m_forms->addWidget(m_emailForm);
    m_forms->addWidget(m_codeForm);
    m_cardColumn->addWidget(forms);

    // The update slot is a direct child of the view, outside the card; its size comes from
    // whatever the update bar puts into it, and it starts empty.
    m_updateSlot = new QWidget(this);
    m_updateSlot->setAttribute(Qt::WA_TransparentForMouseEvents);
    m_updateSlot->resize(0, 0);
    if (m_viewModel)
        KimbetUpdateBar::placeInto(m_updateSlot, m_viewModel->updateChecker());
    // When the update bar shows and its slot grows, the card is placed again to keep clear of it.
    new LoginSlotResizeWatch(m_updateSlot, [this] { placeCard(); });

    if (m_viewModel) {
        connect(m_viewModel, &HubViewModel::isLoginCodeSentChanged, this, &LoginView::syncStep);
        connect(m_viewModel, &HubViewModel::errorMessageChanged, this, &LoginView::syncMessage);
        connect(m_viewModel, &HubViewModel::signInMessageChanged, this, &LoginView::syncMessage);
    }
    syncStep();
    syncMessage();
    // The reveal is parented to the card and watches its mark slot; it needs no further reference
    // from the view.
    m_reveal = new KimbetSignInReveal(m_card, landing, m_markSlot);
}

QString LoginView::messageText() const
{
    // Empty when no banner is shown, even if an old text is still stored.
    return m_message ? m_messageText : QString();
}

void LoginView::syncStep()
{
    // The stack keeps the hidden form's size out of the card.
    const bool code = m_viewModel && m_viewModel->isLoginCodeSent();
    QWidget *shown = code ? static_cast<QWidget *>(m_codeForm) : m_emailForm;
    QWidget *hidden = code ? static_cast<QWidget *>(m_emailForm) : m_codeForm;
    // The hidden form's size policy is set to Ignored, and the container is fixed to the shown
    // form's height, so the taller form never sets the card's height.
    hidden->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Ignored);
    shown->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    m_forms->setCurrentWidget(shown);
    m_forms->parentWidget()->setFixedHeight(shown->sizeHint().height());
    placeCard();
}

void LoginView::syncMessage()
{
    std::optional<QString> text;
    if (m_viewModel)
        text = m_viewModel->errorMessage() ? m_viewModel->errorMessage() : m_viewModel->signInMessage();
    // A banner whose text changed is deleted and rebuilt, not edited in place.
    if (m_message && (!text || m_messageText != *text)) {
        m_cardColumn->removeWidget(m_message);
        delete m_message;
        m_message = nullptr;
    }
    if (text && !m_message) {
        m_messageText = *text;
        m_message = new KimbetOfflineBanner(*text, false, m_card);
        m_message->setFixedWidth(440);
        // Index 1 puts the banner between the header and the forms.
        m_cardColumn->insertWidget(1, m_message);
        m_message->show();
    }
    placeCard();
}

// E.g. view 800, card 500, bar 40, update 0: the centred top 150 clears both bars, so 150. With
// view 560 and update 30 the centred top 30 is under the bar, so the room is 490 and the top is 40
// + max(0, -5) = 40.
int LoginView::cardTop(int viewHeight, int cardHeight, int barHeight, int updateHeight)
{
    // Centred in the window while that leaves the top bar and the update bar
    // clear; otherwise centred in the room between them; and never under the
    // top bar, whose words and window buttons it would cover.
    const int centred = (viewHeight - cardHeight) / 2;
    // Plain centring is used only when the card clears both the top bar and the update bar.
    if (centred >= barHeight && centred + cardHeight <= viewHeight - updateHeight)
        return centred;
    const int room = viewHeight - barHeight - updateHeight;
    // A card taller than the room starts just under the top bar and runs past the update bar
    // rather than going above the top.
    return barHeight + std::max(0, (room - cardHeight) / 2);
}

void LoginView::placeCard()
{
    // Resizes to the layout first, so the hint read next reflects the current content, including a
    // new banner or form.
    m_card->adjustSize();
    const QSize size = m_card->sizeHint();
    const QSize slot = m_updateSlot->size();
    // The card is centred horizontally and placed vertically by cardTop().
    m_card->setGeometry((width() - size.width()) / 2, cardTop(height(), size.height(), HubChromeBar::height, slot.height()),
                        size.width(), size.height());
    // The update slot is kept in the bottom-right corner at whatever size its bar gives it.
    m_updateSlot->move(width() - slot.width(), height() - slot.height());
    update();
}

void LoginView::resizeEvent(QResizeEvent *)
{
    // The background and bar are laid out by hand, as the view has no layout.
    m_background->setGeometry(rect());
    m_bar->setGeometry(0, 0, width(), HubChromeBar::height);
    placeCard();
}

void LoginView::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    placeCard();
    // Legal versions are asked for on each show; the consent links read them when they are
    // clicked.
    if (m_viewModel)
        m_viewModel->loadLegalVersions();
}

void LoginView::paintEvent(QPaintEvent *)
{
    // Under the background view, which covers the whole screen.
    QPainter(this).fillRect(rect(), KimbetTheme::bgBase());
}
