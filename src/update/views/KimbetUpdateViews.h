#pragma once

#include <optional>

#include <QPointer>
#include <QWidget>

#include "update/HubUpdateChecker.h"

class KimbetTween;
class QGraphicsOpacityEffect;
class QLabel;
class QScrollArea;
class QVBoxLayout;

// Texts both update views show.
namespace KimbetUpdateText {
// "YOU HAVE " and the installed version in upper case (nothing when unknown).
QString youHave();
// "STARTING..." before the first report, else size and speed in upper case.
QString downloadLine(const std::optional<DownloadProgress> &progress);
// Downloaded / total, limited to 0...1; absent without progress or total.
std::optional<double> fraction(const std::optional<DownloadProgress> &progress);
} // namespace KimbetUpdateText

// One line of text cut with an ellipsis when the room is short.
class KimbetOneLineText final : public QWidget
{
    Q_OBJECT

public:
    KimbetOneLineText(const QFont &font, QWidget *parent = nullptr);
    void setText(const QString &text);
    QString text() const { return m_text; }
    void setColor(const QColor &color);
    QColor color() const { return m_color; }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QString m_text;
    QColor m_color;
};

// The update bar: a panel at the bottom right of the content column while
// the checker offers an update and LATER was not pressed. The content fades
// between phases (instantly under reduced motion).
class KimbetUpdateBar final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(KimbetUpdateBar)

public:
    static constexpr int outerMargin = 16;
    static constexpr int statusRoom = 520;

    KimbetUpdateBar(HubUpdateChecker *checker, QWidget *parent = nullptr);
    HubUpdateChecker *checker() const { return m_checker; }
    // Puts a bar into `slot`, an empty widget whose parent is the area it
    // lies over: the slot follows the bar's size, keeps to the parent's
    // bottom right corner and stays above the parent's other children,
    // those added later included.
    static KimbetUpdateBar *placeInto(QWidget *slot, HubUpdateChecker *checker);

    QString titleText() const;
    QString statusText() const;
    QStringList buttonTitles() const;

    // The bar enters and leaves by moving from and to the bottom edge while
    // it fades: 0 out ... 1 in. Its distance below its resting place.
    double presence() const;
    int offset() const;
    // The opacity of the bar's content: its presence times the phase fade.
    double contentOpacity() const;

protected:
    void paintEvent(QPaintEvent *event) override;

signals:
    void contentChanged();

private:
    void sync();
    void rebuildActions();
    void applyOpacity();


    QPointer<HubUpdateChecker> m_checker;
    QWidget *m_content;
    KimbetOneLineText *m_title;
    KimbetOneLineText *m_status;
    QWidget *m_actions = nullptr;
    QVBoxLayout *m_actionHolder;
    std::optional<HubUpdatePhase::Kind> m_shownKind;
    QGraphicsOpacityEffect *m_fade;
    KimbetTween *m_fadeTween;
    KimbetTween *m_presence;
    bool m_leaving = false;
};

// The blocking overlay: the window's background colour over everything
// with the update panel in the middle; it takes all input while shown.
class KimbetUpdateOverlay final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(KimbetUpdateOverlay)

public:
    static constexpr int panelWidth = 520;
    static constexpr int notesMaxHeight = 200;

    KimbetUpdateOverlay(HubUpdateChecker *checker, QWidget *parent = nullptr);
    // Puts an overlay into the root view's frontmost `layer`, which then
    // takes input only while the overlay is shown.
    static KimbetUpdateOverlay *placeInto(QWidget *layer, HubUpdateChecker *checker);

    QString kickerText() const;
    QString notesText() const;
    QStringList buttonTitles() const;
    QWidget *panel() const { return m_panel; }
    // The overlay fades in and out; while it fades out it takes no input.
    double opacity() const;
    bool takesInput() const { return isVisibleTo(parentWidget()) && !m_leaving; }

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

signals:
    void shownChanged(bool shown);

private:
    void sync();
    void rebuild();
    void placePanel();

    void rebuildActions(QVBoxLayout *column);


    QPointer<HubUpdateChecker> m_checker;
    QGraphicsOpacityEffect *m_effect;
    KimbetTween *m_opacity;
    bool m_leaving = false;
    QWidget *m_panel = nullptr;
    QLabel *m_kicker = nullptr;
    QLabel *m_notes = nullptr;
    QString m_notesText;
    // What decides the panel's widgets (the version, the notes, whether the
    // update is required) and its action area's (the phase).
    QString m_panelKey;
    int m_actionKind = -1;
    QWidget *m_actionArea = nullptr;
    class KimbetProgressCell *m_progress = nullptr;
    QLabel *m_progressLine = nullptr;
};
