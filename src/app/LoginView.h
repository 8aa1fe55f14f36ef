#pragma once

#include <functional>

#include <QLineEdit>
#include <QPointer>
#include <QUrl>
#include <QWidget>

#include "core/LegalAddress.h"

class HubChromeBar;
class HubSignInBackground;
class HubViewModel;
class KimbetActionButton;
class KimbetCheckbox;
class KimbetIntroLanding;
class KimbetMutedTextButton;
class KimbetOfflineBanner;
class KimbetSignInReveal;
class KimbetTween;
class QGraphicsOpacityEffect;
class QLabel;
class QStackedLayout;
class QVBoxLayout;

// The well every sign-in text field sits in: 12 points of padding on bgInset,
// a 1-point border in brand while the field has focus, strokeSoft otherwise.
class KimbetFieldWell final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(KimbetFieldWell)

public:
    KimbetFieldWell(const QFont &font, QWidget *parent = nullptr);
    QLineEdit *field() const { return m_field; }
    bool isFocused() const { return m_focused; }
    QColor borderColor() const;

protected:
    void paintEvent(QPaintEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QLineEdit *m_field;
    bool m_focused = false;
    KimbetTween *m_focus;
};

// The first step of signing in: the browser door and the e-mail field.
class EmailLoginForm final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(EmailLoginForm)

public:
    explicit EmailLoginForm(HubViewModel *viewModel, QWidget *parent = nullptr);

    QLineEdit *emailField() const;
    KimbetActionButton *googleButton() const { return m_google; }
    KimbetActionButton *sendButton() const { return m_send; }
    KimbetCheckbox *newsletter() const { return m_newsletter; }
    QLabel *consentLabel() const { return m_consent; }
    bool showsGoogleDoor() const;
    // How far the door is in: 1 shown, 0 gone. It is the door's opacity and
    // the share of its height it takes, so the items below move up as it
    // fades (0.22 s, at once under reduced motion).
    double googleDoorPresence() const;
    QWidget *googleDoor() const { return m_door; }
    // The addresses the consent line links to.
    QUrl termsLink() const;
    QUrl privacyLink() const;
    // Activates a link of the consent line (as a click on it does).
    void activateLink(const QString &link);

    // How links are opened; the desktop by default.
    static void setLinkOpenerForTesting(std::function<void(const QUrl &)> opener);

protected:
    void showEvent(QShowEvent *event) override;

private:
    void sendLoginCode();
    void sync();
    void syncConsent();
    void focusEmail();
    void applyDoorPresence(double presence);

    QPointer<HubViewModel> m_viewModel;
    QWidget *m_door;
    QGraphicsOpacityEffect *m_doorOpacity;
    KimbetTween *m_doorPresence;
    KimbetActionButton *m_google;
    QLabel *m_doorHint;
    KimbetFieldWell *m_email;
    KimbetActionButton *m_send;
    QLabel *m_consent;
    KimbetCheckbox *m_newsletter;
};

// The second step: the six-digit code.
class CodeVerificationForm final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(CodeVerificationForm)

public:
    explicit CodeVerificationForm(HubViewModel *viewModel, QWidget *parent = nullptr);

    // What stays of a typed or pasted code: decimal digits of any script, as
    // ASCII digits, at most six. Other numeric characters (fractions,
    // superscripts) are dropped, so the code sent is the code typed.
    static QString filterCode(const QString &text);

    QLineEdit *codeField() const;
    KimbetActionButton *verifyButton() const { return m_verify; }
    KimbetMutedTextButton *differentEmailButton() const { return m_different; }
    KimbetMutedTextButton *resendButton() const { return m_resend; }
    bool showsSlotIndicator() const;

private:
    void verifyLoginCode();
    void useDifferentEmail();
    void onCodeChanged();
    void sync();

    QPointer<HubViewModel> m_viewModel;
    QLabel *m_email;
    KimbetFieldWell *m_code;
    QWidget *m_slots;
    KimbetActionButton *m_verify;
    KimbetMutedTextButton *m_different;
    KimbetMutedTextButton *m_resend;
    QGraphicsOpacityEffect *m_resendDim;
};

// The whole window while nobody is signed in: the signed-out top bar and the
// centred sign-in card.
class LoginView final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(LoginView)

public:
    static constexpr int cardWidth = 520;

    // `landing`: the launch intro's landing while the intro plays, else none.
    LoginView(HubViewModel *viewModel, bool showsBackdrop, KimbetIntroLanding *landing, QWidget *parent = nullptr);

    QWidget *card() const { return m_card; }
    QWidget *markSlot() const { return m_markSlot; }
    EmailLoginForm *emailForm() const { return m_emailForm; }
    CodeVerificationForm *codeForm() const { return m_codeForm; }
    // The message line's text, empty when none shows.
    QString messageText() const;
    HubChromeBar *chromeBar() const { return m_bar; }
    HubSignInBackground *background() const { return m_background; }
    // Where the self-update bar goes (bottom-right corner).
    QWidget *updateBarSlot() const { return m_updateSlot; }
    // The card's top edge in a view of the given height, below a top bar and
    // above an update bar of the given heights (0 when none shows).
    static int cardTop(int viewHeight, int cardHeight, int barHeight, int updateHeight);

protected:
    void resizeEvent(QResizeEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    void syncStep();
    void syncMessage();
    void placeCard();

    QPointer<HubViewModel> m_viewModel;
    bool m_showsBackdrop;
    QPointer<KimbetIntroLanding> m_landing;
    HubSignInBackground *m_background;
    HubChromeBar *m_bar;
    QWidget *m_card;
    QWidget *m_markSlot;
    QVBoxLayout *m_cardColumn;
    KimbetOfflineBanner *m_message = nullptr;
    QString m_messageText;
    QStackedLayout *m_forms;
    EmailLoginForm *m_emailForm;
    CodeVerificationForm *m_codeForm;
    QWidget *m_updateSlot;
    KimbetSignInReveal *m_reveal = nullptr;
};
