/*
 * Turns one sample object of the backend into a SampleRow, and maps the form and browse-category
 * enums to and from their text values. Wire::fromJson enforces the keys a row cannot go without
 * and reads the rest leniently. The SampleRow constructor then normalizes the wire: it clamps
 * negative numbers, derives seconds from durationMs, picks the origin, reads the loop flag and
 * settles the form. kind() and lengthText() later derive display facts from the stored row alone.
 */
#include "core/SampleRow.h"

#include <cmath>

#include <QHash>

#include "core/JsonDecode.h"
#include "core/HubSampleNameFacts.h"

QString rawValue(SampleForm form)
{
    switch (form) {
    case SampleForm::loop:
        return QStringLiteral("loop");
    case SampleForm::oneShot:
        return QStringLiteral("one_shot");
    case SampleForm::unknown:
        return QStringLiteral("unknown");
    }
    // Reached only for a value outside the enumerators, which is written as "unknown".
    return QStringLiteral("unknown");
}

std::optional<SampleForm> sampleFormFromRawValue(const QString &text)
{
    for (const auto form : {SampleForm::loop, SampleForm::oneShot, SampleForm::unknown}) {
        if (rawValue(form) == text)
            return form;
    }
    return std::nullopt;
}

QString rawValue(HubBrowseCategory category)
{
    switch (category) {
    case HubBrowseCategory::drums:
        return QStringLiteral("Drums");
    case HubBrowseCategory::bass:
        return QStringLiteral("Bass & 808");
    case HubBrowseCategory::vocals:
        return QStringLiteral("Vocals");
    case HubBrowseCategory::instruments:
        return QStringLiteral("Instruments");
    case HubBrowseCategory::fx:
        return QStringLiteral("FX");
    case HubBrowseCategory::constructionKits:
        return QStringLiteral("Construction Kits");
    case HubBrowseCategory::presets:
        return QStringLiteral("Presets");
    }
    // A value outside the enumerators gives a null text, which equals no display word.
    return QString();
}

const QList<HubBrowseCategory> &allHubBrowseCategories()
{
    // Built once on first use; its order is the browse order and also the order the lookups below
    // try.
    static const QList<HubBrowseCategory> all{
        HubBrowseCategory::drums, HubBrowseCategory::bass,             HubBrowseCategory::vocals,
        HubBrowseCategory::instruments, HubBrowseCategory::fx, HubBrowseCategory::constructionKits,
        HubBrowseCategory::presets,
    };
    return all;
}

std::optional<HubBrowseCategory> hubBrowseCategoryFromRawValue(const QString &text)
{
    for (const auto category : allHubBrowseCategories()) {
        if (rawValue(category) == text)
            return category;
    }
    return std::nullopt;
}

std::optional<HubBrowseCategory> hubBrowseCategoryFromWire(const QString &text)
{
    // The input is trimmed and lowercased once, then compared with each display word lowercased,
    // so "construction KITS" matches constructionKits.
    const QString wanted = text.trimmed().toLower();
    for (const auto category : allHubBrowseCategories()) {
        if (rawValue(category).toLower() == wanted)
            return category;
    }
    return std::nullopt;
}

namespace {

// The last component of a slash-separated path ("a/b/" gives "b").
QString lastPathComponent(QString path)
{
    // Trailing slashes go first, but a lone "/" is kept: "a/b//" gives "b", and "/" or "//" give
    // "/". A text without a slash is returned whole ("kick.wav").
    while (path.size() > 1 && path.endsWith(u'/'))
        path.chop(1);
    const qsizetype slash = path.lastIndexOf(u'/');
    return slash < 0 || path.size() == 1 ? path : path.mid(slash + 1);
}

} // namespace

