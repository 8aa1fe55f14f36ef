#pragma once

#include <optional>

#include <QColor>
#include <QList>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QWidget>

#include "ui/HubBannerText.h"
#include "ui/KimbetControl.h"

// The action button of the sign-in screens, sheets and update overlay, in
// four kinds. Plain style: no dimming while pressed. Disable it with
// setEnabled(false).
class KimbetActionButton final : public KimbetControl
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(KimbetActionButton)

public:
    enum class Kind { Primary, Neutral, Buy, Danger };

    KimbetActionButton(const QString &title, Kind kind, QWidget *parent = nullptr);

    void setTitle(const QString &title);
    QString title() const { return text(); }
    Kind kind() const { return m_kind; }
    void setKind(Kind kind);
    bool isFullWidth() const { return m_fullWidth; }
    void setFullWidth(bool fullWidth);
    // A picture shown before the title, `gap` points apart; the button takes
    // ownership. nullptr removes it.
    void setMark(QWidget *mark, double gap);
    QWidget *mark() const { return m_mark; }

    QColor textColor() const;
    QColor fillColor() const;   // transparent when none
    QColor borderColor() const; // transparent when none
    // Where the mark and the title are drawn, for layout checks.
    QRectF titleRect() const;

    static QFont titleFont();

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    double contentWidth() const;
    void placeMark();

    Kind m_kind;
    bool m_fullWidth = false;
    QPointer<QWidget> m_mark;
    double m_markGap = 0.0;
};

// A text button without a line limit (a long title wraps), in the plain
// style: the link-coloured one and the quiet one.
class KimbetTextButton : public KimbetControl
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(KimbetTextButton)

public:
    KimbetTextButton(const QString &title, const QColor &rest, const QColor &hover, bool underline,
                     QWidget *parent = nullptr);

    QColor textColor() const;
    bool isUnderlined() const { return m_underline; }
    static QFont titleFont();

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QColor m_rest;
    QColor m_hover;
    bool m_underline;
};

class KimbetLinkText final : public KimbetTextButton
{
    Q_OBJECT
public:
    explicit KimbetLinkText(const QString &title, QWidget *parent = nullptr);
};

class KimbetMutedTextButton final : public KimbetTextButton
{
    Q_OBJECT
public:
    KimbetMutedTextButton(const QString &title, bool underline, const QColor &hoverColor, QWidget *parent = nullptr);
};

// A warning line ("// MESSAGE", at most two lines) with an optional
// "RETRY →" link. No background, border or margins of its own.
class KimbetOfflineBanner final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(KimbetOfflineBanner)

public:
    // With `retry` false no link is shown; otherwise a click on the link
    // emits retryRequested().
    KimbetOfflineBanner(const QString &message, bool retry, QWidget *parent = nullptr);

    QString shownText() const { return m_message.text(); }
    KimbetLinkText *retryLink() const { return m_retry; }
    static QFont messageFont();
    // The message as drawn: at most two lines, the last cut with an ellipsis.
    QStringList lines(double width) const { return m_message.lines(width); }
    // Only for tests: how many times the message was laid out.
    int layoutCountForTesting() const { return m_message.layoutCount(); }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

signals:
    void retryRequested();

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    double messageRoom(double width) const;

    HubBannerText m_message;
    KimbetLinkText *m_retry = nullptr;
};

// A thin progress bar with its percentage.
class KimbetProgressCell final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(KimbetProgressCell)

public:
    explicit KimbetProgressCell(std::optional<double> fraction, QWidget *parent = nullptr);

    std::optional<double> fraction() const { return m_fraction; }
    void setFraction(std::optional<double> fraction);

    static QString percentText(std::optional<double> fraction);
    // The bar's rectangle and the width of its fill at the current size.
    QRectF barRect() const;
    double fillWidth() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    std::optional<double> m_fraction;
};
