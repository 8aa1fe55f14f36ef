#include "features/OrselScreen.h"

#include <cmath>

#include <QBoxLayout>
#include <QPainter>
#include <QPropertyAnimation>
#include <QScrollBar>
#include <QTimer>

#include "state/HubViewModel.h"
#include "ui/HubDock.h"
#include "ui/HubPageHeader.h"
#include "ui/HubDockSource.h"
#include "state/HubScreenRegistry.h"
#include "core/HubUpdateAdvice.h"
#include "downloads/DownloadService.h"
#include "downloads/HubOrsel.h"
#include "ui/HubParagraph.h"
#include "features/OrselExpertBanner.h"
#include "features/OrselExpertSection.h"
#include "state/HubProductStatus.h"
#include "ui/HubKeyValueRow.h"
#include "ui/HubSupportTarget.h"
#include "platform/Workspace.h"
#include "store/views/HubFilmViews.h"
#include "ui/HubButtons.h"
#include "ui/HubPageWell.h"
#include "ui/HubWords.h"
#include "ui/KimbetKit.h"
#include "ui/KimbetPaint.h"
#include "ui/KimbetTheme.h"
#include "ui/HubShownText.h"

namespace {

QColor frameColor()
{
    return QColor::fromRgb(38, 40, 46);
}

HubParagraph *paragraph(const QString &text, const QFont &font, const QColor &color, double lineSpacing,
                        QWidget *parent)
{
    auto *p = new HubParagraph(text, font, color, HubParagraph::Mode::wraps, parent);
    p->setLineSpacing(lineSpacing);
    return p;
}

HubParagraph *oneLine(const QString &text, const QFont &font, const QColor &color, QWidget *parent)
{
    return new HubParagraph(text, font, color, HubParagraph::Mode::oneLine, parent);
}

// A box with the page's one-point frame drawn inside its edge.
class FramedBox final : public QWidget
{
public:
    explicit FramedBox(QWidget *parent, QColor ground = Qt::transparent)
        : QWidget(parent)
        , m_ground(ground)
    {
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        if (m_ground.alpha() > 0)
            p.fillRect(rect(), m_ground);
        kimbetpaint::strokeInside(p, rect(), frameColor());
    }

private:
    QColor m_ground;
};

// The film's area: 16:9 of its width, the slot laid over it.
class FilmFrame final : public QWidget
{
public:
    explicit FilmFrame(QWidget *parent)
        : QWidget(parent)
    {
        QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Preferred);
        policy.setHeightForWidth(true);
        setSizePolicy(policy);
    }
    void setSlot(QWidget *slot)
    {
        delete m_slot;
        m_slot = slot;
        m_slot->setParent(this);
        m_slot->setGeometry(rect());
        m_slot->show();
    }
    QWidget *slot() const { return m_slot; }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override { return int(std::round(width * 9.0 / 16.0)); }
    QSize sizeHint() const override { return {640, 360}; }
    QSize minimumSizeHint() const override { return {0, 0}; }

protected:
    void resizeEvent(QResizeEvent *) override
    {
        if (m_slot)
            m_slot->setGeometry(rect());
    }

private:
    QWidget *m_slot = nullptr;
};

// The playing film on black inside the films' edge.
class PlayingFilm final : public QWidget
{
public:
    PlayingFilm(QWidget *frame, QWidget *parent)
        : QWidget(parent)
        , m_frame(frame)
    {
        m_frame->setParent(this);
    }

protected:
    void resizeEvent(QResizeEvent *) override { m_frame->setGeometry(rect().adjusted(1, 1, -1, -1)); }
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.fillRect(rect(), Qt::black);
        kimbetpaint::strokeInside(p, rect(), HubVideoFacade::edge());
    }

private:
    QWidget *m_frame;
};

// One picture in its frame, fitted with a 16-point inset on the inset ground.
class ShotBox final : public QWidget
{
public:
    ShotBox(const QString &asset, QWidget *parent)
        : QWidget(parent)
        , m_image(QStringLiteral(":/images/") + asset + QStringLiteral(".jpg"))
    {
        setFixedHeight(420);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    }
    QSize sizeHint() const override { return {240, 420}; }
    QSize minimumSizeHint() const override { return {0, 420}; }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        p.fillRect(rect(), KimbetTheme::bgInset());
        const QRectF room = QRectF(rect()).adjusted(16, 16, -16, -16);
        if (!m_image.isNull() && room.width() > 0 && room.height() > 0) {
            QSizeF fitted = QSizeF(m_image.size()).scaled(room.size(), Qt::KeepAspectRatio);
            p.drawImage(QRectF(room.center() - QPointF(fitted.width() / 2, fitted.height() / 2), fitted), m_image);
        }
        kimbetpaint::strokeInside(p, rect(), frameColor());
    }

