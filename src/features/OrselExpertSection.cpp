#include "features/OrselExpertSection.h"

#include <cmath>

#include <QBoxLayout>
#include <QPainter>

#include "ui/HubParagraph.h"
#include "ui/HubPageWell.h"
#include "ui/HubWords.h"
#include "ui/KimbetPaint.h"
#include "ui/KimbetTheme.h"

namespace {

HubParagraph *wrapped(const QString &text, double size, double tracking, double lineSpacing, QWidget *parent)
{
    auto *paragraph = new HubParagraph(text, KimbetTheme::mono(size, tracking), KimbetTheme::textHi(),
                                       HubParagraph::Mode::wraps, parent);
    paragraph->setLineSpacing(lineSpacing);
    return paragraph;
}

// The column's head: the name and, on the same baseline at the far end,
// the platforms.
class DAWHead final : public QWidget
{
public:
    DAWHead(const QString &name, QWidget *parent)
        : QWidget(parent)
        , m_name(name)
    {
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    }
    static QFont nameFont() { return KimbetTheme::monoMedium(15, 0.3); }
    static QFont platformFont() { return KimbetTheme::mono(10, 2); }
    static QString platforms() { return QStringLiteral("LINUX  +  WINDOWS"); }
    QSize sizeHint() const override
    {
        const double w = kimbetpaint::lineWidth(m_name, nameFont()) + 8 + kimbetpaint::lineWidth(platforms(), platformFont());
        return kimbetpaint::ceilSize(w, std::max(kimbetpaint::lineHeight(nameFont()), kimbetpaint::lineHeight(platformFont())));
    }
    QSize minimumSizeHint() const override { return {0, sizeHint().height()}; }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        const QFontMetricsF name(nameFont());
        const QFontMetricsF platform(platformFont());
        const double baseline = std::max(name.ascent(), platform.ascent());
        const double platformWidth = platform.horizontalAdvance(platforms());
        const double nameRoom = std::max(0.0, width() - platformWidth - 8);
        QString shownName = m_name;
        if (name.horizontalAdvance(shownName) > nameRoom)
            shownName = name.elidedText(shownName, Qt::ElideRight, nameRoom);
        p.setFont(nameFont());
        p.setPen(KimbetTheme::textWhite());
        p.drawText(QPointF(0, baseline), shownName);
        p.setFont(platformFont());
        p.setPen(KimbetTheme::textMid());
        p.drawText(QPointF(width() - platformWidth, baseline), platforms());
    }

private:
    QString m_name;
};

// One guide step: its title in a 180-point column, its text beside it.
class StepRow final : public QWidget
{
public:
    StepRow(const HubOrsel::DAW::Step &step, QWidget *parent)
        : QWidget(parent)
    {
        auto *row = new QHBoxLayout(this);
        row->setContentsMargins(0, 13, 0, 13);
        row->setSpacing(0);
        auto *title = new HubParagraph(step.title, KimbetTheme::mono(9, 1.44), KimbetTheme::textMid(),
                                       HubParagraph::Mode::oneLine, this);
        title->setFixedWidth(180);
        title->setContentsMargins(0, 0, 0, 0);
        auto *titleBox = new QVBoxLayout;
        titleBox->setContentsMargins(0, 3, 0, 0);
        titleBox->addWidget(title);
        titleBox->addStretch(1);
        row->addLayout(titleBox);
        row->addWidget(wrapped(step.body, 12, 0.24, 3, this), 1, Qt::AlignTop);
    }
};

} // namespace

// ---- OrselExpertCard ----

OrselExpertCard::OrselExpertCard(const QString &index, const QString &title, const QString &text, QWidget *parent)
    : QWidget(parent)
    , m_index(index)
    , m_title(title)
{
    setMinimumHeight(minimumCardHeight);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(28, 28, 28, 28);
    column->setSpacing(14);
    column->addWidget(new HubParagraph(index, KimbetTheme::mono(9, 1.44), QColor::fromRgb(110, 115, 124),
                                       HubParagraph::Mode::oneLine, this));
    auto *heading = new HubParagraph(title, KimbetTheme::monoMedium(15, 0.3), KimbetTheme::textWhite(), HubParagraph::Mode::oneLine, this);
    heading->setMinimumScale(0.8);
    column->addWidget(heading);
    column->addWidget(wrapped(text, 13, 0.26, 4, this));
    column->addStretch(1);
}

