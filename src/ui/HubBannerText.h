#pragma once

#include <optional>

#include <QFont>
#include <QList>
#include <QString>
#include <QStringList>

// A banner's message as drawn, in its font: at most two lines, the last cut
// at the tail with an ellipsis when the rest does not fit. A line break of
// the message ("\n", as before a list of paths) starts a new line. Laid out
// once per width (the last few widths asked are kept: a layout asks for the
// narrowest too), and only the start of the message that can show is
// shaped, so a server's whole error page costs no more than a short line.
class HubBannerText final
{
public:
    static constexpr int maxLines = 2;

    HubBannerText(QString text, QFont font);

    const QString &text() const { return m_text; }
    const QFont &font() const { return m_font; }
    QStringList lines(double width) const;
    // Whether lines(width) leaves part of the message out.
    bool isCut(double width) const;
    // The width of the message's start on one line.
    double naturalWidth() const;
    // Only for tests: how many times the message was laid out.
    int layoutCount() const { return m_layouts; }

private:
    struct Laid
    {
        double width;
        QStringList lines;
        bool cut;
    };
    const Laid &laid(double width) const;
    // Lays out `text` (a start of the message) in two lines; false when the
    // start was too short to fill them and more of the message could show.
    bool layOut(const QString &text, bool whole, double width, Laid &out) const;

    QString m_text;
    QFont m_font;
    mutable QList<Laid> m_laid; // the latest first
    mutable std::optional<double> m_naturalWidth;
    mutable int m_layouts = 0;
};
