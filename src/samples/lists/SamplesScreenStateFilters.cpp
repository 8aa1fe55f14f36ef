#include "samples/lists/SamplesScreenState.h"

#include <QTimer>

// Knob drags report far more often than a frame, and over a large library a
// filter pass can take longer than one: the first report of a frame drops
// the filtered lists at once, later ones in the same frame only mark them
// due, and the frame's end drops them once more for the latest value.

void SamplesScreenState::moveBpmKnob(const std::optional<HubClosedRange> &value)
{
    if (m_bpmFilter == value)
        return;
    m_bpmFilter = value;
    emit bpmFilterChanged();
    if (!m_knobFrame) {
        m_knobFrame = new QTimer(this);
        m_knobFrame->setInterval(knobFrameMs);
        connect(m_knobFrame, &QTimer::timeout, this, [this] {
            if (!m_knobListDue) {
                m_knobFrame->stop();
                return;
            }
            m_knobListDue = false;
            dropFiltered();
        });
    }
    if (m_knobFrame->isActive()) {
        m_knobListDue = true;
        return;
    }
    m_knobListDue = false;
    dropFiltered();
    m_knobFrame->start();
}

void SamplesScreenState::releaseBpmKnob()
{
    if (m_knobFrame)
        m_knobFrame->stop();
    if (m_knobListDue) {
        m_knobListDue = false;
        dropFiltered();
    }
}