private:
    QImage m_image;
};

std::optional<double> finiteFraction(std::optional<double> fraction)
{
    if (fraction && !std::isfinite(*fraction))
        return std::nullopt;
    return fraction;
}

std::function<QWidget *(const HubVideo &, QWidget *)> &frameBuilder()
{
    static std::function<QWidget *(const HubVideo &, QWidget *)> builder;
    return builder;
}

std::function<HubProductStatus(const ProductItem &)> &statusOverride()
{
    static std::function<HubProductStatus(const ProductItem &)> status;
    return status;
}

} // namespace

// ---- OrselTextRow ----

OrselTextRow::OrselTextRow(const QString &key, const QString &text, QWidget *parent)
    : QWidget(parent)
    , m_key(key)
{
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    auto *row = new QHBoxLayout;
    row->setContentsMargins(0, 14, 0, 14);
    row->setSpacing(0);
    const QFont keyFont = KimbetTheme::mono(9, 1.44);
    const QFont textFont = KimbetTheme::mono(13, 0.26);
    auto *keyWord = oneLine(key, keyFont, KimbetTheme::textMid(), this);
    keyWord->setFixedWidth(296);
    // The key sits on the text's first baseline.
    const double drop = QFontMetricsF(textFont).ascent() - QFontMetricsF(keyFont).ascent();
    auto *keyBox = new QVBoxLayout;
    keyBox->setContentsMargins(0, int(std::round(std::max(0.0, drop))), 0, 0);
    keyBox->addWidget(keyWord);
    keyBox->addStretch(1);
    row->addLayout(keyBox);
    auto *body = paragraph(text, textFont, KimbetTheme::textHi(), 5, this);
    body->setMaximumTextWidth(760);
    row->addWidget(body, 1, Qt::AlignTop);
    column->addLayout(row);
    column->addWidget(new HubHairline(0.75, this));
}

// ---- OrselScreensRow ----

OrselScreensRow::OrselScreensRow(QWidget *parent)
    : QWidget(parent)
{
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(16);
    const QList<std::pair<QString, QString>> shots{
        {QStringLiteral("orsel-shot-first-open"), QStringLiteral("FIRST OPEN")},
        {QStringLiteral("orsel-shot-chat"), QStringLiteral("ASKING")},
        {QStringLiteral("orsel-shot-numbers"), QStringLiteral("NUMBERS ON REQUEST")},
    };
    for (const auto &[asset, caption] : shots) {
        auto *cell = new QWidget(this);
        cell->setObjectName(asset);
        auto *column = new QVBoxLayout(cell);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(10);
        column->addWidget(new ShotBox(asset, cell));
        column->addWidget(oneLine(caption, KimbetTheme::mono(9, 1.44), KimbetTheme::textMid(), cell));
        cell->setAccessibleName(QStringLiteral("Orsel panel: ") + caption.toLower());
        row->addWidget(cell, 1, Qt::AlignTop);
        m_cells.append(cell);
    }
}

// ---- OrselScreen ----

void OrselScreen::registerSection()
{
    HubScreenRegistry::setFactory(HubViewModel::SidebarSection::orsel, [](HubViewModel &vm, QWidget *parent) {
        return static_cast<QWidget *>(new OrselScreen(vm, parent));
    });
}

HubVideo OrselScreen::film()
{
    HubVideo video;
    video.youtubeID = QString::fromLatin1(HubMakerSites::orselFilmID);
    video.poster = HubVideo::Poster::fromAsset(QStringLiteral(":/images/orsel-expert-poster.jpg"));
    video.title = QStringLiteral("Orsel Expert: The AI Music Assistant That Writes Into Your DAW");
    video.duration = QStringLiteral("01:01");
    return video;
}

