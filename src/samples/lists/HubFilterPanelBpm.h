#pragma once

#include <functional>
#include <optional>

#include <QString>
#include <QWidget>

#include "samples/query/HubClosedRange.h"
#include "samples/lists/HubFilterPanels.h"

class QLabel;
class QLineEdit;

// The two-knob tempo slider: a track, the brand bar between the knobs, and
// two 12-point knobs, the high one over the low one. A press on a knob acts
// at once; the low knob cannot pass the high one nor the high one the low.
class HubBpmSlider final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(HubBpmSlider)

public:
    HubBpmSlider(const HubClosedRange &bounds, qint64 low, qint64 high,
                 std::function<void(qint64, qint64)> onChange, QWidget *parent = nullptr);

    void setValues(const HubClosedRange &bounds, qint64 low, qint64 high);
    const HubClosedRange &bounds() const { return m_bounds; }
    qint64 low() const { return m_low; }
    qint64 high() const { return m_high; }
    // A knob is held: its reports come as the pointer moves.
    bool isDragging() const { return m_dragging != Knob::none; }

    static constexpr double knobSide = 12;
    // The left edge of the knob of `value` in a slider `width` wide.
    static double knobX(const HubClosedRange &bounds, qint64 value, double width);
    // The tempo at a knob offset `x` along `usable` points of track.
    static qint64 value(const HubClosedRange &bounds, double x, double usable);

    QSize sizeHint() const override { return QSize(200, 20); }

signals:
    // The held knob was let go, after its last report.
    void knobReleased();

public:
    QSize minimumSizeHint() const override { return QSize(24, 20); }

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    enum class Knob { none, low, high };
    QRectF knobRect(qint64 value) const;
    double usable() const;
    void drag(double pointerX);

    HubClosedRange m_bounds;
    qint64 m_low;
    qint64 m_high;
    std::function<void(qint64, qint64)> m_onChange;
    Knob m_dragging = Knob::none;
};

// The tempo filter panel: RANGE (two wells and the slider) and EXACT (one
// well). Every edit sets the filter at once; SAVE and Return only close.
// The wells keep ASCII digits only, three at most.
class HubBpmPanel final : public HubFilterPanelShell
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(HubBpmPanel)

public:
    using OnChange = std::function<void(const std::optional<HubClosedRange> &)>;

    HubBpmPanel(const HubClosedRange &bounds, const std::optional<HubClosedRange> &selection, OnChange onChange,
                std::function<void()> onClose, QWidget *parent = nullptr);

    // The screen's values again: the wells, the tab and the focus stay as
    // they are; CLEAR follows the selection, the slider and notes the bounds.
    void setBounds(const HubClosedRange &bounds);
    void setSelection(const std::optional<HubClosedRange> &selection);
    void setOnChange(OnChange onChange) { m_onChange = std::move(onChange); }

    int tab() const { return m_tab; }
    void setTab(int tab);
    QLineEdit *minWell() const { return m_min; }
    QLineEdit *maxWell() const { return m_max; }
    QLineEdit *exactWell() const { return m_exact; }
    HubBpmSlider *slider() const { return m_slider; }
    QString exactNote() const;

    // A well's text as a number: an optional sign and ASCII digits within
    // 64 bits; none for anything else.
    static std::optional<qint64> readInteger(const QString &text);
    // What a well keeps of a typed text: its ASCII digits, the first three.
    static QString wellText(const QString &typed);

private:
    QLineEdit *well(const QString &placeholder);
    void edited(QLineEdit *well, const QString &text);
    void clear();
    void report(const std::optional<HubClosedRange> &range);
    void applyRange();
    void applyExact();
    void syncViews();

    HubClosedRange m_bounds;
    std::optional<HubClosedRange> m_selection;
    OnChange m_onChange;
    int m_tab = 0;
    QWidget *m_range = nullptr;
    QWidget *m_exactView = nullptr;
    QLineEdit *m_min = nullptr;
    QLineEdit *m_max = nullptr;
    QLineEdit *m_exact = nullptr;
    HubBpmSlider *m_slider = nullptr;
    QLabel *m_lowerNote = nullptr;
    QLabel *m_upperNote = nullptr;
    QLabel *m_note = nullptr;
};
