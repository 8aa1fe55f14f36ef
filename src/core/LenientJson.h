#pragma once

#include <optional>

#include <QByteArray>
#include <QByteArrayView>
#include <QJsonObject>

// JSON as tools write it by hand or as the VST3 SDK writes a bundle's
// moduleinfo.json: JSON5-style trailing commas and "//" and "/* */" comments
// around otherwise strict JSON. Everything else (single quotes, bare keys,
// hexadecimal numbers) is left to the strict parser, which refuses it.
namespace LenientJson {

// The text with its comments and trailing commas taken out, everything
// inside strings kept byte for byte; absent when a comment or a string is
// never closed.
std::optional<QByteArray> toStrict(QByteArrayView text);

// The top-level object of such a text; absent when it is not one.
std::optional<QJsonObject> parseObject(QByteArrayView text);

} // namespace LenientJson
