#pragma once

#include <QScrollBar>
#include <QString>
#include <QStringList>
#include <QWidget>

namespace hubtest {

// The scroll bars under `root` that a person sees in the desktop's own look
// (a wide, bright bar with arrow buttons) instead of the kit's slim
// indicator: one line each, empty when every shown bar is slim.
inline QStringList nativeScrollBars(QWidget *root)
{
    constexpr int slim = 8;
    QStringList found;
    for (QScrollBar *bar : root->findChildren<QScrollBar *>()) {
        if (!bar->isVisibleTo(root) || bar->size().isEmpty())
            continue;
        const int across = bar->orientation() == Qt::Vertical ? bar->width() : bar->height();
        if (across > slim)
            found << QStringLiteral("%1 scroll bar %2 points across under %3")
                         .arg(bar->orientation() == Qt::Vertical ? QStringLiteral("vertical") : QStringLiteral("horizontal"))
                         .arg(across)
                         .arg(bar->parentWidget() && bar->parentWidget()->parentWidget()
                                  ? QString::fromLatin1(bar->parentWidget()->parentWidget()->metaObject()->className())
                                      + QLatin1Char(' ') + bar->parentWidget()->parentWidget()->objectName()
                                  : QString());
    }
    return found;
}

} // namespace hubtest