SampleRow::Wire SampleRow::Wire::fromJson(const QJsonValue &value)
{
    using namespace JsonDecode;
    const QJsonObject o = requireObject(value);
    Wire wire;
    wire.id = requiredString(o, QStringLiteral("id"));
    wire.title = requiredString(o, QStringLiteral("title"));
    // Only presence is checked here. A key of the wrong type passes, is read as absent below, and
    // is then caught by the check after the reads.
    if (!o.contains(QStringLiteral("file")) && !o.contains(QStringLiteral("previewURL")))
        throw DecodingError(DecodingError::Kind::keyNotFound, QStringLiteral("file"),
                            QStringLiteral("sample row publishes neither file nor previewURL"));
    wire.file = lenientString(o, QStringLiteral("file"));
    // An empty "file" counts as absent, so such a row decodes only with a previewURL and then
    // becomes a store render.
    if (wire.file && wire.file->isEmpty())
        wire.file.reset();
    wire.previewURL = lenientURL(o, QStringLiteral("previewURL"));
    wire.peaksURL = lenientURL(o, QStringLiteral("peaksURL"));
    if (!wire.file && !wire.previewURL)
        throw DecodingError::dataCorrupted(QStringLiteral("file"), QStringLiteral("sample row names nothing to play"));
    wire.index = lenientInteger(o, QStringLiteral("index"));
    wire.bpm = lenientInteger(o, QStringLiteral("bpm"));
    wire.key = lenientString(o, QStringLiteral("key"));
    wire.seconds = lenientInteger(o, QStringLiteral("seconds"));
    wire.length = lenientString(o, QStringLiteral("length"));
    wire.category = lenientString(o, QStringLiteral("category"));
    wire.tags = lenientStringList(o, QStringLiteral("tags")).value_or(QStringList());
    wire.format = lenientString(o, QStringLiteral("format"));
    wire.durationMs = lenientInteger(o, QStringLiteral("durationMs"));
    wire.bytes = lenientInteger(o, QStringLiteral("bytes"));
    wire.browseCategory = lenientString(o, QStringLiteral("browseCategory"));
    wire.form = lenientString(o, QStringLiteral("form"));
    return wire;
}

SampleRow::SampleRow(const Wire &wire, const QString &packID, qint64 position)
    : id(wire.id)
    , title(wire.title)
    , key(wire.key)
    , category(wire.category.value_or(QString()))
    , tags(wire.tags)
    , format(wire.format)
    , previewURL(wire.previewURL)
    , peaksURL(wire.peaksURL)
    , packID(packID)
    , index(wire.index.value_or(position))
    , bytes(wire.bytes && *wire.bytes >= 0 ? *wire.bytes : 0)
    , bpm(wire.bpm)
    , durationMs(wire.durationMs)
{
    // A positive durationMs wins over "seconds". It is rounded to the nearest second, halves away
    // from zero, with a floor of 1: 2500 ms gives 3, 1499 ms gives 1, and 300 ms gives 1 rather
    // than 0.
    const bool hasDuration = wire.durationMs && *wire.durationMs >= 1;
    if (hasDuration)
        seconds = std::max<qint64>(1, qint64(std::round(double(*wire.durationMs) / 1000.0)));
    else
        seconds = wire.seconds && *wire.seconds >= 0 ? *wire.seconds : 0;
    // The published length text is kept only when there is no duration, so lengthText() then shows
    // the seconds derived from durationMs instead.
    if (!hasDuration)
        publishedLength = wire.length;

    origin = wire.file ? Origin::packFile(*wire.file) : Origin::storeRender();

    std::optional<QString> fileName;
    // The loop reading looks at the file's name, else at the last component of the preview
    // address's path; a wire with neither gets no name.
    if (wire.file)
        fileName = lastPathComponent(*wire.file);
    else if (wire.previewURL)
        fileName = lastPathComponent(wire.previewURL->path());
    isLoop = readType(wire.tags, wire.category, fileName);

    // A word that matches no category leaves browseCategory absent.
    if (wire.browseCategory)
        browseCategory = hubBrowseCategoryFromWire(*wire.browseCategory);

    // A published form is never overridden by the loop reading.
    if (wire.form && !wire.form->isEmpty()) {
        // The word is lowercased, so "LOOP" and "One_Shot" match. Any other non-empty text, such
        // as "drone", gives unknown rather than the loop reading.
        const QString word = wire.form->toLower();
        form = word == QLatin1String("loop")       ? SampleForm::loop
               : word == QLatin1String("one_shot") ? SampleForm::oneShot
                                                   : SampleForm::unknown;
    } else {
        // Without a published form, a missing loop reading gives unknown, true gives loop and
        // false gives oneShot.
        form = !isLoop ? SampleForm::unknown : (*isLoop ? SampleForm::loop : SampleForm::oneShot);
    }
}

