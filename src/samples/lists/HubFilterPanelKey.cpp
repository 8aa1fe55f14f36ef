#include "samples/lists/HubFilterPanelKey.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QVBoxLayout>

#include "ui/KimbetPaint.h"
#include "ui/KimbetTheme.h"

namespace {

const QColor &onFill()
{
    static const QColor fill(0x26, 0x28, 0x2E);
    return fill;
}

// A root or a mode: a boxed caption, filled and brand-framed while on.
class KeyButton final : public HubFilterPanelToggle
{
public:
    KeyButton(const QString &name, QWidget *parent)
        : HubFilterPanelToggle(parent)
    {
        setObjectName(name);
        setFixedHeight(28);
    }

    QColor textColor() const
    {
        const QColor rest = isEnabled() ? KimbetTheme::textMid() : KimbetTheme::textLow();
        return mix(rest, KimbetTheme::textWhite(), onProgress());
    }

    QSize sizeHint() const override { return QSize(30, 28); }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        const double on = onProgress();
        QColor fill = onFill();
        fill.setAlphaF(float(on));
        p.fillRect(rect(), fill);
        kimbetpaint::strokeInside(p, QRectF(rect()), mix(KimbetTheme::strokeSoft(), KimbetTheme::brand(), on));
        const QFont font = KimbetTheme::mono(11, 0.66);
        const double w = kimbetpaint::lineWidth(text(), font);
        p.setRenderHint(QPainter::TextAntialiasing);
        kimbetpaint::drawLine(p, font, textColor(), text(),
                              QPointF((width() - w) / 2.0, (height() - kimbetpaint::lineHeight(font)) / 2.0));
    }
};

} // namespace

HubKeyPanel::HubKeyPanel(const QSet<QString> &roots, const std::optional<HubKeyMode> &mode,
                         const QSet<QString> &available, OnRoots onRoots, OnMode onMode,
                         std::function<void()> onClose, QWidget *parent)
    : HubFilterPanelShell({QStringLiteral("FLAT KEYS"), QStringLiteral("SHARP KEYS")}, 1,
                          [this](int index) { setTab(index); }, QStringLiteral("CLOSE"),
                          !roots.isEmpty() || mode.has_value(),
                          [this] {
                              if (m_onRoots)
                                  m_onRoots({});
                              if (m_onMode)
                                  m_onMode(std::nullopt);
                          },
                          std::move(onClose), parent)
    , m_roots(roots)
    , m_mode(mode)
    , m_available(available)
    , m_onRoots(std::move(onRoots))
    , m_onMode(std::move(onMode))
{
    auto *content = new QWidget(this);
    auto *stack = new QVBoxLayout(content);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(10);

    const auto makeKey = [this, content](const QString &root) {
        auto *key = new KeyButton(root, content);
        key->setFixedWidth(30);
        connect(key, &QAbstractButton::clicked, this, [this, root] {
            QSet<QString> next = m_roots;
            if (!next.remove(root))
                next.insert(root);
            if (m_onRoots)
                m_onRoots(next);
        });
        m_keys.append(key);
        return key;
    };

    const QStringList &black = HubKeyName::blackKeys();
    auto *blackRow = new QHBoxLayout;
    blackRow->setSpacing(8);
    for (int i = 0; i < black.size(); ++i) {
        // A gap between D# and F#, where E has no black key.
        if (i == 2)
            blackRow->addSpacerItem(new QSpacerItem(14, 0, QSizePolicy::Expanding, QSizePolicy::Minimum));
        blackRow->addWidget(makeKey(black.at(i)));
    }
    blackRow->addSpacerItem(new QSpacerItem(0, 0, QSizePolicy::Expanding, QSizePolicy::Minimum));
    stack->addLayout(blackRow);

    auto *whiteRow = new QHBoxLayout;
    whiteRow->setSpacing(8);
    for (const QString &root : HubKeyName::whiteKeys())
        whiteRow->addWidget(makeKey(root));
    whiteRow->addStretch(1);
    stack->addLayout(whiteRow);

    auto *modeRow = new QHBoxLayout;
    modeRow->setSpacing(10);
    for (HubKeyMode each : allHubKeyModes()) {
        auto *button = new KeyButton(rawValue(each), content);
        button->setText(rawValue(each).toUpper());
        button->setAccessibleName(button->text());
        button->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        connect(button, &QAbstractButton::clicked, this, [this, each] {
            if (m_onMode)
                m_onMode(m_mode == each ? std::nullopt : std::optional(each));
        });
        m_modes.append(button);
        modeRow->addWidget(button, 1);
    }
    stack->addSpacing(4);
    stack->addLayout(modeRow);
    setContent(content);
    refresh();
}

QString HubKeyPanel::caption(const QString &root, int tab)
{
    if (tab == 0) {
        const auto flat = HubKeyName::sharpToFlat().constFind(root);
        if (flat != HubKeyName::sharpToFlat().cend()) {
            QString name = flat.value();
            name.replace(QLatin1Char('b'), QChar(0x266D));
            return name;
        }
    }
    return root;
}

void HubKeyPanel::setTab(int tab)
{
    m_tab = tab;
    setSelectedTab(tab);
    refresh();
}

void HubKeyPanel::setRoots(const QSet<QString> &roots)
{
    m_roots = roots;
    refresh();
}

void HubKeyPanel::setMode(const std::optional<HubKeyMode> &mode)
{
    m_mode = mode;
    refresh();
}

void HubKeyPanel::setAvailable(const QSet<QString> &available)
{
    if (available == m_available)
        return;
    m_available = available;
    refresh();
}

HubFilterPanelToggle *HubKeyPanel::keyButton(const QString &root) const
{
    for (HubFilterPanelToggle *key : m_keys)
        if (key->objectName() == root)
            return key;
    return nullptr;
}

HubFilterPanelToggle *HubKeyPanel::modeButton(HubKeyMode mode) const
{
    return m_modes.value(allHubKeyModes().indexOf(mode));
}

void HubKeyPanel::refresh()
{
    for (HubFilterPanelToggle *key : std::as_const(m_keys)) {
        const QString root = key->objectName();
        const QString shown = caption(root, m_tab);
        if (key->text() != shown) {
            key->setText(shown);
            key->setAccessibleName(shown);
        }
        key->setOn(m_roots.contains(root));
        // A root no row has cannot be picked, even one picked before: it
        // stays lit until CLEAR.
        key->setEnabled(m_available.contains(root));
        key->update();
    }
    for (int i = 0; i < m_modes.size(); ++i)
        m_modes.at(i)->setOn(m_mode == allHubKeyModes().at(i));
    setClearEnabled(!m_roots.isEmpty() || m_mode.has_value());
}
