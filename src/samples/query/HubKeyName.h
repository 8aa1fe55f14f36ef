#pragma once

#include <optional>

#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

#include "samples/query/HubClosedRange.h"

enum class HubKeyMode {
    major,
    minor,
};

QString rawValue(HubKeyMode mode);
const QList<HubKeyMode> &allHubKeyModes();
std::optional<HubKeyMode> hubKeyModeFromRawValue(const QString &text);

// Key roots, always spelled with sharps, and the parsers that read a root and
// a mode out of a sample's key text.
class HubKeyName final
{
public:
    HubKeyName() = delete;

    static const QStringList &sharpRoots();
    static const QStringList &whiteKeys();
    static const QStringList &blackKeys();
    static const QHash<QString, QString> &flatToSharp();
    static const QHash<QString, QString> &sharpToFlat();

    static std::optional<QString> root(const QString &key);
    static std::optional<HubKeyMode> mode(const QString &key);
};

// The captions of the four filter chips.
class HubFilterWords final
{
public:
    HubFilterWords() = delete;

    static QString bpm(const std::optional<HubClosedRange> &range);
    static QString key(const QSet<QString> &roots, const std::optional<HubKeyMode> &mode);
    static QString type(const std::optional<QString> &type);
    static QString category(const QSet<QString> &names);
};

// Characters as a person counts them.
int hubPerceivedLength(const QString &text);