OrselScreen::OrselScreen(HubViewModel &viewModel, QWidget *parent)
    : QWidget(parent)
    , m_viewModel(&viewModel)
    , m_well(new HubPageWell(this))
{
    setObjectName(QStringLiteral("orsel-screen"));
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(m_well);
    QWidget *body = m_well->content();
    QVBoxLayout *column = m_well->column();

    // 1. The banner.
    column->addSpacing(24);
    m_banner = new OrselExpertBanner([this] { watchFilm(); }, [this] { open(HubOrsel::expertGuideURL()); }, body);
    column->addWidget(m_banner);

    // 2. The head.
    m_headerSlot = new QVBoxLayout;
    m_headerSlot->setContentsMargins(0, 0, 0, 0);
    column->addLayout(m_headerSlot);

    // 3. What it is, and the action block.
    column->addSpacing(34);
    m_aboutRow = new QBoxLayout(QBoxLayout::LeftToRight);
    m_aboutRow->setContentsMargins(0, 0, 0, 0);
    m_about = new QWidget(body);
    {
        auto *about = new QVBoxLayout(m_about);
        about->setContentsMargins(0, 0, 0, 0);
        about->setSpacing(0);
        about->addWidget(new HubSectionTag(QStringLiteral("WHAT IT IS")));
        about->addSpacing(14);
        about->addWidget(paragraph(QStringLiteral("An AI assistant for Ableton Live and FL Studio. It reads your song and "
                                                  "writes the part you ask for."),
                                   KimbetTheme::mono(15, 0.2), KimbetTheme::textHi(), 6, m_about));
        about->addSpacing(14);
        about->addWidget(paragraph(QStringLiteral("Now in Ableton Live and FL Studio, on Linux and Windows. More DAWs are "
                                                  "planned."),
                                   KimbetTheme::mono(13, 0.26), KimbetTheme::textMid(), 5, m_about));
        about->addStretch(1);
    }
    m_action = new QWidget(body);
    {
        auto *action = new QVBoxLayout(m_action);
        action->setContentsMargins(0, 0, 0, 0);
        action->setSpacing(0);
        action->addWidget(new HubSectionTag(QStringLiteral("GET ORSEL")));
        action->addSpacing(14);
        m_actionBox = new FramedBox(m_action);
        m_actionContent = new QVBoxLayout(m_actionBox);
        m_actionContent->setContentsMargins(22, 22, 22, 22);
        m_actionContent->setSpacing(14);
        action->addWidget(m_actionBox);
        action->addStretch(1);
    }
    m_aboutRow->addWidget(m_about, 1, Qt::AlignTop);
    m_aboutRow->addWidget(m_action, 0, Qt::AlignTop);
    column->addLayout(m_aboutRow);

    // 4. The film.
    m_film = new QWidget(body);
    m_film->setObjectName(QStringLiteral("orsel-film"));
    {
        auto *film = new QVBoxLayout(m_film);
        film->setContentsMargins(0, 38, 0, 0);
        film->setSpacing(0);
        film->addWidget(new HubSectionTag(QStringLiteral("FILM"), QStringLiteral("01:01")));
        film->addSpacing(14);
        m_filmRow = new QBoxLayout(QBoxLayout::LeftToRight);
        m_filmRow->setContentsMargins(0, 0, 0, 0);
        m_filmCopy = new QWidget(m_film);
        auto *copy = new QVBoxLayout(m_filmCopy);
        copy->setContentsMargins(0, 0, 0, 0);
        copy->setSpacing(0);
        copy->addWidget(oneLine(QStringLiteral("Watch how it works"), KimbetTheme::monoMedium(20, 0), KimbetTheme::textSecondary(), m_filmCopy));
        copy->addSpacing(14);
        auto *text = paragraph(QStringLiteral("Orsel Expert reads your song, then writes the part you ask for, right "
                                              "into your DAW."),
                               KimbetTheme::mono(14), KimbetTheme::textMid(), 4, m_filmCopy);
        text->setMaximumTextWidth(400);
        copy->addWidget(text);
        copy->addSpacing(31);
        auto *rule = new HubHairline(1.0, m_filmCopy);
        rule->setMaximumWidth(400);
        copy->addWidget(rule);
        copy->addSpacing(21);
        auto *facts = new QHBoxLayout;
        facts->setContentsMargins(0, 0, 0, 0);
        facts->setSpacing(0);
        const QList<std::pair<QString, QString>> filmFacts{{QStringLiteral("LENGTH"), QStringLiteral("01:01")},
                                                           {QStringLiteral("PUBLISHED"), QStringLiteral("24 OCT 2026")},
                                                           {QStringLiteral("SOURCE"), QStringLiteral("YOUTUBE")}};
        for (const auto &[label, value] : filmFacts) {
            auto *fact = new QVBoxLayout;
            fact->setSpacing(8);
            auto *l = oneLine(label, KimbetTheme::mono(9, 1.44), KimbetTheme::textMid(), m_filmCopy);
            auto *v = oneLine(value, KimbetTheme::monoMedium(13, 0.26), KimbetTheme::textHi(), m_filmCopy);
            // Three facts of 150 points would run 18 points past the copy's
            // 432 and over each other: they share its width.
            l->setFixedWidth(432 / 3);
            v->setFixedWidth(432 / 3);
            fact->addWidget(l);
            fact->addWidget(v);
            facts->addLayout(fact);
        }
        facts->addStretch(1);
        copy->addLayout(facts);
        copy->addStretch(1);
        m_filmFrame = new FilmFrame(m_film);
        auto *facade = new HubVideoFacade(OrselScreen::film(), HubVideoFacade::Size::wide);
        connect(facade, &QAbstractButton::clicked, this, [this] { playFilm(); });
        static_cast<FilmFrame *>(m_filmFrame)->setSlot(facade);
        m_filmSlot = facade;
        m_filmRow->addWidget(m_filmCopy, 0, Qt::AlignTop);
        m_filmRow->addWidget(m_filmFrame, 1, Qt::AlignTop);
        film->addLayout(m_filmRow);
    }
    column->addWidget(m_film);

    // 5. The expert section.
    m_expert = new OrselExpertSection([this] { open(HubOrsel::expertGuideURL()); }, body);
    column->addWidget(m_expert);

    // 6. What it does.
    column->addSpacing(38);
    column->addWidget(new HubSectionTag(QStringLiteral("WHAT IT DOES")));
    column->addSpacing(4);
    const QList<std::pair<QString, QString>> rows{
        {QStringLiteral("TALKS"), QStringLiteral("You ask about your track in your own words and Orsel answers in plain "
                                                 "words, in the language you wrote in.")},
        {QStringLiteral("LISTENS"), QStringLiteral("With the ear on, Orsel analyses what your DAW is playing. The audio is "
                                                   "analysed on your computer and never leaves it.")},
        {QStringLiteral("LOOKS"), QStringLiteral("With the eye on, Orsel takes one still picture of your DAW window when a "
                                                 "question needs it. Only that window, never the rest of your screen, "
                                                 "never video.")},
        {QStringLiteral("READS THE SET"), QStringLiteral("In Ableton Live, the KimbetORSEL bridge tells Orsel your tracks, "
                                                         "their devices and the notes of the clip you are looking at, so "
                                                         "it can talk about chords and key.")},
        {QStringLiteral("MEASURES A BOUNCE"), QStringLiteral("Drop a WAV, AIFF, MP3, M4A or FLAC file of up to 15 minutes "
                                                             "onto the panel and Orsel reads it on your computer before it "
                                                             "answers.")},
    };
    for (const auto &[key, text] : rows)
        column->addWidget(new OrselTextRow(key, text, body));

    // 7. Pictures.
    column->addSpacing(38);
    column->addWidget(new HubSectionTag(QStringLiteral("SCREENS")));
    column->addSpacing(14);
    column->addWidget(new OrselScreensRow(body));

    // 8. Requirements.
    column->addSpacing(38);
    column->addWidget(new HubSectionTag(QStringLiteral("REQUIREMENTS")));
    column->addSpacing(4);
    for (const HubOrsel::Requirement &requirement : HubOrsel::pageRequirements()) {
        auto *row = new HubKeyValueRow(requirement.key, requirement.value, std::nullopt, {}, body);
        m_requirements.append(row);
        column->addWidget(row);
    }

    // 9. Support.
    column->addSpacing(38);
    column->addWidget(new HubSectionTag(QStringLiteral("SUPPORT")));
    column->addSpacing(14);
    const QString email = QString::fromLatin1(HubMakerSites::orselSupportEmail);
    const QString arrow = QStringLiteral("\u2192");
    m_support = {
        new HubSupportTarget(QStringLiteral("EMAIL ORSEL SUPPORT"), email.toUpper(), arrow,
                             [this, email] {
                                 // An address that does not form a mail link opens nothing.
                                 const QUrl mail(QStringLiteral("mailto:") + email, QUrl::StrictMode);
                                 if (mail.isValid() && !mail.path().isEmpty())
                                     open(mail);
                             },
                             body),
        new HubSupportTarget(QStringLiteral("ORSEL GUIDES"), QStringLiteral("QUICKSTART, CONNECTING YOUR DAW, TROUBLESHOOTING"),
                             arrow, [this] { open(HubOrsel::guideURL()); }, body),
    };
    column->addWidget(m_support.at(0));
    column->addSpacing(16);
    column->addWidget(m_support.at(1));

    connect(m_well, &HubPageWell::contentWidthChanged, this, [this](double width) { applyWidth(width); });
    for (auto signal : {&HubViewModel::productsChanged, &HubViewModel::downloadsChanged,
                        &HubViewModel::downloadQueueChanged, &HubViewModel::downloadProgressChanged,
                        &HubViewModel::readyInstallersChanged, &HubViewModel::installWatchesChanged,
                        &HubViewModel::installationByProductIdChanged, &HubViewModel::uninstallingProductIdsChanged})
        connect(&viewModel, signal, this, &OrselScreen::scheduleSync);
    // An installed assistant below its advised floor reads as needing an update.
    connect(HubUpdateAdvice::shared(), &HubUpdateAdvice::belowFloorChanged, this, &OrselScreen::scheduleSync);
    // The first width always applies its arrangement, wide or narrow.
    const double wellWidth = HubPageWell::hubWellWidth(m_well->content());
    m_wide = !(wellWidth >= wideFrom);
    applyWidth(wellWidth);
    syncNow();
}

