/*
 * Shows a row of clickable chips, one for each section that hubnav groups with the view model's
 * selected section, with the selected one marked. Every selection change rebuilds the whole row,
 * and a chip click sets the selection, which triggers that rebuild.
 */
#include "state/views/HubSectionChips.h"

#include <QHBoxLayout>

#include "state/HubNavSection.h"
#include "state/HubViewModel.h"
#include "ui/HubChips.h"

// --- HubSectionChips -------------------------------------------------------

HubSectionChips::HubSectionChips(HubViewModel *viewModel, QWidget *parent)
    : QWidget(parent)
    , m_viewModel(viewModel)
{
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(12);
    if (m_viewModel)
        connect(m_viewModel, &HubViewModel::selectedSectionChanged, this, &HubSectionChips::rebuild);
    rebuild();
}

QList<HubChip *> HubSectionChips::chips() const
{
    return m_chips;
}

void HubSectionChips::rebuild()
{
    // A chip may be the sender of this change: let it go later.
    auto *row = static_cast<QHBoxLayout *>(layout());
    // The layout items are taken out and deleted first; the chips are children of this widget and
    // are only released through deleteLater below.
    while (row->count() > 0)
        delete row->takeAt(0);
    for (HubChip *chip : std::as_const(m_chips)) {
        chip->hide();
        chip->deleteLater();
    }
    m_chips.clear();
    if (!m_viewModel)
        return;
    const auto current = m_viewModel->selectedSection();
    for (auto s : hubnav::sections(hubnav::containing(current))) {
        auto *chip = new HubChip(hubnav::chipTitle(s), s == current, this);
        connect(chip, &QAbstractButton::clicked, this, [this, s] {
            // Re-selecting the current section is skipped, so clicking the chip that is already
            // marked causes no rebuild.
            if (m_viewModel && m_viewModel->selectedSection() != s)
                m_viewModel->setSelectedSection(s);
        });
        row->addWidget(chip);
        m_chips.append(chip);
    }
    // The trailing stretch keeps the chips packed at their natural width on the left.
    row->addStretch(1);
}
