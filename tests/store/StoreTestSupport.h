#pragma once

#include <QBuffer>
#include <QByteArray>
#include <QColor>
#include <QImage>
#include <QPainter>

namespace storetest {

// A small real picture in the given format ("PNG", "JPG").
inline QByteArray pictureBytes(const QColor &color, int width = 64, int height = 40, const char *format = "PNG")
{
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(color);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format);
    return bytes;
}

} // namespace storetest

#include <QTcpServer>
#include <QUrl>

namespace storetest {

// An address on 127.0.0.1 where nothing listens: a port just bound and let go.
inline QUrl closedPortURL(const QString &path)
{
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    const quint16 port = probe.serverPort();
    probe.close();
    return QUrl(QStringLiteral("http://127.0.0.1:%1%2").arg(port).arg(path));
}

} // namespace storetest
