#pragma once

#include <QString>

// The application's one diagnostic log: a plain UTF-8 file to which every
// component appends whole lines ("yyyy-MM-dd HH:mm:ss.zzz <text>\n").
// Safe to call from any thread; never fails towards the caller.
class HubFileLog final
{
public:
    HubFileLog() = delete;

    static void append(const QString &text);
    // Location of the log file (the support page shows and reveals it).
    static QString fileURL();
    // Location of the copy kept from the previous run's oversized log.
    static QString previousFileURL();

    // Forgets the open file so the next append behaves like a new run's
    // first line. Only tests call this.
    static void resetForTesting();
};

// Masks secrets in text before it reaches the log.
class HubLog final
{
public:
    HubLog() = delete;

    // Drops the user name and password of addresses, then masks token
    // fields, signed payloads and signatures, token query values and e-mail
    // addresses, in that order.
    static QString redact(const QString &text);
    // "a•••@example.com"; "<empty>" for an empty text; "•••" without a usable "@".
    static QString mask(const QString &email);
};
