#include "core/FailureText.h"

#include "core/APIError.h"

QString failureText(const std::exception_ptr &error, const QString &otherwise)
{
    if (!error)
        return otherwise;
    try {
        std::rethrow_exception(error);
    } catch (const std::exception &e) {
        return QString::fromUtf8(e.what());
    } catch (...) {
    }
    return otherwise;
}

QString failureUserText(const std::exception_ptr &error, const QString &otherwise)
{
    if (!error)
        return otherwise;
    try {
        std::rethrow_exception(error);
    } catch (const APIError &e) {
        return e.errorDescription();
    } catch (...) {
    }
    return failureText(error, otherwise);
}
