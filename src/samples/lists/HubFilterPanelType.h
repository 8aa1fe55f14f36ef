#pragma once

#include <functional>
#include <optional>

#include <QList>
#include <QString>

#include "samples/lists/HubFilterPanels.h"

// The type filter panel: LOOPS or ONE-SHOTS, one at most; a click on the
// chosen one clears it.
class HubTypePanel final : public HubFilterPanelShell
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(HubTypePanel)

public:
    using OnType = std::function<void(const std::optional<QString> &)>;

    struct Option
    {
        QString label;
        QString value;
    };
    // LOOPS reports "LOOP", ONE-SHOTS "ONE SHOT": the words the screen's type
    // filter compares with.
    static const QList<Option> &options();

    HubTypePanel(const std::optional<QString> &type, OnType onType, std::function<void()> onClose,
                 QWidget *parent = nullptr);

    void setType(const std::optional<QString> &type);
    HubFilterPanelToggle *line(int index) const { return m_lines.value(index); }

private:
    void refresh();

    std::optional<QString> m_type;
    OnType m_onType;
    QList<HubFilterPanelToggle *> m_lines;
};
