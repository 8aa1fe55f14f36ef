#pragma once

#include <QJsonValue>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <optional>

#include "core/OptionalText.h"

// Loop, one-shot, or neither said. Text values are the backend's.
enum class SampleForm : quint8 {
    loop,
    oneShot,
    unknown,
};

QString rawValue(SampleForm form);
// Exact, case-sensitive match of "loop", "one_shot" or "unknown".
std::optional<SampleForm> sampleFormFromRawValue(const QString &text);

// The seven browse categories, in browse order; the text value of each is
// its display word.
enum class HubBrowseCategory : quint8 {
    drums,
    bass,
    vocals,
    instruments,
    fx,
    constructionKits,
    presets,
};

QString rawValue(HubBrowseCategory category);
const QList<HubBrowseCategory> &allHubBrowseCategories();
// Exact, case-sensitive match of the display word.
std::optional<HubBrowseCategory> hubBrowseCategoryFromRawValue(const QString &text);
// The backend's word, trimmed and compared without regard to case
// (" VOCALS " and "bass & 808" match; "bass" does not).
std::optional<HubBrowseCategory> hubBrowseCategoryFromWire(const QString &text);

// One sample of a pack.
struct SampleRow
{
    // The JSON object of one sample as the backend publishes it. Lenient:
    // apart from "id", "title" and something to play, a missing key or a
    // value of the wrong type leaves its field absent.
    struct Wire
    {
        QString id;
        std::optional<qint64> index;
        QString title;
        std::optional<qint64> bpm;
        std::optional<QString> key;
        std::optional<qint64> seconds;
        std::optional<QString> length;
        std::optional<QString> category;
        QStringList tags;
        std::optional<QString> format;
        std::optional<QUrl> previewURL;
        std::optional<QUrl> peaksURL;
        std::optional<QString> file;
        std::optional<qint64> durationMs;
        std::optional<qint64> bytes;
        std::optional<QString> browseCategory;
        std::optional<QString> form;

        // Throws DecodingError when "id" or "title" is missing or not text,
        // or when the row names nothing to play.
        static Wire fromJson(const QJsonValue &value);

        bool operator==(const Wire &) const = default;
    };

    // A file inside the pack's zip (its path exactly as published), or a
    // sound that exists only as the store's rendering at previewURL. The
    // case is kept in the path itself: a store render's path is the null
    // text, a pack file's never is (an empty one is kept as a non-null
    // empty text).
    struct Origin
    {
        enum class Case {
            packFile,
            storeRender,
        };

        static Origin packFile(const QString &path) { return {path.isNull() ? QStringLiteral("") : path}; }
        static Origin storeRender() { return {QString()}; }

        Case kind() const { return path.isNull() ? Case::storeRender : Case::packFile; }

        QString path;

        bool operator==(const Origin &other) const { return kind() == other.kind() && path == other.path; }
    };

    enum class Kind {
        audio,
        preset,
        midi,
        other,
    };

    // A store holds a great many rows: the optional texts and addresses take
    // the room of one handle each (absent and empty kept apart), the optional
    // numbers nine bytes each, the texts many rows repeat are shared by the
    // store, and the fields are ordered so that no padding sits between them.
    QString id;
    QString title;
    OptionalText key;
    QString category;
    QStringList tags;
    OptionalText format;
    OptionalURL previewURL;
    OptionalURL peaksURL;
    OptionalText publishedLength;
    QString packID;
    Origin origin;
    qint64 index = 0;
    qint64 seconds = 0;
    qint64 bytes = 0;
    OptionalInteger bpm;
    OptionalInteger durationMs;
    std::optional<bool> isLoop;
    std::optional<HubBrowseCategory> browseCategory;
    SampleForm form = SampleForm::unknown;

    SampleRow() = default;
    // `position` is the 1-based place of the row in the list being built.
    SampleRow(const Wire &wire, const QString &packID, qint64 position);

    static const QSet<QString> &audioExtensions();
    static const QSet<QString> &presetExtensions();
    static const QSet<QString> &midiExtensions();

    // The loop reading: the first tag (then the category) that says loop or
    // one-shot decides, else the file name's facts.
    static std::optional<bool> readType(const QStringList &tags, const std::optional<QString> &category,
                                        const std::optional<QString> &fileName);

    bool hasPreview() const { return previewURL.has_value(); }
    // The published length, else "-" for no length, else "1:15".
    QString lengthText() const;
    Kind kind() const;

    bool operator==(const SampleRow &) const = default;
};

size_t qHash(const SampleRow &row, size_t seed = 0) noexcept;

// Whether the row is a file of a downloaded pack, not a store render.
inline bool isPackFile(const SampleRow &row)
{
    return row.origin.kind() == SampleRow::Origin::Case::packFile;
}
