#pragma once

#include <optional>

#include <QColor>
#include <QString>
#include <QWidget>

#include "ui/KimbetControl.h"

// "// TITLE" in brand, with an optional trailing text at the row's right edge.
class HubSectionTag final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(HubSectionTag)

public:
    explicit HubSectionTag(const QString &title, const std::optional<QString> &trailing = std::nullopt,
                           bool compact = false, QWidget *parent = nullptr);

    QString tagText() const { return QStringLiteral("// ") + m_title; }
    QFont tagFont() const;
    static QFont trailingFont();
    std::optional<QString> trailing() const { return m_trailing; }
    bool isCompact() const { return m_compact; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QString m_title;
    std::optional<QString> m_trailing;
    bool m_compact;
};

// A one-line word in a fixed face, size, tracking and colour. Column titles
// and status words are this; a status word may be cut to the room it gets.
class HubWord : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(HubWord)

public:
    HubWord(const QString &text, const QFont &font, const QColor &color, bool mayBeCut, QWidget *parent = nullptr);

    QString text() const { return m_text; }
    void setText(const QString &text);
    QFont wordFont() const { return m_font; }
    QColor color() const { return m_color; }
    void setColor(const QColor &color);
    // Whether the word may end in an ellipsis when its room is short.
    bool mayBeCut() const { return m_mayBeCut; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QString m_text;
    QFont m_font;
    QColor m_color;
    bool m_mayBeCut;
};

class HubColumnTitle final : public HubWord
{
    Q_OBJECT
public:
    explicit HubColumnTitle(const QString &title, QWidget *parent = nullptr);
};

class HubStatusWord final : public HubWord
{
    Q_OBJECT
public:
    HubStatusWord(const QString &text, const QColor &color, QWidget *parent = nullptr);
};

// A clickable word in the press style whose colour turns on hover.
class HubClickableWord : public KimbetControl
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(HubClickableWord)

public:
    HubClickableWord(const QString &title, const QFont &font, const QColor &rest, const QColor &hover,
                     QWidget *parent = nullptr);

    QFont wordFont() const { return m_font; }
    QColor textColor() const;
    void setHoverColor(const QColor &color);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QFont m_font;
    QColor m_rest;
    QColor m_hover;
};

// Mono 11, tracking 0.66: brand, white under the pointer.
class HubLinkWord final : public HubClickableWord
{
    Q_OBJECT
public:
    explicit HubLinkWord(const QString &title, QWidget *parent = nullptr);
};

// Mono at the caller's size, tracking 1.6: textMid, `hoverColor` under the pointer.
class HubMutedWord final : public HubClickableWord
{
    Q_OBJECT
public:
    HubMutedWord(const QString &title, const QColor &hoverColor, double size, QWidget *parent = nullptr);
};
