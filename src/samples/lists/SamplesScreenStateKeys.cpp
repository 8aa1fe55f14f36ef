#include "samples/lists/SamplesScreenState.h"

#include "samples/fetch/SamplePreviewPlayer.h"

// The page's keys: space plays or pauses, the arrows step through the listed
// sounds, escape closes what is open or clears the filters.

std::optional<int> SamplesScreenState::rowOfCurrent()
{
    if (!m_player || !m_player->current())
        return std::nullopt;
    const QString &id = m_player->current()->id;
    const HubPickedRows list = rows();
    for (int i = 0; i < list.size(); ++i)
        if (list.at(i).id == id)
            return i;
    return std::nullopt;
}

void SamplesScreenState::toggleCurrent()
{
    if (!m_player)
        return;
    if (rowOfCurrent()) {
        if (m_player->isPlaying())
            m_player->pause();
        else
            m_player->resume();
        return;
    }
    for (const SampleRow &row : rows())
        if (row.kind() == SampleRow::Kind::audio) {
            m_player->play(row, 0);
            return;
        }
}

void SamplesScreenState::step(int delta)
{
    if (!m_player)
        return;
    const HubPickedRows list = rows();
    if (list.isEmpty())
        return;
    if (const std::optional<int> at = rowOfCurrent()) {
        for (qsizetype j = *at + delta; j >= 0 && j < list.size(); j += delta)
            if (list.at(j).kind() == SampleRow::Kind::audio) {
                m_player->play(list.at(j), 0);
                return;
            }
        return;
    }
    for (const SampleRow &row : list)
        if (row.kind() == SampleRow::Kind::audio) {
            m_player->play(row, 0);
            return;
        }
}

SamplesScreenState::KeyAnswer SamplesScreenState::handle(int key)
{
    switch (key) {
    case Qt::Key_Space:
        if (m_searchFocused)
            return KeyAnswer::ignored;
        toggleCurrent();
        return KeyAnswer::handled;
    case Qt::Key_Down:
        if (m_searchFocused)
            return KeyAnswer::ignored;
        step(1);
        return KeyAnswer::handled;
    case Qt::Key_Up:
        if (m_searchFocused)
            return KeyAnswer::ignored;
        step(-1);
        return KeyAnswer::handled;
    case Qt::Key_Escape:
        if (m_filterPanel) {
            setFilterPanel(std::nullopt);
            return KeyAnswer::handled;
        }
        if (m_menu) {
            setMenu(std::nullopt);
            return KeyAnswer::handled;
        }
        if (hasFilter()) {
            clearFilters();
            return KeyAnswer::handled;
        }
        return KeyAnswer::ignored;
    default: return KeyAnswer::ignored;
    }
}
