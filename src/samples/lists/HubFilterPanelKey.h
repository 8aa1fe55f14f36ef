#pragma once

#include <functional>
#include <optional>

#include <QList>
#include <QSet>
#include <QString>

#include "samples/lists/HubFilterPanels.h"
#include "samples/query/HubKeyName.h"

// The key filter panel: the twelve roots as a keyboard (black keys over
// white ones), labelled with flats or sharps by tab, and the two modes.
// Roots no row has are grey and cannot be clicked. Opens on SHARP KEYS.
class HubKeyPanel final : public HubFilterPanelShell
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(HubKeyPanel)

public:
    using OnRoots = std::function<void(const QSet<QString> &)>;
    using OnMode = std::function<void(const std::optional<HubKeyMode> &)>;

    HubKeyPanel(const QSet<QString> &roots, const std::optional<HubKeyMode> &mode, const QSet<QString> &available,
                OnRoots onRoots, OnMode onMode, std::function<void()> onClose, QWidget *parent = nullptr);

    void setRoots(const QSet<QString> &roots);
    void setMode(const std::optional<HubKeyMode> &mode);
    void setAvailable(const QSet<QString> &available);

    int tab() const { return m_tab; }
    // The button of a root (sharp name) or of a mode.
    HubFilterPanelToggle *keyButton(const QString &root) const;
    HubFilterPanelToggle *modeButton(HubKeyMode mode) const;
    // The caption a root shows on the tab: its flat name with the music flat
    // sign on FLAT KEYS (tab 0), itself on SHARP KEYS.
    static QString caption(const QString &root, int tab);

private:
    void setTab(int tab);
    void refresh();

    QSet<QString> m_roots;
    std::optional<HubKeyMode> m_mode;
    QSet<QString> m_available;
    OnRoots m_onRoots;
    OnMode m_onMode;
    int m_tab = 1;
    QList<HubFilterPanelToggle *> m_keys;
    QList<HubFilterPanelToggle *> m_modes;
};
