#pragma once

// Rows, packs and the shared stores the sample query tests stage their
// cases in.

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QtTest>
#include "../../state/ViewModelRig.h"
#include "../data/ZipWriter.h"
#include "../fetch/PreviewRig.h"
#include "ClientRig.h"
#include "DevBackend.h"
#include "HubAsync.h"
#include "HubTestHome.h"
#include "core/APIClient.h"
#include "core/HubSampleNameFacts.h"
#include "platform/MediaPlayback.h"
#include "samples/data/HubFavourites.h"
#include "samples/data/HubPackContents.h"
#include "samples/data/HubPackDirectory.h"
#include "samples/data/HubPackLibrary.h"
#include "samples/data/HubPackSamples.h"
#include "samples/fetch/HubSamplesPopular.h"
#include "samples/fetch/SamplePreviewPlayer.h"
#include "samples/query/HubBrowseCounts.h"
#include "samples/lists/HubFilterPanelRequest.h"
#include "samples/query/HubKeyName.h"
#include "samples/lists/HubSampleColumns.h"
#include "samples/query/HubSamplesTab.h"
#include "samples/lists/HubHeaderCollapse.h"
#include "samples/lists/HubSampleText.h"
#include "samples/lists/HubSampleTableModel.h"
#include "samples/lists/SamplesScreenState.h"

Q_DECLARE_METATYPE(HubClosedRange)

namespace samplequerytest {

using hubtest::ViewModelRig;

struct RowRecipe
{
    const char *id;
    const char *title;
    const char *category;
    QStringList tags;
    std::optional<qint64> bpm;
    std::optional<QString> key;
    qint64 seconds;
    std::optional<QString> format;
    SampleForm form;
    std::optional<HubBrowseCategory> browse;
    bool preview;
    const char *path;
};

inline SampleRow makeRow(const QString &pack, const RowRecipe &recipe, qint64 index)
{
    SampleRow row;
    row.id = QString::fromUtf8(recipe.id);
    row.index = index;
    row.title = QString::fromUtf8(recipe.title);
    row.category = QString::fromUtf8(recipe.category);
    row.tags = recipe.tags;
    row.bpm = recipe.bpm;
    row.key = recipe.key;
    row.seconds = recipe.seconds;
    row.format = recipe.format;
    row.form = recipe.form;
    row.isLoop = recipe.form == SampleForm::unknown ? std::nullopt : std::optional<bool>(recipe.form == SampleForm::loop);
    row.browseCategory = recipe.browse;
    if (recipe.preview)
        row.previewURL = QUrl(QStringLiteral("http://127.0.0.1:9/media/preview/") + row.id + QStringLiteral(".wav"));
    row.packID = pack;
    row.origin = SampleRow::Origin::packFile(QString::fromUtf8(recipe.path));
    return row;
}

inline SamplePackIndex makePack(const QString &id, const QString &name, const QList<SampleRow> &rows = {})
{
    SamplePackIndex pack;
    pack.id = id;
    pack.name = name;
    pack.rows = rows;
    return pack;
}

using O = std::optional<QString>;

// Two packs, six rows: a mix of tempos, keys, forms, formats and categories.
inline QList<SampleRow> alphaRows()
{
    const QList<RowRecipe> recipes{
        {"a1", "kick Deep", "Drums", {"kick", "one-shot"}, std::nullopt, std::nullopt, 1, O("wav"),
         SampleForm::oneShot, HubBrowseCategory::drums, true, "ALPHA/Drums/kick Deep.wav"},
        {"a2", "Bass Loop 120", "Bass", {"bass", "loop"}, 120, O("Am"), 4, O("WAV"), SampleForm::loop,
         HubBrowseCategory::bass, false, "ALPHA/Bass/Bass Loop 120.wav"},
        {"a3", "Pad Wide", "Pads", {"pad", " warm "}, 90, O("C"), 8, O("aif"), SampleForm::unknown,
         HubBrowseCategory::instruments, false, "ALPHA/Pads/Pad Wide.aif"},
        {"a4", "Lead.fxp", "Presets", {}, 140, O("F#min"), 0, O("fxp"), SampleForm::unknown,
         HubBrowseCategory::presets, false, "ALPHA/Presets/Lead.fxp"},
    };
    QList<SampleRow> rows;
    for (const RowRecipe &recipe : recipes)
        rows << makeRow("alpha", recipe, rows.size() + 1);
    return rows;
}

inline QList<SampleRow> betaRows()
{
    const QList<RowRecipe> recipes{
        {"b1", "Shaker Groove", "Perc", {"shaker", "loop"}, 120, O("Ebm"), 2, O("wav"), SampleForm::loop,
         HubBrowseCategory::drums, false, "BETA/Perc/Shaker Groove.wav"},
        {"b2", "Vocal Chop", "Vocal Chops", {"vocal"}, std::nullopt, O("G major"), 1, std::nullopt,
         SampleForm::oneShot, std::nullopt, false, "BETA/Vocal Chop.wav"},
    };
    QList<SampleRow> rows;
    for (const RowRecipe &recipe : recipes)
        rows << makeRow("beta", recipe, rows.size() + 1);
    return rows;
}

inline QStringList ids(const QList<SampleRow> &rows)
{
    QStringList out;
    for (const SampleRow &row : rows)
        out << row.id;
    return out;
}

// Puts packs and their row lists into the shared stores.
inline void stage(const QList<std::pair<SamplePackIndex, QList<SampleRow>>> &packs)
{
    QList<SamplePackIndex> directory;
    for (const auto &[pack, rows] : packs)
        directory << pack;
    HubPackDirectory::shared().apply(directory, QStringLiteral("live"));
    for (const auto &[pack, rows] : packs)
        HubPackSamples::shared().apply(rows, pack.id, QStringLiteral("live"));
}

inline void stageTwoPacks()
{
    stage({{makePack("alpha", "Alpha"), alphaRows()}, {makePack("beta", "Beta"), betaRows()}});
}

inline void clearFavourites()
{
    const QList<HubFavourite> entries = HubFavourites::shared().entries();
    for (const HubFavourite &favourite : entries)
        HubFavourites::shared().toggle(favourite.id, favourite.packID);
}

struct Scripted
{
    QPointer<platform::ScriptedPlayback> last;
    platform::MediaPlaybackFactory factory()
    {
        return [this](const QString &file) -> std::unique_ptr<platform::MediaPlayback> {
            auto playback = std::make_unique<platform::ScriptedPlayback>(file);
            last = playback.get();
            return playback;
        };
    }
};

} // namespace samplequerytest