void OrselScreen::setFrameBuilderForTesting(std::function<QWidget *(const HubVideo &, QWidget *)> builder)
{
    frameBuilder() = std::move(builder);
}

void OrselScreen::setStatusForTesting(std::function<HubProductStatus(const ProductItem &)> status)
{
    statusOverride() = std::move(status);
}

QString OrselScreen::installFolder(const ProductItem &row) const
{
    // The application folder the scan found; else the one the package
    // installs into, in the system's applications folder (/opt). The path
    // keeps its case: it names a real folder.
    const InstallationState state = m_viewModel->installationState(row.product);
    for (const InstalledComponent &component : state.components)
        if (component.kind == InstalledComponentKind::app)
            return hubShownPath(component.path);
    const QStringList system = m_viewModel->installationInventory().roots().systemApplications;
    const QString root = system.isEmpty() ? QStringLiteral("/opt") : system.first();
    return hubShownPath(root + QLatin1Char('/') + state.installName);
}

HubProductStatus OrselScreen::statusOf(const ProductItem &row) const
{
    if (statusOverride())
        return statusOverride()(row);
    return HubProductStatus::resolve(row, *m_viewModel);
}

QString OrselScreen::statusWord() const
{
    if (!m_viewModel)
        return QStringLiteral("LOADING");
    const auto row = HubOrsel::item(*m_viewModel);
    if (!row)
        return QStringLiteral("LOADING");
    return statusOf(*row).word(false);
}

