#pragma once

#include <QByteArray>
#include <QString>

#include <exception>

// A failure of the content road of a preset bank: a refused list, a failed
// download, a failed check, or a product without content.
class ContentError : public std::exception
{
public:
    enum class Case {
        notEntitled,
        downloadFailed,
        integrityFailed,
        noContent,
    };

    // The backend's reason word for refusing the list.
    static ContentError notEntitled(const QString &reason);
    static ContentError downloadFailed(const QString &message);
    static ContentError integrityFailed(const QString &message);
    static ContentError noContent();

    Case kind() const { return m_case; }
    // The reason word (notEntitled) or the message (the two failures).
    const QString &payload() const { return m_payload; }

    // The sentence shown to the user.
    QString errorDescription() const;
    const char *what() const noexcept override { return m_utf8.constData(); }

private:
    ContentError(Case kind, const QString &payload);

    Case m_case;
    QString m_payload;
    QByteArray m_utf8;
};
