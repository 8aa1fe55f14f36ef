#pragma once

#include <QApplication>
#include <QDir>
#include <QImage>
#include <QPixmap>
#include <QPainter>
#include <QVBoxLayout>
#include <QWidget>

#include <memory>

#include "../../state/ViewModelRig.h"
#include "../fetch/PreviewRig.h"
#include "core/SampleRow.h"
#include "platform/MediaPlayback.h"
#include "samples/data/HubFavourites.h"
#include "samples/data/HubPackDirectory.h"
#include "samples/data/HubPackSamples.h"
#include "samples/fetch/SamplePreviewPlayer.h"
#include "samples/lists/SamplesScreenState.h"
#include "ui/KimbetTheme.h"

namespace hubtest {

inline SampleRow tableRow(const QString &pack, const QString &id, qint64 index, const QString &title,
                          const QString &path, std::optional<qint64> bpm = std::nullopt,
                          std::optional<QString> key = std::nullopt, SampleForm form = SampleForm::unknown,
                          const QString &category = QString(), std::optional<QString> format = std::nullopt)
{
    SampleRow row;
    row.id = id;
    row.index = index;
    row.title = title;
    row.bpm = bpm;
    row.key = key;
    row.seconds = 1 + index % 9;
    row.category = category;
    row.format = format;
    row.form = form;
    row.isLoop = form == SampleForm::unknown ? std::nullopt : std::optional<bool>(form == SampleForm::loop);
    row.packID = pack;
    row.origin = path.isEmpty() ? SampleRow::Origin::storeRender() : SampleRow::Origin::packFile(path);
    if (path.isEmpty())
        row.previewURL = QUrl(QStringLiteral("http://127.0.0.1:9/media/preview/") + id + QStringLiteral(".wav"));
    return row;
}

inline SamplePackIndex tablePack(const QString &id, const QString &name)
{
    SamplePackIndex pack;
    pack.id = id;
    pack.name = name;
    return pack;
}

// Puts packs and their row lists into the shared stores.
inline void stagePacks(const QList<std::pair<SamplePackIndex, QList<SampleRow>>> &packs)
{
    QList<SamplePackIndex> directory;
    for (const auto &[pack, rows] : packs)
        directory << pack;
    HubPackDirectory::shared().apply(directory, QStringLiteral("live"));
    for (const auto &[pack, rows] : packs)
        HubPackSamples::shared().apply(rows, pack.id, QStringLiteral("live"));
}

// Two packs of a mix of rows: loops, one-shots, a preset, a MIDI file, a
// text file, an upper-case WAV, a store render and rows without tempo or key.
inline QList<std::pair<SamplePackIndex, QList<SampleRow>>> mixedPacks()
{
    const QString a = QStringLiteral("amber");
    const QString b = QStringLiteral("basalt");
    QList<SampleRow> amber{
        tableRow(a, "amber-01", 1, "Dusty Kick 01", "Amber/Drums/Dusty Kick 01.wav", std::nullopt, std::nullopt,
                 SampleForm::oneShot, "Drums", QStringLiteral("wav")),
        tableRow(a, "amber-02", 2, "Warm Keys Loop 92", "Amber/Keys/Warm Keys Loop 92.WAV", 92, QStringLiteral("Am"),
                 SampleForm::loop, "Keys", QStringLiteral("WAV")),
        tableRow(a, "amber-03", 3, "Lead Patch.fxp", "Amber/Presets/Lead Patch.fxp", std::nullopt, std::nullopt,
                 SampleForm::unknown, "Presets", QStringLiteral("fxp")),
        tableRow(a, "amber-04", 4, "Chords 120.mid", "Amber/MIDI/Chords 120.mid", 120, QStringLiteral("C"),
                 SampleForm::unknown, "MIDI", QStringLiteral("mid")),
        tableRow(a, "amber-05", 5, "Read Me.txt", "Amber/Read Me.txt"),
        tableRow(a, "amber-06", 6, "Sub Bass Long Tail One Shot With A Name Too Long For Its Cell",
                 "Amber/Bass/Sub.wav", 140, QStringLiteral("F#min"), SampleForm::oneShot, "Bass & 808",
                 QStringLiteral("wav")),
    };
    QList<SampleRow> basalt{
        tableRow(b, "basalt-01", 1, "Tape Hats 128", "Basalt/Tape Hats 128.wav", 128, QString(), SampleForm::loop,
                 "Drums", QStringLiteral("wav")),
        tableRow(b, "basalt-02", 2, "Store Render Pad", QString(), 100, QStringLiteral("Ebm"), SampleForm::loop,
                 "Pads", QStringLiteral("wav")),
        tableRow(b, "basalt-03", 3, "Vox Chop", "Basalt/Vox Chop.wav", 95, QStringLiteral("G"), SampleForm::oneShot,
                 "Vocals", QStringLiteral("wav")),
    };
    return {{tablePack(a, "Amber Room"), amber}, {tablePack(b, "Basalt Tapes"), basalt}};
}

// The preview player over scripted playback.
struct ScriptedPlayer
{
    ScriptedPlayer()
        : player({nullptr, nullptr, nullptr, nullptr})
    {
        player.setPlaybackFactory([this](const QString &file) -> std::unique_ptr<platform::MediaPlayback> {
            auto playback = std::make_unique<platform::ScriptedPlayback>(file);
            last = playback.get();
            return playback;
        });
    }

    SamplePreviewPlayer player;
    QPointer<platform::ScriptedPlayback> last;
};

// A dark page behind a widget, as the samples page shows it.
class DarkPage final : public QWidget
{
public:
    explicit DarkPage(QWidget *parent = nullptr)
        : QWidget(parent)
    {
        setAutoFillBackground(true);
        QPalette palette = this->palette();
        palette.setColor(QPalette::Window, KimbetTheme::bgBase());
        setPalette(palette);
    }
};

inline QString pngFolder()
{
    const QString folder = QStringLiteral("/tmp/table-png");
    QDir().mkpath(folder);
    return folder;
}

// The widget drawn over the page's dark ground, as the samples page shows it.
inline void savePng(QWidget &widget, const QString &name)
{
    QPixmap picture(widget.size());
    picture.fill(KimbetTheme::bgBase());
    widget.render(&picture, QPoint(), QRegion(), QWidget::DrawChildren);
    picture.save(pngFolder() + QLatin1Char('/') + name + QStringLiteral(".png"));
}

} // namespace hubtest