QString OrselScreen::versionText() const
{
    if (m_viewModel) {
        const auto row = HubOrsel::item(*m_viewModel);
        if (row && row->isInstalled && row->installedVersion)
            return *row->installedVersion;
    }
    if (HubOrsel::release)
        return HubOrsel::release->version;
    return {};
}

QList<QWidget *> OrselScreen::actionButtons() const
{
    return m_buttons;
}

QStringList OrselScreen::actionButtonTitles() const
{
    QStringList titles;
    for (QWidget *button : m_buttons)
        if (auto *b = qobject_cast<QAbstractButton *>(button))
            titles << b->text();
    return titles;
}

void OrselScreen::scheduleSync()
{
    m_syncTurn.request(this, [this] { syncNow(); });
}

void OrselScreen::syncNow()
{
    rebuildHeader();
    rebuildActions();
    const auto requirements = HubOrsel::pageRequirements();
    for (qsizetype i = 0; i < m_requirements.size() && i < requirements.size(); ++i)
        m_requirements.at(i)->setValue(requirements.at(i).value);
}

void OrselScreen::rebuildHeader()
{
    const auto row = m_viewModel ? HubOrsel::item(*m_viewModel) : std::nullopt;
    QColor color = KimbetTheme::textMid();
    if (row && m_viewModel)
        color = statusOf(*row).railColor(KimbetTheme::accentOrsel());
    HubPageHeader::Content head;
    head.section = QStringLiteral("ORSEL");
    head.status = statusWord();
    head.statusColor = color;
    head.crumbs = QStringLiteral("AI ASSISTANT / ABLETON LIVE \u00B7 FL STUDIO");
    head.showsSection = true;
    head.word = QStringLiteral("ORSEL");
    head.facts = {{QStringLiteral("VERSION"), versionText()},
                  {QStringLiteral("PLATFORM"), QStringLiteral("LINUX \u00B7 WINDOWS")},
                  {QStringLiteral("DAW"), QStringLiteral("ABLETON LIVE \u00B7 FL STUDIO")}};
    auto *header = new HubPageHeader(head, m_well->content());
    if (m_header) {
        m_headerSlot->replaceWidget(m_header, header);
        delete m_header;
    } else {
        m_headerSlot->addWidget(header);
    }
    m_header = header;
}

