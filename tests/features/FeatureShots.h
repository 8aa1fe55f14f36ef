#pragma once

#include <QCoreApplication>
#include <QDir>
#include <QPainter>
#include <QPixmap>
#include <QWidget>

#include "ui/KimbetTheme.h"

namespace hubtest {

// Where the feature views leave their pictures for a person to look at.
inline QString featureShotFolder()
{
    const QString folder = QStringLiteral("/tmp/features-png");
    QDir().mkpath(folder);
    return folder;
}

// The widget over the window's base colour, as the shell shows it.
inline bool saveShot(QWidget &w, const QString &name)
{
    QPixmap shot(w.size());
    shot.fill(KimbetTheme::bgBase());
    QPainter p(&shot);
    w.render(&p, QPoint(), QRegion(), QWidget::DrawChildren);
    p.end();
    return shot.save(featureShotFolder() + QLatin1Char('/') + name + QStringLiteral(".png"));
}

// Lays the widget out at a width, at the height its layout asks for then.
inline void layOutAt(QWidget &w, int width)
{
    // A hidden widget gets its resize event only when shown.
    w.resize(width, 100);
    w.show();
    QCoreApplication::sendPostedEvents();
    const int h = w.hasHeightForWidth() ? w.heightForWidth(width) : w.sizeHint().height();
    w.resize(width, std::max(1, h));
    QCoreApplication::sendPostedEvents();
}

} // namespace hubtest
