#pragma once

#include <QElapsedTimer>
#include <QPointer>
#include <QWidget>

#include "ui/HubDock.h"

class HubViewModel;
class KimbetTween;
class QAbstractButton;
class QVBoxLayout;

// The dock across the bottom of the signed-in window.
class HubDownloadDock final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(HubDownloadDock)

public:
    enum class Content { none, held, engine, package, ready, single, completed, summary };

    HubDownloadDock(HubViewModel *viewModel, HubDockSource *source, QWidget *parent = nullptr);

    // Whether the shell shows the dock: transfers, a completion card, the
    // device package or a ready installer.
    static bool wantsDock(const HubDockSource &source);

    Content content() const { return m_content; }
    bool isExpanded() const { return m_expanded; }
    QList<HubDockGridRow *> lines() const;
    // The typeLine of a transfer's type.
    static QString typeLine(const QString &type);
    static QString percentText(std::optional<double> fraction);
    QColor accent(const DownloadTaskState &task) const;

    // The summary's actions.
    void toggleExpanded();
    void cancelAll();

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    // The height the dock shows now, and the one its lines take; the two
    // differ while the dock grows or shrinks to a new count of lines.
    double shownHeight() const;
    int contentHeight() const;

signals:
    void heightChanged();

protected:
    void paintEvent(QPaintEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    // One line of the dock before it is drawn: its identity (what decides
    // its widgets) and its values.
    struct Line
    {
        QString key;
        bool hairline = false;
        HubDockGridRow::Content content;
        HubDockActions actions;
        std::optional<HubDockSource::ReadyInstaller> ready;
    };

    void onSourceChanged();
    void holdIfFinishedTooSoon();
    void rebuild();
    QList<Line> plan();
    QWidget *make(const Line &line);
    Line transferLine(const DownloadTaskState &task, bool showsHelp, bool compact, bool held);
    QList<DownloadTaskState> activeRows() const;

    QPointer<HubViewModel> m_viewModel;
    QPointer<HubDockSource> m_source;
    QWidget *m_body;
    QVBoxLayout *m_column;
    KimbetTween *m_height;
    // What the height last followed: the expansion and the count of rows.
    int m_activeCount = 0;
    bool m_heightExpanded = false;
    Content m_content = Content::none;
    bool m_expanded = false;
    QString m_shape;
    QList<QWidget *> m_lineWidgets;
    QList<DownloadTaskState> m_lastActive;
    std::optional<qint64> m_rowShownAt; // ms of m_time
    std::optional<DownloadTaskState> m_heldRow;
    QElapsedTimer m_time;
};
