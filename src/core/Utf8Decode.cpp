#include "core/Utf8Decode.h"

#include <QStringDecoder>

std::optional<QString> decodeStrictUtf8(QByteArrayView bytes, InitialByteOrderMark bom)
{
    QStringConverter::Flags flags = QStringConverter::Flag::Stateless;
    if (bom == InitialByteOrderMark::keep)
        flags |= QStringConverter::Flag::ConvertInitialBom;
    QStringDecoder utf8(QStringDecoder::Utf8, flags);
    QString text = utf8.decode(bytes);
    if (utf8.hasError())
        return std::nullopt;
    return text;
}
