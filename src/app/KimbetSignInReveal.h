#pragma once

#include <QObject>
#include <QPointer>

#include "ui/KimbetIntro.h"

class KimbetIntroFrameTimer;
class QGraphicsEffect;
class QWidget;

// The sign-in card's half of a landing. While the landing runs towards the
// sign-in card, the card is shown at the timeline's card opacity and moved
// down by its rise, in step with the intro's clock, and the card's mark slot
// is reported to the landing as the target of the mark's flight. Without a
// landing, or once it has finished, the card is left as it is.
//
// The card paints its own mark only when hidesCardMark() is false, so the
// flown mark and the card's own never show together.
class KimbetSignInReveal final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(KimbetSignInReveal)

public:
    // Lives as long as `card`. `markSlot` (inside the card) is measured in
    // the landing's space; none leaves the slot unreported.
    KimbetSignInReveal(QWidget *card, KimbetIntroLanding *landing, QWidget *markSlot = nullptr);

    // Whether the card keeps its own mark hidden: a full-motion intro that is
    // landing on the sign-in card.
    static bool hidesCardMark(const KimbetIntroLanding *landing);

    // Whether the reveal changes the card now, and how.
    bool isActive() const;
    double opacity() const;
    double rise() const;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    class Effect;

    void sync();
    void reportSlot();
    std::optional<KimbetIntroFrame> cardFrame() const;

    QPointer<QWidget> m_card;
    QPointer<KimbetIntroLanding> m_landing;
    QPointer<QWidget> m_markSlot;
    QPointer<QGraphicsEffect> m_effect;
    KimbetIntroFrameTimer *m_timer;
};
