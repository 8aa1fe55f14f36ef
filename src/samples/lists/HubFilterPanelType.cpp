#include "samples/lists/HubFilterPanelType.h"

#include <QPainter>
#include <QVBoxLayout>

#include "ui/KimbetPaint.h"
#include "ui/KimbetTheme.h"

namespace {

// A radio mark and the option's label.
class TypeLine final : public HubFilterPanelToggle
{
public:
    TypeLine(const QString &label, QWidget *parent)
        : HubFilterPanelToggle(parent)
    {
        setText(label);
        setAccessibleName(label);
        setFixedHeight(28);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    }

    QSize sizeHint() const override { return QSize(120, 28); }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const double on = onProgress();
        const QRectF mark(0, (height() - 11) / 2.0, 11, 11);
        QColor fill = KimbetTheme::brand();
        fill.setAlphaF(float(on));
        p.setPen(QPen(mix(KimbetTheme::strokeSoft(), KimbetTheme::brand(), on), 1.0));
        p.setBrush(fill);
        p.drawEllipse(mark.adjusted(0.5, 0.5, -0.5, -0.5));
        const QFont font = KimbetTheme::mono(11, 0.66);
        p.setRenderHint(QPainter::TextAntialiasing);
        kimbetpaint::drawLine(p, font, mix(KimbetTheme::textHi(), KimbetTheme::textWhite(), on), text(),
                              QPointF(11 + 10, (height() - kimbetpaint::lineHeight(font)) / 2.0));
    }
};

} // namespace

const QList<HubTypePanel::Option> &HubTypePanel::options()
{
    static const QList<Option> all{{QStringLiteral("LOOPS"), QStringLiteral("LOOP")},
                                   {QStringLiteral("ONE-SHOTS"), QStringLiteral("ONE SHOT")}};
    return all;
}

HubTypePanel::HubTypePanel(const std::optional<QString> &type, OnType onType, std::function<void()> onClose,
                           QWidget *parent)
    : HubFilterPanelShell({}, 0, {}, QStringLiteral("CLOSE"), type.has_value(),
                          [this] {
                              if (m_onType)
                                  m_onType(std::nullopt);
                          },
                          std::move(onClose), parent)
    , m_type(type)
    , m_onType(std::move(onType))
{
    auto *content = new QWidget(this);
    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(6);
    for (const Option &option : options()) {
        auto *line = new TypeLine(option.label, content);
        const QString value = option.value;
        connect(line, &QAbstractButton::clicked, this, [this, value] {
            if (m_onType)
                m_onType(m_type == value ? std::nullopt : std::optional(value));
        });
        m_lines.append(line);
        column->addWidget(line);
    }
    setContent(content);
    refresh();
}

void HubTypePanel::setType(const std::optional<QString> &type)
{
    m_type = type;
    refresh();
}

void HubTypePanel::refresh()
{
    for (int i = 0; i < m_lines.size(); ++i)
        m_lines.at(i)->setOn(m_type == options().at(i).value);
    setClearEnabled(m_type.has_value());
}
