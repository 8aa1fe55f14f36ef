#pragma once

#include <QScrollArea>
#include <QWidget>

class QVBoxLayout;

// The scrolling body of a full page: the content in a column with 24-point
// margins left, right and below, and the usable column width published to
// everything inside as `hubWellWidth`.
class QScrollBar;

class HubPageWell final : public QScrollArea
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(HubPageWell)

public:
    static constexpr double defaultWellWidth = 1392.0;
    static constexpr double margin = 24.0;

    explicit HubPageWell(QWidget *parent = nullptr);

    // Gives a vertical scroll bar the kit's slim indicator over the dark
    // page instead of the desktop's bright one.
    static void styleScrollBar(QScrollBar *bar);

    // The content column; add the page's views to it.
    QVBoxLayout *column() const { return m_column; }
    QWidget *content() const { return m_content; }

    double measuredWidth() const { return m_measuredWidth; }
    double contentWidth() const;
    // Takes a newly measured width; changes of half a point or less are ignored.
    void adopt(double width);

    // The environment value: the nearest `hubWellWidth` set on the widget or
    // an ancestor, else 1392.
    static double hubWellWidth(const QWidget *widget);
    static void setHubWellWidth(QWidget *widget, double width);

signals:
    void contentWidthChanged(double width);

protected:
    void resizeEvent(QResizeEvent *event) override;
    void showEvent(QShowEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void publish();
    void placeColumn();

    QWidget *m_content;
    QVBoxLayout *m_column;
    double m_measuredWidth = 0.0;
};

// The one-point rule under page heads, between rows and along banners.
class HubHairline final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(HubHairline)

public:
    explicit HubHairline(double opacity, QWidget *parent = nullptr);

    double opacity() const { return m_opacity; }
    QColor color() const;

    QSize sizeHint() const override { return QSize(0, 1); }
    QSize minimumSizeHint() const override { return QSize(0, 1); }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    double m_opacity;
};
