#pragma once

#include <QList>
#include <QPointer>
#include <QWidget>

class HubChip;
class HubViewModel;

// The chips of the sections under the current top-level section.
class HubSectionChips final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(HubSectionChips)

public:
    explicit HubSectionChips(HubViewModel *viewModel, QWidget *parent = nullptr);
    QList<HubChip *> chips() const;

private:
    void rebuild();
    QPointer<HubViewModel> m_viewModel;
    QList<HubChip *> m_chips;
};
