#pragma once

#include <optional>

#include <QByteArrayView>
#include <QString>

// Whether a byte-order mark at the very start is skipped, as text decoders
// usually do, or kept as the character it is (for names that must read back
// exactly as they were stored).
enum class InitialByteOrderMark { skip, keep };

// The bytes read as UTF-8, or none when they are not UTF-8: an invalid or
// overlong sequence, an encoded surrogate or a sequence cut off at the end
// fails the whole text instead of becoming a replacement character.
std::optional<QString> decodeStrictUtf8(QByteArrayView bytes,
                                        InitialByteOrderMark bom = InitialByteOrderMark::skip);