const QSet<QString> &SampleRow::audioExtensions()
{
    static const QSet<QString> set{
        QStringLiteral("wav"), QStringLiteral("aif"),  QStringLiteral("aiff"), QStringLiteral("aifc"),
        QStringLiteral("mp3"), QStringLiteral("m4a"),  QStringLiteral("flac"), QStringLiteral("ogg"),
        QStringLiteral("caf"), QStringLiteral("wave"),
    };
    return set;
}

const QSet<QString> &SampleRow::presetExtensions()
{
    static const QSet<QString> set{
        QStringLiteral("fxp"),     QStringLiteral("fxb"),     QStringLiteral("serumpreset"),
        QStringLiteral("vstpreset"), QStringLiteral("nmsv"),  QStringLiteral("adg"),
        QStringLiteral("adv"),     QStringLiteral("h2p"),     QStringLiteral("nki"),
        QStringLiteral("nkm"),     QStringLiteral("nksn"),    QStringLiteral("spf"),
        QStringLiteral("massive"), QStringLiteral("sylenth1"), QStringLiteral("preset"),
    };
    return set;
}

const QSet<QString> &SampleRow::midiExtensions()
{
    static const QSet<QString> set{QStringLiteral("mid"), QStringLiteral("midi")};
    return set;
}

std::optional<bool> SampleRow::readType(const QStringList &tags, const std::optional<QString> &category,
                                        const std::optional<QString> &fileName)
{
    // Tags are read first, then the category. An absent category adds an empty word, which matches
    // nothing.
    QStringList words = tags;
    words.append(category.value_or(QString()));
    for (const QString &word : words) {
        const QString lower = word.toLower();
        // Within one word, one-shot is tested before loop, so "one shot loop" reads as false.
        // Across words the first that says either decides, so tags ["Drum Loop", "One Shot"] read
        // as true.
        if (lower.contains(QStringLiteral("one shot")) || lower.contains(QStringLiteral("one-shot"))
            || lower.contains(QStringLiteral("oneshot")))
            return false;
        if (lower.contains(QStringLiteral("loop")))
            return true;
    }
    if (!fileName)
        return std::nullopt;
    // Only when no tag or category speaks does the file name decide.
    return HubSampleNameFacts::read(*fileName).isLoop;
}

QString SampleRow::lengthText() const
{
    if (publishedLength && !publishedLength->isEmpty())
        return *publishedLength;
    if (seconds < 1)
        return QStringLiteral("-");
    // Minutes are not carried into hours: 75 gives "1:15" and 3725 gives "62:05".
    return QString::asprintf("%lld:%02lld", static_cast<long long>(seconds / 60), static_cast<long long>(seconds % 60));
}

SampleRow::Kind SampleRow::kind() const
{
    // A store render is always audio, whatever its preview address ends in.
    if (origin.kind() == Origin::Case::storeRender)
        return Kind::audio;
    const QString name = lastPathComponent(origin.path);
    const qsizetype dot = name.lastIndexOf(u'.');
    // No dot, or a dot only at the start (".wav"), gives other.
    if (dot <= 0)
        return Kind::other;
    // The extension is compared lowercased, so "Kick.WAV" gives "wav" and therefore audio.
    const QString extension = name.mid(dot + 1).toLower();
    if (audioExtensions().contains(extension))
        return Kind::audio;
    if (presetExtensions().contains(extension))
        return Kind::preset;
    if (midiExtensions().contains(extension))
        return Kind::midi;
    return Kind::other;
}

size_t qHash(const SampleRow &row, size_t seed) noexcept
{
    // Hashes a subset of the fields the defaulted == compares, so equal rows still hash alike; the
    // form goes in as its integer.
    return qHashMulti(seed, row.id, row.packID, row.index, row.title, row.seconds, row.bytes, int(row.form));
}

// Eleven handles (texts, tags and addresses), three numbers, and the
// optional fields together in one more word.
static_assert(sizeof(SampleRow) == 11 * sizeof(QString) + 3 * sizeof(qint64) + 24);
