#pragma once

#include <QColor>
#include <QFont>
#include <QPainter>
#include <QString>
#include <QWidget>

// Text of the feature pages: one font (tracking applied), one colour, and
// either wrapped to its full height with extra space between lines, or kept
// to one line that may shrink to a smallest scale before it is cut.
class HubParagraph final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(HubParagraph)

public:
    enum class Mode { wraps, oneLine };

    HubParagraph(const QString &text, const QFont &font, const QColor &color, Mode mode, QWidget *parent = nullptr);

    // Extra points between wrapped lines.
    void setLineSpacing(double points);
    // At most this many lines (0: no limit); the last shown line is cut.
    void setMaximumLines(int lines);
    // One line: the smallest scale of the font before the text is cut.
    void setMinimumScale(double scale);
    // The widest the text is laid out, whatever room it gets (0: no limit).
    void setMaximumTextWidth(double width);
    // A one-line box taller than the text; the text is centred in it.
    void setBoxHeight(double height);

    // A new text or colour for the same paragraph (a view that updates in
    // place keeps its widgets).
    void setText(const QString &text);
    void setColor(const QColor &color);
    QColor color() const { return m_color; }

    // Rich text for a label that must stay selectable: `text` as one block
    // with `lineSpacing` extra points between its lines (a plain label
    // ignores a style sheet's line height).
    static QString spacedRichText(const QString &text, double lineSpacing);

    QString text() const { return m_text; }
    QFont textFont() const { return m_font; }
    // The one-line font at the scale the current width needs.
    double shownScale() const;

    // Height of the text wrapped into `width`, with the extra line spacing.
    static double wrappedHeight(const QString &text, const QFont &font, double width, double lineSpacing,
                                int maxLines = 0);
    // Draws the text wrapped into `width` from `topLeft`.
    static void drawWrapped(QPainter &p, const QString &text, const QFont &font, const QColor &color,
                            QPointF topLeft, double width, double lineSpacing, int maxLines = 0);
    static double singleLineWidth(const QString &text, const QFont &font);

    bool hasHeightForWidth() const override { return m_mode == Mode::wraps; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    double layoutWidth(double width) const;

    QString m_text;
    QFont m_font;
    QColor m_color;
    Mode m_mode;
    double m_lineSpacing = 0;
    int m_maxLines = 0;
    double m_minScale = 1.0;
    double m_maxWidth = 0;
    double m_boxHeight = 0;
};
