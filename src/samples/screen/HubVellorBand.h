#pragma once

#include <optional>

#include <QPointer>
#include <QString>
#include <QUrl>
#include <QWidget>

#include "core/ProductItem.h"
#include "state/HubProductStatus.h"

class HubViewModel;
class HubVellorBandFace;

// One visible state of the DAW plug-in band. The in-flight phases
// (downloading, paused, queued, installing, readyToInstall) carry the hint
// line and the progress bar.
struct HubVellorBandPhase
{
    enum class Kind { installed, notInstalled, downloading, paused, queued, installing, readyToInstall, failed };

    Kind kind = Kind::notInstalled;
    // installed: the installed plug-in formats, possibly empty.
    QString formats;
    // notInstalled: whether the install button is enabled.
    bool canInstall = false;
    // downloading, paused: the fraction received; absent while unknown.
    std::optional<double> fraction;

    static HubVellorBandPhase installed(const QString &formats) { return {Kind::installed, formats, false, {}}; }
    static HubVellorBandPhase notInstalled(bool canInstall) { return {Kind::notInstalled, {}, canInstall, {}}; }
    static HubVellorBandPhase downloading(std::optional<double> f) { return {Kind::downloading, {}, false, f}; }
    static HubVellorBandPhase paused(std::optional<double> f) { return {Kind::paused, {}, false, f}; }
    static HubVellorBandPhase queued() { return {Kind::queued, {}, false, {}}; }
    static HubVellorBandPhase installing() { return {Kind::installing, {}, false, {}}; }
    static HubVellorBandPhase readyToInstall() { return {Kind::readyToInstall, {}, false, {}}; }
    static HubVellorBandPhase failed() { return {Kind::failed, {}, false, {}}; }

    bool isInFlight() const;
    // The status word and its colour.
    QString statusWord() const;
    QColor statusColor() const;
    // The button's title ("" while installing: an empty space instead), its
    // look, and how much of the bar is filled (0...1).
    QString buttonTitle() const;
    bool buttonFilled() const;
    bool buttonDisabled() const;
    double barFill() const;

    bool operator==(const HubVellorBandPhase &) const = default;
};

// The band at the top of the samples browse view that offers the DAW
// plug-in (Vellor) and carries its whole install life: copy, install state,
// progress and one action. It owns no install logic: the phase is derived
// from the state object on every change, and every action is a call of it.
// Without a catalogue row and nothing on disk it takes no room at all.
class HubVellorBand final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(HubVellorBand)

public:
    HubVellorBand(HubViewModel *viewModel, QWidget *parent = nullptr);
    ~HubVellorBand() override;

    // The guide the installed band opens.
    static const QUrl &guideURL();

    // The phase of a catalogue row from its status and its formats text.
    static HubVellorBandPhase resolve(const ProductItem &row, const HubProductStatus &status, const QString &formats);

    // The shown phase; none while the band shows nothing.
    std::optional<HubVellorBandPhase> phase() const;
    const std::optional<QString> &looseFormats() const { return m_looseFormats; }
    HubVellorBandFace *face() const { return m_face; }

    // Scans the disk for a plug-in installed without a catalogue row (also
    // run when the band is shown and when the application becomes active).
    void rescanLoose();

protected:
    void showEvent(QShowEvent *event) override;

private:
    void sync();
    void install();
    void cancel();
    void openInstaller();
    void openGuide();

    QPointer<HubViewModel> m_viewModel;
    std::optional<QString> m_looseFormats;
    HubVellorBandFace *m_face;
    bool m_syncQueued = false;
};
