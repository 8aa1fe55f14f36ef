#include "core/NumberText.h"

#include <array>
#include <charconv>

QString fixedDecimalText(double value, int fractionDigits)
{
    // The largest double has 309 digits before the point; the fraction digits
    // the callers ask for are few.
    std::array<char, 400> buffer{};
    const auto result = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value,
                                      std::chars_format::fixed, qBound(0, fractionDigits, 40));
    if (result.ec != std::errc())
        return QString();
    return QString::fromLatin1(buffer.data(), result.ptr - buffer.data());
}
