#pragma once

#include <functional>

#include <QFont>
#include <QString>

#include "ui/KimbetControl.h"

// A large row that runs one action: a title over one line of detail, and a
// trailing word ("→" or a word such as "OPEN") in brand at the right end.
// Hovering lays the sidebar's active ground under it; pressing dims the
// label. Holds no page state (the support page and the assistant's page both
// use it).
class HubSupportTarget final : public KimbetControl
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(HubSupportTarget)

public:
    using Action = std::function<void()>;

    static constexpr double rowHeight = 112.0;
    static constexpr double sideInset = 26.0;
    static constexpr double textGap = 8.0;
    static constexpr double trailingGap = 16.0;

    HubSupportTarget(const QString &title, const QString &subtitle, const QString &trailing, Action action,
                     QWidget *parent = nullptr);

    QString title() const { return m_title; }
    QString subtitle() const { return m_subtitle; }
    QString trailing() const { return m_trailing; }
    void setSubtitle(const QString &subtitle);

    static QFont titleFont();
    static QFont subtitleFont();
    // "→" is set at 13 points without tracking; any other word at 11 with
    // tracking 1.54.
    static QFont trailingFont(const QString &trailing);
    // The ground under the row: sidebarActive as far as the hover has come.
    QColor groundColor() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QString m_title;
    QString m_subtitle;
    QString m_trailing;
    Action m_action;
};
