#pragma once

#include <QByteArray>
#include <QString>
#include <QUrl>

#include <optional>
#include <stdexcept>

// A text that may be absent, in the room of one QString: absent is the null
// string, and a present empty text is kept as a non-null empty one, so
// absent and "" stay apart as they do in std::optional<QString>. Reads like
// std::optional<QString>; rows keep thousands of these.
class OptionalText
{
public:
    OptionalText() = default;
    OptionalText(std::nullopt_t) { }
    OptionalText(const QString &text)
        : m_text(text.isNull() ? presentEmpty() : text)
    {
    }
    OptionalText(QString &&text)
        : m_text(text.isNull() ? presentEmpty() : std::move(text))
    {
    }
    OptionalText(const char *text)
        : OptionalText(text ? QString::fromUtf8(text) : QString())
    {
    }
    OptionalText(const std::optional<QString> &text)
        : m_text(text ? (text->isNull() ? presentEmpty() : *text) : QString())
    {
    }

    bool has_value() const { return !m_text.isNull(); }
    explicit operator bool() const { return has_value(); }

    const QString &operator*() const { return m_text; }
    const QString *operator->() const { return &m_text; }
    const QString &value() const
    {
        if (!has_value())
            throw std::bad_optional_access();
        return m_text;
    }
    QString value_or(const QString &fallback) const { return has_value() ? m_text : fallback; }
    std::optional<QString> toOptional() const
    {
        return has_value() ? std::optional<QString>(m_text) : std::nullopt;
    }
    void reset() { m_text = QString(); }

    friend bool operator==(const OptionalText &a, const OptionalText &b)
    {
        return a.has_value() == b.has_value() && a.m_text == b.m_text;
    }
    friend bool operator==(const OptionalText &a, const std::optional<QString> &b)
    {
        return a.has_value() == b.has_value() && (!b || a.m_text == *b);
    }
    friend bool operator==(const OptionalText &a, const QString &b) { return a.has_value() && a.m_text == b; }
    friend bool operator==(const OptionalText &a, std::nullopt_t) { return !a.has_value(); }

private:
    static QString presentEmpty() { return QStringLiteral(""); }

    QString m_text;
};

// An address that may be absent, kept as its fully encoded text (one byte
// a character, about a quarter of a parsed QUrl) and parsed again when read.
// Reads like std::optional<QUrl>; `*` and `->` hand out a parsed copy.
// Meant for valid addresses: an encoded valid address parses back equal.
class OptionalURL
{
public:
    OptionalURL() = default;
    OptionalURL(std::nullopt_t) { }
    OptionalURL(const QUrl &url)
        : m_encoded(encode(url))
    {
    }
    OptionalURL(const std::optional<QUrl> &url)
        : m_encoded(url ? encode(*url) : QByteArray())
    {
    }

    bool has_value() const { return !m_encoded.isNull(); }
    explicit operator bool() const { return has_value(); }

    QUrl operator*() const { return QUrl::fromEncoded(m_encoded); }
    // The parsed address, alive to the end of the full expression.
    struct Parsed
    {
        QUrl url;
        const QUrl *operator->() const { return &url; }
    };
    Parsed operator->() const { return {**this}; }
    QUrl value() const
    {
        if (!has_value())
            throw std::bad_optional_access();
        return **this;
    }
    QUrl value_or(const QUrl &fallback) const { return has_value() ? **this : fallback; }
    std::optional<QUrl> toOptional() const { return has_value() ? std::optional<QUrl>(**this) : std::nullopt; }
    void reset() { m_encoded = QByteArray(); }
    // The address as kept: its fully encoded text; null when absent.
    const QByteArray &encoded() const { return m_encoded; }
    // Its own copy of the encoded text, at its length (QUrl's encoding
    // leaves room for twice it): for addresses kept for long.
    void squeeze() { m_encoded.squeeze(); }

    friend bool operator==(const OptionalURL &a, const OptionalURL &b)
    {
        return a.has_value() == b.has_value() && a.m_encoded == b.m_encoded;
    }
    friend bool operator==(const OptionalURL &a, const std::optional<QUrl> &b) { return a == OptionalURL(b); }
    friend bool operator==(const OptionalURL &a, const QUrl &b) { return a == OptionalURL(b); }
    friend bool operator==(const OptionalURL &a, std::nullopt_t) { return !a.has_value(); }

private:
    static QByteArray encode(const QUrl &url)
    {
        QByteArray text = url.toEncoded();
        // A present empty address stays present.
        return text.isNull() ? QByteArray("", 0) : text;
    }

    QByteArray m_encoded;
};

// A whole number that may be absent, in nine bytes and aligned to one: the
// presence flag sits right after the value, and the fields that follow in a
// row fill the rest of the word instead of padding. Reads like
// std::optional<qint64>; `*` hands out the value itself, not a reference.
class __attribute__((packed)) OptionalInteger
{
public:
    OptionalInteger() = default;
    OptionalInteger(std::nullopt_t) { }
    OptionalInteger(qint64 value)
        : m_value(value)
        , m_present(true)
    {
    }
    OptionalInteger(const std::optional<qint64> &value)
        : m_value(value.value_or(0))
        , m_present(value.has_value())
    {
    }

    bool has_value() const { return m_present; }
    explicit operator bool() const { return has_value(); }

    qint64 operator*() const { return m_value; }
    qint64 value() const
    {
        if (!has_value())
            throw std::bad_optional_access();
        return m_value;
    }
    qint64 value_or(qint64 fallback) const { return has_value() ? m_value : fallback; }
    std::optional<qint64> toOptional() const { return has_value() ? std::optional<qint64>(m_value) : std::nullopt; }
    operator std::optional<qint64>() const { return toOptional(); }
    void reset() { *this = OptionalInteger(); }

    friend bool operator==(const OptionalInteger &a, const OptionalInteger &b)
    {
        return a.has_value() == b.has_value() && (!a.has_value() || a.m_value == b.m_value);
    }
    friend bool operator==(const OptionalInteger &a, const std::optional<qint64> &b) { return a == OptionalInteger(b); }
    friend bool operator==(const OptionalInteger &a, qint64 b) { return a.has_value() && a.m_value == b; }
    friend bool operator==(const OptionalInteger &a, std::nullopt_t) { return !a.has_value(); }

private:
    qint64 m_value = 0;
    bool m_present = false;
};
static_assert(sizeof(OptionalInteger) == 9 && alignof(OptionalInteger) == 1);
