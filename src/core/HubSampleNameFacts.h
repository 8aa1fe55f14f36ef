#pragma once

#include <QString>

#include <optional>

// The tempo, key and loop or one-shot facts a sample's file name carries
// ("Drum Loop 120 BPM Am.wav", "Keys_Cm_92_one_shot.wav"). A pure function of
// the name, callable from any thread.
struct HubSampleNameFacts
{
    std::optional<qint64> bpm;
    // Root letter, optional "#" or "b", optional "m": C#m, Bb, Am.
    std::optional<QString> key;
    // true = loop, false = one-shot, absent = the name says neither.
    std::optional<bool> isLoop;

    // `fileName` is a last path component, with or without extension.
    static HubSampleNameFacts read(const QString &fileName);

    bool operator==(const HubSampleNameFacts &) const = default;

private:
    static std::optional<QString> parseKey(const QString &token);
};