void OrselScreen::rebuildActions()
{
    // The box's content is made anew from the status each time.
    while (QLayoutItem *item = m_actionContent->takeAt(0)) {
        if (QWidget *w = item->widget())
            delete w;
        else if (QLayout *l = item->layout()) {
            while (QLayoutItem *inner = l->takeAt(0)) {
                delete inner->widget();
                delete inner;
            }
        }
        delete item;
    }
    m_buttons.clear();
    const auto row = m_viewModel ? HubOrsel::item(*m_viewModel) : std::nullopt;
    if (!row || !m_viewModel) {
        m_actionContent->addWidget(new HubStatusWord(QStringLiteral("LOADING"), KimbetTheme::textMid(), m_actionBox));
        return;
    }
    const HubProductStatus status = statusOf(*row);
    using C = HubProductStatus::Case;
    m_actionContent->addWidget(
        new HubStatusWord(status.word(false), status.railColor(KimbetTheme::accentOrsel()), m_actionBox));
    if (status.install.kind == C::downloading) {
        auto *bar = new HubProgressBar(finiteFraction(status.install.fraction), KimbetTheme::accentOrsel(), 2, m_actionBox);
        bar->setObjectName(QStringLiteral("orsel-progress"));
        m_actionContent->addWidget(bar);
    }
    m_installNote = status.install.kind == C::installed
                        ? QStringLiteral("INSTALLED IN ") + installFolder(*row)
                              + QStringLiteral(". IT LIVES IN THE SYSTEM TRAY AS TWO SMALL EYES.")
                        : QStringLiteral("INSTALLS INTO ") + installFolder(*row) + QLatin1Char('.');
    m_actionContent->addWidget(paragraph(m_installNote, KimbetTheme::mono(10, 1.2), KimbetTheme::textMid(), 0, m_actionBox));

    const QPointer<HubViewModel> model(m_viewModel);
    const ProductItem item = *row;
    const bool gated = !item.product.hasInstallSource();
    auto primary = [this](const QString &title, bool disabled, std::function<void()> action) {
        auto *b = new HubPrimaryButton(title, m_actionBox);
        b->setEnabled(!disabled);
        if (action)
            connect(b, &QAbstractButton::clicked, this, [action] { action(); });
        m_buttons.append(b);
    };
    auto outline = [this](const QString &title, HubOutlineButton::Tone tone, bool disabled, std::function<void()> action) {
        auto *b = new HubOutlineButton(title, tone, m_actionBox);
        b->setEnabled(!disabled);
        if (action)
            connect(b, &QAbstractButton::clicked, this, [action] { action(); });
        m_buttons.append(b);
    };
    const auto install = [model, item] {
        if (model)
            model->installOrUpdate(item); // the queue reports back through the state object
    };
    const auto cancel = [model, item] {
        if (model)
            model->cancelDownload(item.product);
    };
    const auto openApp = [model, item] {
        if (model)
            model->openPluginFolder(item.product);
    };
    const auto uninstall = [model, item] {
        if (model)
            model->requestUninstall(item.product);
    };
    using Tone = HubOutlineButton::Tone;
    switch (status.install.kind) {
    case C::downloading:
    case C::queued:
    case C::paused:
        outline(QStringLiteral("CANCEL"), Tone::Neutral, false, cancel);
        break;
    case C::installing:
        outline(status.removing ? QStringLiteral("REMOVING...") : QStringLiteral("INSTALLING..."), Tone::Neutral, true, {});
        break;
    case C::failed:
        primary(QStringLiteral("RETRY"), gated, install);
        outline(QStringLiteral("OPEN FOLDER"), Tone::Neutral, false, [model] {
            if (model && model->downloadService())
                model->downloadService()->openDownloadsFolder();
        });
        break;
    case C::ready:
        if (status.comingSoon) {
            primary(QStringLiteral("COMING SOON"), true, {});
        } else {
            primary(QStringLiteral("INSTALL"), gated, install);
            outline(QStringLiteral("PRODUCT PAGE"), Tone::Neutral, false, [this] { open(HubOrsel::productPageURL()); });
        }
        break;
    case C::installed:
        if (status.install.update) {
            primary(QStringLiteral("UPDATE"), gated, install);
            outline(QStringLiteral("OPEN"), Tone::Neutral, false, openApp);
        } else {
            primary(QStringLiteral("OPEN"), false, openApp);
        }
        outline(QStringLiteral("UNINSTALL"), Tone::Danger, false, uninstall);
        break;
    }
    auto *buttons = new QHBoxLayout;
    buttons->setContentsMargins(0, 0, 0, 0);
    buttons->setSpacing(10);
    for (QWidget *b : std::as_const(m_buttons))
        buttons->addWidget(b, 0, Qt::AlignVCenter);
    buttons->addStretch(1);
    m_actionContent->addLayout(buttons);
}