QColor OrselExpertCard::ground()
{
    return KimbetTheme::bgBase();
}

QColor OrselExpertCard::edge()
{
    return QColor::fromRgb(38, 40, 46);
}

void OrselExpertCard::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.fillRect(rect(), ground());
    kimbetpaint::strokeInside(p, rect(), edge());
}

// ---- OrselDAWColumn ----

OrselDAWColumn::OrselDAWColumn(const HubOrsel::DAW &daw, QWidget *parent)
    : QWidget(parent)
    , m_daw(daw)
{
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(28, 26, 28, 12);
    column->setSpacing(0);
    column->addWidget(new DAWHead(daw.name, this));
    column->addSpacing(12);
    column->addWidget(wrapped(daw.body, 13, 0.26, 4, this));
    column->addSpacing(14);
    for (const HubOrsel::DAW::Step &step : daw.steps) {
        auto *rule = new HubHairline(0.75, this);
        column->addWidget(rule);
        auto *row = new StepRow(step, this);
        column->addWidget(row);
        m_rules.append(rule);
        m_steps.append(row);
    }
    column->addStretch(1);
}

void OrselDAWColumn::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.fillRect(rect(), OrselExpertCard::ground());
    kimbetpaint::strokeInside(p, rect(), OrselExpertCard::edge());
}

// ---- OrselExpertSection ----

OrselExpertSection::OrselExpertSection(std::function<void()> onGuide, QWidget *parent)
    : QWidget(parent)
{
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    column->addSpacing(38);
    auto *header = new QHBoxLayout;
    header->setContentsMargins(0, 0, 0, 0);
    header->setSpacing(12);
    header->addWidget(new HubSectionTag(QStringLiteral("EXPERT")), 0, Qt::AlignVCenter);
    header->addStretch(1);
    m_guide = new HubClickableWord(QStringLiteral("HOW EXPERT WORKS   \u2192"), KimbetTheme::mono(10, 2),
                                   KimbetTheme::textMid(), KimbetTheme::textMid(), this);
    header->addWidget(m_guide, 0, Qt::AlignVCenter);
    connect(m_guide, &QAbstractButton::clicked, this, [onGuide] {
        if (onGuide)
            onGuide();
    });
    column->addLayout(header);

    column->addSpacing(18);
    m_cardRow = new QBoxLayout(QBoxLayout::LeftToRight);
    m_cardRow->setSpacing(16);
    const QList<std::pair<QString, QString>> cards{
        {QStringLiteral("READS THE GENRE"),
         QStringLiteral("\"Your 9th chords, the e-piano and the vocal at 140 read as R&B, so half-time.\" Orsel says in "
                        "one line what it read.")},
        {QStringLiteral("ONE QUESTION WHEN IT'S CLOSE"),
         QStringLiteral("\"At 123 BPM, should I write this as pop, house or neo-soul?\" On an empty set it asks what kind "
                        "of beat you want.")},
        {QStringLiteral("FINDS THE KEY"),
         QStringLiteral("From your chords, Live's Scale or a sample's name. When it can't tell, it asks: minor or major?")},
    };
    for (qsizetype i = 0; i < cards.size(); ++i) {
        auto *card = new OrselExpertCard(QString::asprintf("%02d", int(i + 1)), cards.at(i).first, cards.at(i).second, this);
        m_cards.append(card);
        m_cardRow->addWidget(card, 1);
    }
    column->addLayout(m_cardRow);

    column->addSpacing(16);
    m_columnRow = new QBoxLayout(QBoxLayout::LeftToRight);
    m_columnRow->setSpacing(16);
    for (const HubOrsel::DAW &daw : HubOrsel::expertDAWs()) {
        auto *dawColumn = new OrselDAWColumn(daw, this);
        m_columns.append(dawColumn);
        m_columnRow->addWidget(dawColumn, 1);
    }
    column->addLayout(m_columnRow);
}

void OrselExpertSection::setWide(bool wide)
{
    if (wide == m_wide)
        return;
    m_wide = wide;
    const auto direction = wide ? QBoxLayout::LeftToRight : QBoxLayout::TopToBottom;
    m_cardRow->setDirection(direction);
    m_columnRow->setDirection(direction);
    updateGeometry();
}
