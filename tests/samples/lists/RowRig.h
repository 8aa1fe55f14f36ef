#pragma once

#include <QDir>
#include <QImage>
#include <QPainter>
#include <QString>

#include "HubTestHome.h"
#include "core/SampleRow.h"
#include "ui/KimbetTheme.h"

namespace hubtest {

inline SampleRow packRow(const QString &pack, const QString &path, qint64 bytes = 0)
{
    SampleRow row;
    row.id = pack + QLatin1Char(':') + path;
    row.title = path.section(QLatin1Char('/'), -1).section(QLatin1Char('.'), 0, 0);
    row.packID = pack;
    row.origin = SampleRow::Origin::packFile(path);
    row.bytes = bytes;
    row.seconds = 1;
    return row;
}

inline SampleRow storeRow(const QString &id, std::optional<QUrl> preview)
{
    SampleRow row;
    row.id = id;
    row.title = QStringLiteral("Render ") + id;
    row.packID = QStringLiteral("store");
    row.origin = SampleRow::Origin::storeRender();
    row.previewURL = preview;
    return row;
}

inline QString pngFolder()
{
    const QString folder = QStringLiteral("/tmp/rowactions-png");
    QDir().mkpath(folder);
    return folder;
}

inline void savePng(const QImage &image, const QString &name)
{
    image.save(pngFolder() + QLatin1Char('/') + name + QStringLiteral(".png"));
}

// Pixels of `image` inside `rect` that differ from the ground colour.
inline int inkIn(const QImage &image, const QRect &rect, const QColor &ground)
{
    int ink = 0;
    for (int y = rect.top(); y <= rect.bottom(); ++y)
        for (int x = rect.left(); x <= rect.right(); ++x) {
            const QColor c = image.pixelColor(x, y);
            if (std::abs(c.red() - ground.red()) + std::abs(c.green() - ground.green())
                    + std::abs(c.blue() - ground.blue()) > 30)
                ++ink;
        }
    return ink;
}

} // namespace hubtest
