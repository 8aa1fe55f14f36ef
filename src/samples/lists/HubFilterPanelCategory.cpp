#include "samples/lists/HubFilterPanelCategory.h"

#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

#include "ui/KimbetCheckbox.h"
#include "ui/KimbetPaint.h"
#include "ui/KimbetTheme.h"

namespace {

constexpr int listHeight = 330;

// A check box, the name upper-cased and the count at the far end.
class CategoryLine final : public HubFilterPanelToggle
{
public:
    CategoryLine(const HubCategoryRow &row, QWidget *parent)
        : HubFilterPanelToggle(parent)
        , m_count(QString::number(row.count))
    {
        setObjectName(row.name);
        setText(row.name.toUpper());
        setAccessibleName(text());
        setFixedHeight(28);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    }

    QSize sizeHint() const override { return QSize(200, 28); }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        const double on = onProgress();
        const QRectF box(0, (height() - 14) / 2.0, 14, 14);
        QColor fill = KimbetTheme::brand();
        fill.setAlphaF(float(on));
        p.fillRect(box, fill);
        kimbetpaint::strokeInside(p, box, mix(KimbetTheme::strokeSoft(), KimbetTheme::brand(), on));
        if (on > 0) {
            // The check mark: about 8 points, bold, on the brand square.
            QColor ink = KimbetTheme::textInverse();
            ink.setAlphaF(float(on));
            p.setRenderHint(QPainter::Antialiasing);
            p.setPen(QPen(ink, 1.8, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
            p.setBrush(Qt::NoBrush);
            p.drawPath(KimbetCheckTick::path(box.adjusted(1.5, 1.5, -1.5, -1.5)));
        }
        const QFont countFont = KimbetTheme::mono(10, 0.66);
        const double countWidth = kimbetpaint::lineWidth(m_count, countFont);
        p.setRenderHint(QPainter::TextAntialiasing);
        kimbetpaint::drawLine(p, countFont, KimbetTheme::textMid(), m_count,
                              QPointF(width() - countWidth, (height() - kimbetpaint::lineHeight(countFont)) / 2.0));
        const QFont nameFont = KimbetTheme::mono(11, 0.66);
        const double left = 14 + 10;
        kimbetpaint::drawLine(p, nameFont, mix(KimbetTheme::textHi(), KimbetTheme::textWhite(), on), text(),
                              QPointF(left, (height() - kimbetpaint::lineHeight(nameFont)) / 2.0),
                              std::max(0.0, width() - left - 10 - 8 - countWidth));
    }

private:
    QString m_count;
};

} // namespace

HubCategoryPanel::HubCategoryPanel(const QList<Row> &rows, const QSet<QString> &chosen, OnChoose onChoose,
                                   std::function<void()> onClose, QWidget *parent)
    : HubFilterPanelShell({}, 0, {}, QStringLiteral("CLOSE"), !chosen.isEmpty(),
                          [this] {
                              if (m_onChoose)
                                  m_onChoose({});
                          },
                          std::move(onClose), parent)
    , m_rows(rows)
    , m_chosen(chosen)
    , m_onChoose(std::move(onChoose))
    , m_scroll(new QScrollArea(this))
    , m_list(new QWidget)
    , m_column(new QVBoxLayout(m_list))
{
    m_scroll->setFixedHeight(listHeight);
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setWidgetResizable(true);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    m_scroll->verticalScrollBar()->setStyleSheet(QStringLiteral(
        "QScrollBar:vertical { background: transparent; width: 6px; margin: 0; }"
        "QScrollBar::handle:vertical { background: rgba(255, 255, 255, 64); min-height: 24px; border-radius: 3px; }"
        "QScrollBar::add-line:vertical, QScrollBar::sub-line:vertical { height: 0; }"
        "QScrollBar::add-page:vertical, QScrollBar::sub-page:vertical { background: none; }"));
    m_column->setContentsMargins(0, 0, 0, 0);
    m_column->setSpacing(2);
    m_column->addStretch(1);
    m_scroll->setWidget(m_list);
    // The panel's ground shows through: the scroll area would fill itself
    // and its list with the palette's base colour.
    m_scroll->viewport()->setAutoFillBackground(false);
    m_list->setAutoFillBackground(false);
    setContent(m_scroll);
    rebuild();
}

void HubCategoryPanel::setRows(const QList<Row> &rows)
{
    if (rows == m_rows)
        return;
    m_rows = rows;
    rebuild();
}

void HubCategoryPanel::setChosen(const QSet<QString> &chosen)
{
    m_chosen = chosen;
    refresh();
}

void HubCategoryPanel::rebuild()
{
    for (HubFilterPanelToggle *line : std::as_const(m_lines)) {
        m_column->removeWidget(line);
        line->hide();
        line->deleteLater();
    }
    m_lines.clear();
    int at = 0;
    for (const Row &row : std::as_const(m_rows)) {
        auto *line = new CategoryLine(row, m_list);
        const QString name = row.name;
        connect(line, &QAbstractButton::clicked, this, [this, name] {
            // Only the clicked name comes and goes: a chosen name that no
            // line shows stays chosen.
            QSet<QString> next = m_chosen;
            if (!next.remove(name))
                next.insert(name);
            if (m_onChoose)
                m_onChoose(next);
        });
        line->setOn(m_chosen.contains(name));
        m_lines.append(line);
        m_column->insertWidget(at++, line);
    }
    refresh();
}

void HubCategoryPanel::refresh()
{
    for (HubFilterPanelToggle *line : std::as_const(m_lines))
        line->setOn(m_chosen.contains(line->objectName()));
    setClearEnabled(!m_chosen.isEmpty());
}
