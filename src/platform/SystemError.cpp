#include "platform/SystemError.h"

#include <cstring>

QString systemText(int code)
{
    return QString::fromLocal8Bit(std::strerror(code));
}
