#include "core/ContentError.h"

ContentError::ContentError(Case kind, const QString &payload)
    : m_case(kind)
    , m_payload(payload)
{
    m_utf8 = errorDescription().toUtf8();
}

ContentError ContentError::notEntitled(const QString &reason)
{
    return ContentError(Case::notEntitled, reason);
}

ContentError ContentError::downloadFailed(const QString &message)
{
    return ContentError(Case::downloadFailed, message);
}

ContentError ContentError::integrityFailed(const QString &message)
{
    return ContentError(Case::integrityFailed, message);
}

ContentError ContentError::noContent()
{
    return ContentError(Case::noContent, QString());
}

QString ContentError::errorDescription() const
{
    switch (m_case) {
    case Case::notEntitled:
        return m_payload == QLatin1String("unauthorized") ? QStringLiteral("Session expired. Sign in again.")
                                                           : QStringLiteral("Content is not available for this account.");
    case Case::downloadFailed:
    case Case::integrityFailed:
        return m_payload;
    case Case::noContent:
        return QStringLiteral("No downloadable content for this product.");
    }
    return QString();
}
