#pragma once

#include <QAbstractButton>
#include <QPointer>
#include <QWidget>

#include "core/SampleRow.h"
#include "samples/lists/HubSymbols.h"

class CachedRemoteImage;
class HubChip;
class HubViewModel;
class HubWaveform;
class SamplePreviewPlayer;

// A transport button of the dock: one glyph, drawn by us.
class HubTransportButton final : public QAbstractButton
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(HubTransportButton)

public:
    HubTransportButton(HubSymbol symbol, double size, const QColor &color, int width, QWidget *parent = nullptr);
    HubSymbol symbol() const { return m_symbol; }
    void setSymbol(HubSymbol symbol);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    HubSymbol m_symbol;
    double m_size;
    QColor m_color;
    int m_width;
};

// The strip of the sample being previewed: the pack's cover, the title and
// a line of facts (or the playback failure), back / play-pause / stop, the
// waveform that shows and sets the position, the time, and LOOP. It lays
// its parts out inside the width it is given and shows nothing while the
// player has no current sample. The shell gives it its frame and ground.
class HubPlayerDock final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(HubPlayerDock)

public:
    // The view model is handed over like to every view; the dock reads
    // nothing of it.
    HubPlayerDock(SamplePreviewPlayer *player, HubViewModel *viewModel, QWidget *parent = nullptr);

    // "m:ss" of the whole seconds (a negative or non-finite value reads as 0).
    static QString time(double seconds);
    // The total of a sound: whole seconds rounded half up, at least one for
    // any sound at all, as its row's length reads (a 0.98-second sound is
    // 0:01 long, not 0:00); 0:00 only for none.
    static QString totalTime(double seconds);
    // The fact line under the title: the failure in capitals, else the
    // source word, BPM, key and pack name within 30 characters.
    QString dockSubline(const SampleRow &row) const;
    // The waveform's width in a dock `width` wide.
    static double waveWidth(double width);

    SamplePreviewPlayer *player() const { return m_player; }
    QString titleText() const;
    QString factText() const;
    QString timeText() const;
    // The waveform's progress: time / length, 0 without a length.
    double progress() const;

    HubWaveform *waveform() const { return m_wave; }
    HubTransportButton *backButton() const { return m_back; }
    HubTransportButton *playButton() const { return m_play; }
    HubTransportButton *stopButton() const { return m_stop; }
    HubChip *loopChip() const { return m_loop; }
    CachedRemoteImage *cover() const { return m_cover; }

    QSize sizeHint() const override { return QSize(1000, 84); }

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void onCurrentChanged();
    void onTime();
    void place();

    QPointer<SamplePreviewPlayer> m_player;
    QPointer<HubViewModel> m_viewModel;
    QWidget *m_coverFrame;
    CachedRemoteImage *m_cover;
    HubTransportButton *m_back;
    HubTransportButton *m_play;
    HubTransportButton *m_stop;
    HubWaveform *m_wave;
    HubChip *m_loop;
};
