#pragma once

#include <QColor>
#include <QString>

#include "ui/KimbetControl.h"

// The filled rectangular button of the pages, in the press style.
// Disable it with setEnabled(false): a disabled button ignores the pointer.
class HubPrimaryButton final : public KimbetControl
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(HubPrimaryButton)

public:
    explicit HubPrimaryButton(const QString &title, QWidget *parent = nullptr);

    void setTitle(const QString &title);
    QString title() const { return text(); }

    QColor textColor() const;
    QColor backgroundColor() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent *event) override;
};

// The outlined rectangular button of the pages, in three tones.
class HubOutlineButton final : public KimbetControl
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(HubOutlineButton)

public:
    enum class Tone { Neutral, Danger, Brand };

    HubOutlineButton(const QString &title, Tone tone, QWidget *parent = nullptr);

    void setTitle(const QString &title);
    QString title() const { return text(); }
    Tone tone() const { return m_tone; }
    void setTone(Tone tone);

    QColor textColor() const;
    QColor borderColor() const;
    QColor backgroundColor() const; // transparent when none

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    Tone m_tone;
};
