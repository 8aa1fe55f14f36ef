#pragma once

#include <QWidget>

#include "core/SampleRow.h"
#include "samples/lists/HubSampleRowActions.h"

// The picture that follows the pointer while a row is dragged: the file's
// name over its facts, and on the right what the drag hands over.
class HubDragGhost final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(HubDragGhost)

public:
    using DragKind = HubSampleRowActions::DragKind;

    HubDragGhost(const SampleRow &row, DragKind kind, QWidget *parent = nullptr);

    static QString headline(const SampleRow &row, DragKind kind);
    static QString facts(const SampleRow &row, DragKind kind);
    static QString kindWord(DragKind kind);
    // The maker's web address as the store ghost names it (configuration
    // "KIMBET_WEB_ADDRESS", else the web origin's host).
    static QString makerAddress();

    QString headline() const { return headline(m_row, m_kind); }
    QString facts() const { return facts(m_row, m_kind); }

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    SampleRow m_row;
    DragKind m_kind;
};