void OrselScreen::applyWidth(double wellWidth)
{
    const bool wide = wellWidth >= wideFrom;
    if (wide == m_wide)
        return;
    m_wide = wide;
    m_aboutRow->setDirection(wide ? QBoxLayout::LeftToRight : QBoxLayout::TopToBottom);
    m_aboutRow->setSpacing(wide ? 40 : 30);
    if (wide)
        m_action->setFixedWidth(380);
    else {
        m_action->setMinimumWidth(0);
        m_action->setMaximumWidth(QWIDGETSIZE_MAX);
    }
    m_filmRow->setDirection(wide ? QBoxLayout::LeftToRight : QBoxLayout::TopToBottom);
    m_filmRow->setSpacing(wide ? 40 : 24);
    if (wide)
        m_filmCopy->setFixedWidth(432);
    else {
        m_filmCopy->setMinimumWidth(0);
        m_filmCopy->setMaximumWidth(QWIDGETSIZE_MAX);
    }
    m_expert->setWide(wide);
}

void OrselScreen::playFilm()
{
    if (m_filmPlaying)
        return;
    m_filmPlaying = true;
    const HubVideo video = film();
    QWidget *frame = frameBuilder() ? frameBuilder()(video, nullptr) : new HubYouTubeFrame(video);
    // A film that could not be loaded says so in its frame; the page's
    // WATCH HOW IT WORKS plays it again.
    if (auto *web = qobject_cast<HubYouTubeFrame *>(frame))
        connect(web, &HubYouTubeFrame::unreachable, this, [this] { m_filmPlaying = false; });
    auto *playing = new PlayingFilm(frame, nullptr);
    playing->setObjectName(QStringLiteral("orsel-film-playing"));
    static_cast<FilmFrame *>(m_filmFrame)->setSlot(playing);
    m_filmSlot = playing;
}

void OrselScreen::watchFilm()
{
    playFilm();
    // The film's middle to the middle of the view.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    QScrollBar *bar = m_well->verticalScrollBar();
    const QPoint filmTop = m_film->mapTo(m_well->content(), QPoint(0, 0));
    const int target = std::clamp(filmTop.y() + m_film->height() / 2 - m_well->viewport()->height() / 2, bar->minimum(),
                                  bar->maximum());
    const KimbetKit::Animation motion = KimbetKit::animation(KimbetKit::Duration::transition);
    if (motion.milliseconds <= 0) {
        bar->setValue(target);
        return;
    }
    auto *scroll = new QPropertyAnimation(bar, "value", this);
    scroll->setDuration(motion.milliseconds);
    scroll->setEasingCurve(motion.curve);
    scroll->setStartValue(bar->value());
    scroll->setEndValue(target);
    scroll->start(QAbstractAnimation::DeleteWhenStopped);
}

void OrselScreen::open(const QUrl &url)
{
    if (m_viewModel && m_viewModel->workspace())
        m_viewModel->workspace()->openUrl(url);
}
