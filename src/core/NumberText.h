#pragma once

#include <QString>

// `value` with `fractionDigits` digits after the point, exactly as C's "%.*f"
// writes it: the binary value is rounded, an exact half to the even digit
// (1.25 -> "1.2", 10.5 -> "10"). The separator is always ".", whatever the
// user's locale.
QString fixedDecimalText(double value, int fractionDigits);
