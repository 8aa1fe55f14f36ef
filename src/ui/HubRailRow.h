#pragma once

#include <functional>
#include <optional>

#include <QColor>
#include <QWidget>

#include "ui/KimbetControl.h"

class HubProgressBar;

// A small filled word on a rail row ("FREE").
struct HubRailChip
{
    QString word;
    QColor fill;
    bool operator==(const HubRailChip &) const = default;
};

class HubRailChipView final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(HubRailChipView)

public:
    explicit HubRailChipView(const HubRailChip &chip, QWidget *parent = nullptr);
    HubRailChip chip() const { return m_chip; }
    void setChip(const HubRailChip &chip);
    QSize sizeHint() const override { return {40, 18}; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    HubRailChip m_chip;
};

// One product row of a rail: accent bar, name and status line, chip and
// trailing word, with a 2-point progress bar under it while a transfer runs.
class HubRailRow final : public KimbetControl
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(HubRailRow)

public:
    struct Fields
    {
        QString name;
        QString subline;
        QColor sublineColor;
        QString trailing;
        QColor trailingColor;
        std::optional<QColor> accent;
        bool isSelected = false;
        std::optional<double> progress;
        QColor progressAccent;
        std::optional<HubRailChip> chip;
        std::function<void()> action;
    };

    explicit HubRailRow(Fields fields, QWidget *parent = nullptr);
    const Fields &fields() const { return m_fields; }
    // New values for the same product: the row, its chip and its bar stay.
    void setFields(Fields fields);
    HubRailChipView *chipView() const { return m_chip; }
    HubProgressBar *progressBar() const { return m_bar; }
    // How far the selected look has come in, 0 to 1: it fades over the
    // kit's state duration when the row is chosen or left.
    double selectionProgress() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return {0, sizeHint().height()}; }

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void placeParts();
    Fields m_fields;
    HubRailChipView *m_chip = nullptr;
    HubProgressBar *m_bar = nullptr;
    KimbetTween *m_selection = nullptr;
};
