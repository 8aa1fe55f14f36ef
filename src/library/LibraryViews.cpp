/*
 * Builds the widgets drawn on the library and store stage: a display word fitted to a measure,
 * shelf tiles for store products and blog posts, the product face with its lifted shadow, the
 * plate with its status row, facts row and action buttons, and the release notes sheet. A plate is
 * built once from a ProductItem and the view model, and refresh then updates its texts, status,
 * facts, button titles and enabled states in place. HubStagePlate::shape gives a key that changes
 * only with what refresh leaves alone: the id, short name, width, whether a failure line shows,
 * and each button's kind, tone and operation. Plate buttons act on the item last passed to refresh
 * and on the view model when clicked. The release notes sheet never hides itself; it emits closed
 * from its close button or from Escape.
 */
#include "library/LibraryViews.h"

#include <QGraphicsDropShadowEffect>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLinearGradient>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

#include "state/HubViewModel.h"
#include "ui/HubShownText.h"
#include "ui/HubDock.h"
#include "ui/HubPageHeader.h"
#include "library/HubLibraryLayout.h"
#include "platform/Workspace.h"
#include "state/HubPackActions.h"
#include "library/HubPlateActions.h"
#include "library/HubStageMotion.h"
#include "state/HubProductStatus.h"
#include "samples/data/HubPackDirectory.h"
#include "store/views/CachedRemoteImage.h"
#include "store/HubSceneArt.h"
#include "ui/HubButtons.h"
#include "ui/HubPageWell.h"
#include "ui/HubParagraph.h"
#include "ui/HubWords.h"
#include "ui/KimbetCardModel.h"
#include "ui/KimbetPaint.h"
#include "ui/KimbetTheme.h"

namespace {

using Design = KimbetTheme::FontDesign;

// Built on the first call and shared by every frame stroke in this file: shelf tiles, covers, the
// face, the face picture and the placeholder.
const QColor &frameColour()
{
    static const QColor c = QColor::fromRgbF(0.1803921568627451, 0.19215686274509805, 0.2196078431372549);
    return c;
}

// Plain text format makes any markup characters in a version or day string show as written; the
// colour goes in through the palette's WindowText role.
QLabel *textLabel(const QString &text, const QFont &font, const QColor &colour, QWidget *parent, bool wrap)
{
    auto *label = new QLabel(text, parent);
    label->setFont(font);
    QPalette pal = label->palette();
    pal.setColor(QPalette::WindowText, colour);
    label->setPalette(pal);
    label->setWordWrap(wrap);
    label->setTextFormat(Qt::PlainText);
    return label;
}

// Wrapped text with the given extra points between its lines (a label
// ignores a style sheet's line height).
HubParagraph *spacedText(const QString &text, const QFont &font, const QColor &colour, double spacing, QWidget *parent)
{
    auto *paragraph = new HubParagraph(text, font, colour, HubParagraph::Mode::wraps, parent);
    paragraph->setLineSpacing(spacing);
    return paragraph;
}

} // namespace

// ---- display word ----

HubFittedDisplayWord::HubFittedDisplayWord(const QString &word, double measure, QWidget *parent)
    : QWidget(parent)
    , m_word(word)
    , m_measure(measure)
{
    // The size is fixed once from sizeHint here, so the layout gets the fitted width and height
    // rather than stretching the word.
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setFixedSize(sizeHint());
    setAccessibleName(word);
}

double HubFittedDisplayWord::natural() const
{
    // Width of the word at the reference size 110, plus default tracking for each gap between
    // characters: a five-character word adds four gaps, and a single character adds none.
    const double natural = HubDisplayWord::naturalWidth(m_word, 110);
    const int n = HubDisplayWord::characterCount(m_word);
    return natural + (n > 1 ? HubDisplayWord::defaultTracking(110) * (n - 1) : 0.0);
}

QFont HubFittedDisplayWord::wordFont() const
{
    // wordFont, size and sizeHint each recompute the fitted size from natural(), so the font, the
    // measured width and the height always agree.
    const int s = size();
    return KimbetTheme::trackedFace(QStringLiteral("Unbounded-SemiBold"), s, Design::Default,
                                    HubDisplayWord::defaultTracking(s));
}

int HubFittedDisplayWord::size() const
{
    // The point size comes from HubLibraryLayout::fittedSize, given the width at size 110 and the
    // measure the word must fit.
    return HubLibraryLayout::fittedSize(natural(), m_measure);
}

QSize HubFittedDisplayWord::sizeHint() const
{
    const QFont font = wordFont();
    const int s = size();
    // Width is the drawn line capped at the measure; height is 96/110 of the point size, so size
    // 110 gives 96 and size 55 gives 48, each rounded up by ceilSize.
    return kimbetpaint::ceilSize(std::min(kimbetpaint::lineWidth(m_word, font), m_measure), s * 96.0 / 110.0);
}

void HubFittedDisplayWord::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::TextAntialiasing);
    const QFont font = wordFont();
    const double h = kimbetpaint::lineHeight(font);
    // Centred vertically: the line is usually taller than the widget's 96/110 height, so the top
    // offset goes negative and the overflow is split evenly above and below.
    kimbetpaint::drawLine(p, font, Qt::white, m_word, QPointF(0, (height() - h) / 2.0));
}

// ---- shelves ----

HubShelfTile::HubShelfTile(Fields fields, QWidget *parent)
    : KimbetControl(PressLook::Dims, parent)
    , m_fields(std::move(fields))
{
    setCursor(Qt::PointingHandCursor);
    setAccessibleName(m_fields.name);
    // A tile without an action still shows the pointing cursor but does nothing on click.
    connect(this, &QAbstractButton::clicked, this, [this] {
        if (m_fields.action)
            m_fields.action();
    });
    // Scene art counts only when sceneImage returns a value for the id; then no remote picture is
    // loaded at all.
    const bool scene = m_fields.sceneProductID && HubSceneArt::sceneImage(*m_fields.sceneProductID);
    if (!m_fields.isCompact && !scene && m_fields.imageURL) {
        // The loader only fetches; the tile paints the picture itself, under
        // its gradient, texts and border (a child would paint over them).
        m_picture = new CachedRemoteImage(m_fields.imageURL, &CachedRemoteImage::fill,
                                          [](QWidget *p) { return new QWidget(p); }, this);
        // The loader stays hidden and lets clicks through; its image is copied into
        // m_picturePixmap and painted in paintEvent.
        m_picture->setAttribute(Qt::WA_TransparentForMouseEvents);
        m_picture->hide();
        // Copies the current image, or clears the pixmap when there is none, then repaints; the
        // call right after connecting picks up an image the loader already holds.
        const auto take = [this] {
            m_picturePixmap = m_picture->hasImage() ? QPixmap::fromImage(m_picture->image()) : QPixmap();
            update();
        };
        connect(m_picture, &CachedRemoteImage::imageChanged, this, take);
        take();
    }
    // A scene written after the tile was built takes the remote picture's
    // place at once.
    connect(&HubSceneRevision::shared(), &HubSceneRevision::valueChanged, this, qOverload<>(&QWidget::update));
    // The cover, unlike the picture, is a visible child widget and so paints over the tile's
    // texts; trailingSpace keeps the name and subline clear of it.
    if (drawsCover()) {
        m_cover = new CachedRemoteImage(
            m_fields.coverURL,
            [](QPainter &p, const QRectF &r, const QPixmap &picture, double aspect) {
                CachedRemoteImage::fill(p, r, picture, aspect);
                kimbetpaint::strokeInside(p, r, kimbetpaint::withAlpha(frameColour(), 0.9));
            },
            [](QWidget *p) { return new QWidget(p); }, this);
        m_cover->setAttribute(Qt::WA_TransparentForMouseEvents);
        // A fixed 88 by 88 square; resizeEvent pins it 17 points in from the right and top edges.
        m_cover->setFixedSize(88, 88);
    }
}

double HubShelfTile::trailingSpace() const
{
    // With a cover, 17 margin + 88 cover + 15 gap = 120; without one, the 17 margin only.
    // paintEvent subtracts this and the left inset from the width to get the text room.
    return drawsCover() ? 120 : 17;
}

std::pair<double, double> HubShelfTile::veilStops(double width)
{
    // Fractions of the width where the label veil stops being solid and where it has faded out. At
    // width 530: 74/530 ≈ 0.14 and 265/530 = 0.5; at width 200 the second is capped to 1. A width
    // of 1 or less gives {1, 1}, so nothing divides by zero.
    if (width <= 1)
        return {1, 1};
    return {std::min(74.0 / width, 1.0), std::min(265.0 / width, 1.0)};
}

void HubShelfTile::resizeEvent(QResizeEvent *event)
{
    KimbetControl::resizeEvent(event);
    if (m_cover)
        m_cover->move(width() - 17 - 88, 17);
}

void HubShelfTile::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF r = rect();
    // Compact tiles get only this background, the accent, the texts and the border; pictures,
    // gradient and veil are skipped.
    p.fillRect(r, KimbetTheme::sidebarBg());
    if (!m_fields.isCompact) {
        std::optional<QImage> scene;
        if (m_fields.sceneProductID)
            scene = HubSceneArt::sceneImage(*m_fields.sceneProductID);
        // Scene art wins over the remote picture. The aspect uses max(1, height), so a zero-height
        // image cannot divide by zero.
        if (scene && !scene->isNull()) {
            const QPixmap pix = QPixmap::fromImage(*scene);
            CachedRemoteImage::fill(p, r, pix, double(pix.width()) / std::max(1, pix.height()));
        } else if (!m_picturePixmap.isNull()) {
            CachedRemoteImage::fill(p, r, m_picturePixmap,
                                    double(m_picturePixmap.width()) / std::max(1, m_picturePixmap.height()));
        }
        // Darkens the picture toward the bottom, where the name and subline are drawn.
        QLinearGradient g(r.topLeft(), r.bottomLeft());
        g.setColorAt(0, QColor::fromRgbF(0, 0, 0, 0.05));
        g.setColorAt(1, QColor::fromRgbF(13 / 255.0, 14 / 255.0, 16 / 255.0, 0.9));
        p.fillRect(r, g);
        // The veil is drawn only over scene art, and only when its opacity from HubSceneArt is
        // above zero.
        if (scene && m_fields.sceneProductID) {
            const double o = HubSceneArt::labelVeilOpacity(*m_fields.sceneProductID);
            if (o > 0) {
                // Drawn off screen so the horizontal gradient can mask the vertical one with
                // DestinationIn before anything reaches the tile. At height 176 it is solid down
                // to 29 points and clear by 40; across, it fades between the veilStops fractions,
                // leaving a dark patch behind the top-left label.
                QImage veil(size(), QImage::Format_ARGB32_Premultiplied);
                veil.fill(Qt::transparent);
                QPainter vp(&veil);
                QLinearGradient down(0, 0, 0, height());
                down.setColorAt(0, QColor::fromRgbF(0, 0, 0, o));
                down.setColorAt(29.0 / 176.0, QColor::fromRgbF(0, 0, 0, o));
                down.setColorAt(40.0 / 176.0, QColor::fromRgbF(0, 0, 0, 0));
                vp.fillRect(veil.rect(), down);
                vp.setCompositionMode(QPainter::CompositionMode_DestinationIn);
                const auto [solid, clear] = veilStops(width());
                QLinearGradient across(0, 0, width(), 0);
                across.setColorAt(0, Qt::black);
                across.setColorAt(solid, Qt::black);
                across.setColorAt(clear, Qt::transparent);
                vp.fillRect(veil.rect(), across);
                vp.end();
                p.drawImage(0, 0, veil);
            }
        }
    }
    // The accent is a 2-point bar down the left edge, drawn over the pictures but under the texts.
    if (m_fields.accent)
        p.fillRect(QRectF(0, 0, 2, height()), *m_fields.accent);
    // Width 400 with a cover gives 400 - 17 - 120 = 263 points; each text line gets that room, and
    // what does not fit is left to drawLine.
    const double room = width() - 17 - trailingSpace();
    const QFont labelFont = KimbetTheme::mono(9, 1.8);
    const QFont nameFont = KimbetTheme::mono(15, 0.3);
    const QFont subFont = KimbetTheme::mono(10, 0.8);
    kimbetpaint::drawLine(p, labelFont, KimbetTheme::brand(), m_fields.label, QPointF(17, 17), room);
    // A compact tile has its name 17 points above the bottom. A full tile has its subline 28
    // points up and its name 5 points above the subline.
    if (m_fields.isCompact) {
        kimbetpaint::drawLine(p, nameFont, KimbetTheme::textWhite(), m_fields.name,
                              QPointF(17, height() - 17 - kimbetpaint::lineHeight(nameFont)), room);
    } else {
        const double subTop = height() - 28 - kimbetpaint::lineHeight(subFont);
        kimbetpaint::drawLine(p, subFont, KimbetTheme::textMid(), m_fields.subline, QPointF(17, subTop), room);
        kimbetpaint::drawLine(p, nameFont, KimbetTheme::textWhite(), m_fields.name,
                              QPointF(17, subTop - 5 - kimbetpaint::lineHeight(nameFont)), room);
    }
    // The border blends from the frame colour at 0.8 alpha toward textMid as the hover progress
    // goes from 0 to 1.
    kimbetpaint::strokeInside(p, r, mix(kimbetpaint::withAlpha(frameColour(), 0.8), KimbetTheme::textMid(), hoverProgress()));
}

namespace HubShelves {

// Each subject is looked up by id in the view model's products with a linear scan. Subjects with
// no matching product are skipped, so the list can be shorter than items. Each tile's action
// passes its own copy of the subject to onOpen.
QList<HubShelfTile *> storeShelf(const QList<HubStageSubject> &items, const HubViewModel &viewModel, bool compact,
                                 const std::function<void(const HubStageSubject &)> &onOpen, QWidget *parent)
{
    QList<HubShelfTile *> tiles;
    for (const HubStageSubject &subject : items) {
        const ProductItem *found = nullptr;
        for (const ProductItem &row : viewModel.products())
            if (row.product.id == subject.id) {
                found = &row;
                break;
            }
        if (!found)
            continue;
        const Product &product = found->product;
        HubShelfTile::Fields f;
        f.label = QStringLiteral("IN STORE");
        f.name = hubShortName(product);
        // The manifest tagline is preferred; otherwise a fallback tagline is taken from the
        // description.
        f.subline = product.manifestTagline ? *product.manifestTagline : KimbetCardModel::fallbackTagline(product.description);
        f.accent = KimbetTheme::rowAccent(product);
        f.sceneProductID = product.id;
        // Only non-plugin products can have a cover, and only when the pack directory holds a
        // record for the id.
        if (product.category != ProductCategory::plugin)
            if (const auto record = HubPackDirectory::shared().pack(product.id))
                f.coverURL = record->coverURL;
        f.isCompact = compact;
        f.action = [onOpen, subject] { onOpen(subject); };
        tiles.append(new HubShelfTile(f, parent));
    }
    return tiles;
}

// One tile per post, in post order. The post's address is resolved once at build time; when it
// yields no web address, clicking the tile does nothing.
QList<HubShelfTile *> blogShelf(const QList<HubBlogPost> &posts, bool compact,
                                const std::function<void(const QUrl &)> &open, QWidget *parent)
{
    QList<HubShelfTile *> tiles;
    for (const HubBlogPost &post : posts) {
        HubShelfTile::Fields f;
        f.label = QStringLiteral("FROM THE BLOG");
        f.name = post.title.toUpper();
        f.subline = post.metaLine();
        f.imageURL = post.coverURL;
        f.isCompact = compact;
        // Only a web address goes to the desktop opener.
        const auto url = HubPlateActions::webAddress(post.url);
        f.action = [open, url] {
            if (url)
                open(*url);
        };
        tiles.append(new HubShelfTile(f, parent));
    }
    return tiles;
}

} // namespace HubShelves

// ---- face ----

namespace {

// While loading: the inset panel; once failed: the brand card.
class FacePlaceholder final : public QWidget
{
public:
    explicit FacePlaceholder(QWidget *parent)
        : QWidget(parent)
    {
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        // The placeholder factory hands this widget the loader as its parent, which is how it can
        // ask whether loading has failed.
        auto *image = qobject_cast<CachedRemoteImage *>(parentWidget());
        if (image && image->isShowingFailure())
            KimbetArtworkBrandCard::paintCard(p, rect());
        else
            p.fillRect(rect(), KimbetTheme::bgInset());
        kimbetpaint::strokeInside(p, rect(), kimbetpaint::withAlpha(frameColour(), 0.7));
    }
};

} // namespace

// Turning the shadow off never creates a lift, and turning it off on an existing lift keeps the
// lift in place so the opacity it carries stays put.
void hubStageShadow(QWidget *widget, bool on)
{
    // The lift also carries the opacity of a face that comes or goes, so it
    // stays in place with its shadow turned off.
    auto *lift = qobject_cast<HubStageLift *>(widget->graphicsEffect());
    if (!lift) {
        if (!on)
            return;
        lift = new HubStageLift(widget);
        // A fade that began before the picture arrived goes on in the lift.
        lift->setOpacity(HubStageMotion::opacity(widget));
        widget->setGraphicsEffect(lift);
    }
    // The STORE's zoomed content marks itself so (see HubStageLift::setPlain).
    lift->setPlain(widget->window()->property("hubStagePlain").toBool());
    lift->setShadowShown(on);
}

HubStageFace::HubStageFace(const ProductItem &item, double width, QWidget *parent)
    : QWidget(parent)
    , m_width(width)
{
    // The picture is stretched into the rect and the aspect argument is ignored; fit() sizes the
    // rect to the image's own proportions, so nothing is distorted.
    auto content = [](QPainter &p, const QRectF &rect, const QPixmap &picture, double) {
        p.drawPixmap(rect, picture, picture.rect());
        kimbetpaint::strokeInside(p, rect, kimbetpaint::withAlpha(frameColour(), 0.7));
    };
    m_image = new CachedRemoteImage(item.product.cardImageCandidates(), content,
                                    [](QWidget *p) { return new FacePlaceholder(p); }, this);
    // Each image change refits the height and switches the shadow.
    connect(m_image, &CachedRemoteImage::imageChanged, this, &HubStageFace::fit);
    fit();
}

void HubStageFace::fit()
{
    // Before any image arrives the face is 16:9, so width 640 gives 360. With a 1200 by 800 image,
    // 640 * 800 / 1200 = 426.67, which rounds to 427. A zero-width image keeps 16:9.
    double h = std::round(m_width * 9.0 / 16.0);
    if (m_image->hasImage()) {
        const QImage img = m_image->image();
        if (img.width() > 0)
            h = std::round(m_width * img.height() / img.width());
    }
    m_image->setGeometry(0, 0, int(m_width), int(h));
    // Both the face and its picture are fixed to this size, and sizeHint returns it, so the layout
    // cannot resize the face.
    setFixedSize(int(m_width), int(h));
    // The picture and the brand card are lifted; the loading panel is not.
    hubStageShadow(this, m_image->hasImage() || m_image->isShowingFailure());
    updateGeometry();
}

QSize HubStageFace::sizeHint() const
{
    return size();
}

// ---- plate ----

namespace {

// Draws one status line: an optional installed dot, the status word in its rail colour, then a
// slash and the formats text in the mid colour when formats are present.
class StatusRow final : public QWidget
{
public:
    StatusRow(const HubProductStatus &status, bool pack, const QColor &rail, const std::optional<QString> &formats,
              QWidget *parent)
        : QWidget(parent)
        , m_word(status.word(pack))
        , m_colour(status.railColor(rail))
        , m_dot(status.install.kind == HubProductStatus::Case::installed)
        , m_formats(formats)
    {
        setFixedHeight(16);
        setAccessibleName(m_word);
    }

    // Returns without repainting when the word, colour, dot and formats all match what is already
    // shown.
    void set(const HubProductStatus &status, bool pack, const QColor &rail, const std::optional<QString> &formats)
    {
        const QString word = status.word(pack);
        const QColor colour = status.railColor(rail);
        const bool dot = status.install.kind == HubProductStatus::Case::installed;
        if (word == m_word && colour == m_colour && dot == m_dot && formats == m_formats)
            return;
        m_word = word;
        m_colour = colour;
        m_dot = dot;
        m_formats = formats;
        setAccessibleName(m_word);
        update();
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        double x = 0;
        const QFont word = KimbetTheme::mono(10, 2);
        const double top = (height() - kimbetpaint::lineHeight(word)) / 2.0;
        // The 6-point dot is vertically centred and moves the word 14 points right.
        if (m_dot) {
            p.setPen(Qt::NoPen);
            p.setBrush(m_colour);
            p.drawEllipse(QRectF(0, height() / 2.0 - 3, 6, 6));
            x += 14;
        }
        kimbetpaint::drawLine(p, word, m_colour, m_word, QPointF(x, top));
        // 8 points separate the word from the slash and the slash from the formats.
        x += kimbetpaint::lineWidth(m_word, word) + 8;
        if (m_formats) {
            const QFont slash = KimbetTheme::mono(10, 0);
            kimbetpaint::drawLine(p, slash, KimbetTheme::textMid(), QStringLiteral("/"), QPointF(x, top));
            x += kimbetpaint::lineWidth(QStringLiteral("/"), slash) + 8;
            kimbetpaint::drawLine(p, word, KimbetTheme::textMid(), *m_formats, QPointF(x, top));
        }
    }

private:
    QString m_word;
    QColor m_colour;
    bool m_dot;
    std::optional<QString> m_formats;
};

// Lays out the spec cells across the plate's width and draws a small label over each value.
class PlateFactsRow final : public QWidget
{
public:
    PlateFactsRow(const HubPlateFacts::SpecCells &cells, double width, QWidget *parent)
        : QWidget(parent)
    {
        set(cells, width);
    }

    void set(const HubPlateFacts::SpecCells &cells, double width)
    {
        // The step divides the width by all the cells, not just the drawn ones: 600 points over 4
        // cells gives 150. No cells gives 0.
        const double step = cells.all.isEmpty() ? 0 : width / cells.all.size();
        const QList<double> widths = HubStagePlate::specWidths(cells.drawn, step);
        // The guard on m_widths makes the first call always apply; after that, an unchanged cell
        // list and unchanged widths skip the resize and the repaint.
        if (!m_widths.isEmpty() && cells.drawn == m_drawn && widths == m_widths)
            return;
        m_drawn = cells.drawn;
        m_widths = widths;
        // With nothing drawn the row collapses to height 0. Otherwise its height is 14 above +
        // label line + 7 + value line + 14 below, rounded up.
        const int h = m_drawn.isEmpty() ? 0 : int(std::ceil(14 + kimbetpaint::lineHeight(KimbetTheme::mono(9, 1.44)) + 7
                                                            + kimbetpaint::lineHeight(KimbetTheme::mono(13, 0.26)) + 14));
        if (h != height() || minimumHeight() != h)
            setFixedHeight(h);
        update();
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        double x = 0;
        const QFont label = KimbetTheme::mono(9, 1.44);
        const QFont value = KimbetTheme::mono(13, 0.26);
        for (qsizetype i = 0; i < m_drawn.size(); ++i) {
            kimbetpaint::drawLine(p, label, KimbetTheme::textMid(), m_drawn[i].label, QPointF(x, 14));
            kimbetpaint::drawLine(p, value, KimbetTheme::textHi(), m_drawn[i].value,
                                  QPointF(x, 14 + kimbetpaint::lineHeight(label) + 7), std::max(m_widths[i], 0.0));
            x += m_widths[i];
        }
    }

private:
    QList<HubSpecCell> m_drawn;
    QList<double> m_widths;
};

} // namespace

QList<double> HubStagePlate::specWidths(const QList<HubSpecCell> &drawn, double step)
{
    // Each cell needs the wider of its label and value, measured with the sizes and trackings used
    // in paintEvent, plus an 18-point gap except after the last cell. A label of 40 and a value of
    // 90 need 108. A blank value needs 0.
    QList<double> needs;
    for (qsizetype i = 0; i < drawn.size(); ++i) {
        if (drawn[i].value.trimmed().isEmpty()) {
            needs.append(0);
            continue;
        }
        const double label = KimbetTheme::textWidth(drawn[i].label, KimbetTheme::face(QStringLiteral("JetBrainsMono-Regular"), 9, Design::Monospaced), 1.44);
        const double value = KimbetTheme::textWidth(drawn[i].value, KimbetTheme::face(QStringLiteral("JetBrainsMono-Regular"), 13, Design::Monospaced), 0.26);
        needs.append(std::max({label, value, 0.0}) + (i + 1 < drawn.size() ? 18 : 0));
    }
    // HubLibraryLayout::specWidths turns these needs and the step into the widths the cells are
    // drawn at.
    return HubLibraryLayout::specWidths(needs, step);
}

namespace {

// The first note of a greyed button, or nothing.
void setPlateNote(HubWord *note, const QList<HubPlateActions::Button> &row)
{
    // Picks the note of the first disabled button that has one; enabled buttons' notes are never
    // shown. With no such note the word is hidden.
    QString text;
    for (const HubPlateActions::Button &b : row)
        if (!b.enabled && !b.note.isEmpty()) {
            text = b.note;
            break;
        }
    note->setText(text);
    note->setHidden(text.isEmpty());
}

// Keeps only what the shape key compares: the title is cleared and enabled is forced true, so a
// changed title or enabled state does not change the shape.
HubPlateActions::Button plateButtonLook(const HubPlateActions::Button &b)
{
    HubPlateActions::Button look = b;
    look.title.clear();
    look.enabled = true;
    return look;
}

struct PlateReading
{
    HubProductStatus status;
    std::optional<SamplePackIndex> record;
    std::optional<QString> formats;
};

PlateReading readPlate(const ProductItem &item, HubViewModel &viewModel)
{
    const Product &product = item.product;
    // Every category except plugin is treated as a pack.
    const bool pack = product.category != ProductCategory::plugin;
    PlateReading r{HubProductStatus::resolve(item, viewModel), std::nullopt, std::nullopt};
    // A pack record is looked up only for packs.
    r.record = pack ? HubPackDirectory::shared().pack(product.id) : std::nullopt;
    std::optional<InstallationState> installed;
    // An installation state is passed on only for plugins that report at least one installed
    // component.
    if (!pack) {
        const InstallationState state = viewModel.installationByProductId().value(product.id);
        if (!state.components.isEmpty())
            installed = state;
    }
    r.formats = HubPlateFacts::formatsText(item, installed, r.record);
    return r;
}

// Joins the id, short name, width and T or F for whether a failure line shows, then one
// kind.tone.operation triple per button. Id x, name Y and width 640 with no failure start the key
// as x|Y|640|T.
QString plateShape(const ProductItem &item, const HubProductStatus &status, double width)
{
    QString key = item.product.id + u'|' + hubShortName(item.product) + u'|' + QString::number(width) + u'|'
                  + (status.failureLine ? u'F' : u'T');
    for (const HubPlateActions::Button &b : HubPlateActions::row(item, status)) {
        const auto look = plateButtonLook(b);
        key += QStringLiteral("|%1.%2.%3").arg(int(look.kind)).arg(int(look.tone)).arg(int(look.operation));
    }
    return key;
}

} // namespace

QString HubStagePlate::shape(const ProductItem &item, HubViewModel &viewModel, double width)
{
    // Resolves the status the same way the constructor does, so the key it returns matches the
    // m_shape of a plate built from the same item and width.
    return plateShape(item, HubProductStatus::resolve(item, viewModel), width);
}

HubStagePlate::HubStagePlate(const ProductItem &item, HubViewModel &viewModel, double width,
                             std::function<void()> showReleaseNotes, QWidget *parent)
    : QWidget(parent)
    , m_width(width)
    , m_item(item)
    , m_viewModel(&viewModel)
    , m_showReleaseNotes(std::move(showReleaseNotes))
{
    const Product &product = item.product;
    const bool pack = product.category != ProductCategory::plugin;
    const PlateReading r = readPlate(item, viewModel);
    const HubProductStatus &status = r.status;
    // m_shape keeps the key this plate was built for.
    m_shape = plateShape(item, status, width);

    setFixedWidth(int(width));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    // Top to bottom: status row, fitted name, line, description, facts, hairline, then the button
    // row, with fixed gaps between them.
    m_status = new StatusRow(status, pack, KimbetTheme::rowRail(product), r.formats, this);
    layout->addWidget(m_status);
    layout->addSpacing(18);
    layout->addWidget(new HubFittedDisplayWord(hubShortName(product), width, this));
    layout->addSpacing(14);
    // The constructor picks the font by case: a failure line is uppercased in 12-point mono,
    // warning-coloured while waiting for the host and error-coloured otherwise; without one, the
    // tagline is set at 20 points. refresh keeps whichever font was chosen here.
    if (status.failureLine) {
        m_line = spacedText(hubShownUpper(*status.failureLine), KimbetTheme::mono(12, 0.6),
                            status.waitingForHost ? KimbetTheme::statusWarn() : KimbetTheme::statusError(), 4, this);
    } else {
        const QString tagline = product.manifestTagline ? *product.manifestTagline : KimbetCardModel::taglineText(product);
        m_line = spacedText(tagline, KimbetTheme::face(QStringLiteral("JetBrainsMono-Regular"), 20, Design::Monospaced),
                            KimbetTheme::textSecondary(), 0, this);
    }
    // The line is capped at two lines in both cases.
    m_line->setMaximumLines(2);
    layout->addWidget(m_line);
    layout->addSpacing(12);
    // The description is prepared by HubLibraryLayout::breaksAtSpacesOnly before it is shown.
    m_description = spacedText(HubLibraryLayout::breaksAtSpacesOnly(product.description),
                               KimbetTheme::face(QStringLiteral("JetBrainsMono-Regular"), 14, Design::Monospaced),
                               KimbetTheme::textMid(), 8, this);
    layout->addWidget(m_description);
    layout->addSpacing(28);
    m_facts = new PlateFactsRow(HubPlateFacts::specCells(item, status, r.formats, r.record), width, this);
    layout->addWidget(m_facts);
    layout->addWidget(new HubHairline(1.0, this));
    layout->addSpacing(26);
    auto *buttons = new QHBoxLayout;
    buttons->setSpacing(10);
    for (const HubPlateActions::Button &b : HubPlateActions::row(item, status)) {
        KimbetControl *control = nullptr;
        // Primary buttons take no tone; every other kind becomes an outline button, with danger,
        // brand or neutral tone.
        if (b.kind == HubPlateActions::Kind::primary) {
            control = new HubPrimaryButton(b.title, this);
        } else {
            const auto tone = b.tone == HubPlateActions::Tone::danger ? HubOutlineButton::Tone::Danger
                              : b.tone == HubPlateActions::Tone::brand ? HubOutlineButton::Tone::Brand
                                                                       : HubOutlineButton::Tone::Neutral;
            control = new HubOutlineButton(b.title, tone, this);
        }
        control->setEnabled(b.enabled);
        const auto op = b.operation;
        // Runs on the product as it stands at the click, not as it stood
        // when the button was made.
        connect(control, &QAbstractButton::clicked, this, [this, op] {
            // The click does nothing once the view model pointer reads as null.
            if (!m_viewModel)
                return;
            // The workspace is read at click time; links go nowhere when it is null.
            auto *workspace = m_viewModel->workspace();
            HubPlateActions::perform(op, m_item, *m_viewModel, HubPackActions::current(),
                                     [workspace](const QUrl &url) {
                                         if (workspace)
                                             workspace->openUrl(url);
                                     },
                                     m_showReleaseNotes);
        });
        buttons->addWidget(control);
        m_buttons.append(control);
    }
    m_note = new HubWord(QString(), KimbetTheme::mono(10, 1.0), KimbetTheme::textMid(), false, this);
    buttons->addSpacing(6);
    buttons->addWidget(m_note);
    // The note, placed after the buttons, shows the first greyed button's reason. The trailing
    // stretch keeps the whole row left-aligned.
    setPlateNote(m_note, HubPlateActions::row(item, status));
    buttons->addStretch(1);
    layout->addLayout(buttons);
}

// Updates the plate in place for a new item or status. Its widgets, their fonts and the button
// kinds and tones stay as built; those are covered by the shape key rather than updated here.
void HubStagePlate::refresh(const ProductItem &item, HubViewModel &viewModel)
{
    const Product &product = item.product;
    const bool pack = product.category != ProductCategory::plugin;
    const PlateReading r = readPlate(item, viewModel);
    const HubProductStatus &status = r.status;
    // Button clicks read m_item, so from here on they act on this item.
    m_item = item;
    // m_status is always the StatusRow the constructor made, which is what the cast relies on.
    static_cast<StatusRow *>(m_status)->set(status, pack, KimbetTheme::rowRail(product), r.formats);
    if (status.failureLine) {
        m_line->setText(hubShownUpper(*status.failureLine));
        m_line->setColor(status.waitingForHost ? KimbetTheme::statusWarn() : KimbetTheme::statusError());
    } else {
        // Without a failure line only the text changes; the colour set at construction stays.
        m_line->setText(product.manifestTagline ? *product.manifestTagline : KimbetCardModel::taglineText(product));
    }
    m_description->setText(HubLibraryLayout::breaksAtSpacesOnly(product.description));
    static_cast<PlateFactsRow *>(m_facts)->set(HubPlateFacts::specCells(item, status, r.formats, r.record), m_width);
    const QList<HubPlateActions::Button> row = HubPlateActions::row(item, status);
    // Walks as many buttons as both the new row and the built buttons have; extra entries on
    // either side are left alone.
    for (qsizetype i = 0; i < row.size() && i < m_buttons.size(); ++i) {
        QWidget *w = m_buttons[i];
        if (auto *primary = qobject_cast<HubPrimaryButton *>(w)) {
            if (primary->title() != row[i].title)
                primary->setTitle(row[i].title);
        } else if (auto *outline = qobject_cast<HubOutlineButton *>(w)) {
            if (outline->title() != row[i].title)
                outline->setTitle(row[i].title);
        }
        // Each button's enabled state follows the new row.
        w->setEnabled(row[i].enabled);
    }
    setPlateNote(m_note, row);
}

QStringList HubStagePlate::buttonTitles() const
{
    QStringList titles;
    // Read through QAbstractButton::text, in the order the buttons were built.
    for (QWidget *w : m_buttons)
        titles << static_cast<QAbstractButton *>(w)->text();
    return titles;
}

QWidget *HubStagePlate::button(const QString &title) const
{
    // Returns the first button whose text matches exactly, or null when none does.
    for (QWidget *w : m_buttons)
        if (static_cast<QAbstractButton *>(w)->text() == title)
            return w;
    return nullptr;
}

// ---- release notes ----

HubReleaseNotesSheet::HubReleaseNotesSheet(const Product &product, QWidget *parent)
    : QWidget(parent)
{
    // The sheet paints its own dim layer in paintEvent instead of a styled background.
    setAttribute(Qt::WA_StyledBackground, false);
    // Strong focus lets the sheet take keyboard focus, so Escape can reach keyPressEvent.
    setFocusPolicy(Qt::StrongFocus);
    m_card = new QWidget(this);
    // The card has a fixed 520 by 420 size; resizeEvent keeps it centred.
    m_card->setFixedSize(520, 420);
    m_card->setAutoFillBackground(true);
    QPalette pal = m_card->palette();
    pal.setColor(QPalette::Window, KimbetTheme::bgBase());
    m_card->setPalette(pal);
    auto *layout = new QVBoxLayout(m_card);
    layout->setContentsMargins(24, 24, 24, 24);
    layout->setSpacing(16);
    layout->addWidget(new HubSectionTag(QStringLiteral("RELEASE NOTES"), hubShortName(product), false, m_card));
    auto *scroll = new QScrollArea(m_card);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    HubPageWell::styleScrollBar(scroll->verticalScrollBar());
    scroll->viewport()->setAutoFillBackground(false);
    auto *list = new QWidget(scroll);
    list->setAutoFillBackground(false);
    auto *entries = new QVBoxLayout(list);
    entries->setContentsMargins(0, 0, 0, 0);
    entries->setSpacing(14);
    // Each note shows its version uppercased, the day when dayText can produce one, its lines
    // joined with newlines, and a hairline under it, including after the last note.
    for (const ReleaseNote &note : product.releaseNotes) {
        auto *entry = new QVBoxLayout;
        entry->setSpacing(6);
        auto *header = new QHBoxLayout;
        header->setSpacing(10);
        header->addWidget(textLabel(note.version.toUpper(), KimbetTheme::trackedFace(QStringLiteral("JetBrainsMono-Bold"), 12, Design::Monospaced, 1), KimbetTheme::textWhite(), list, false),
                          0, Qt::AlignBaseline);
        if (const auto day = HubPlateFacts::dayText(note.date))
            header->addWidget(textLabel(*day, KimbetTheme::mono(9, 1.44), KimbetTheme::textMid(), list, false), 0, Qt::AlignBaseline);
        header->addStretch(1);
        entry->addLayout(header);
        entry->addWidget(spacedText(note.notes.join(u'\n'), KimbetTheme::face(QStringLiteral("JetBrainsMono-Regular"), 12, Design::Monospaced),
                                    KimbetTheme::textMid(), 4, list));
        entries->addLayout(entry);
        entries->addWidget(new HubHairline(0.75, list));
    }
    // The stretch keeps a short list at the top of the scroll area.
    entries->addStretch(1);
    scroll->setWidget(list);
    layout->addWidget(scroll, 1);
    auto *row = new QHBoxLayout;
    row->addStretch(1);
    auto *close = new HubOutlineButton(QStringLiteral("CLOSE"), HubOutlineButton::Tone::Neutral, m_card);
    close->setObjectName(QStringLiteral("close"));
    // Close only emits closed; hiding or deleting the sheet is left to whoever listens.
    connect(close, &QAbstractButton::clicked, this, &HubReleaseNotesSheet::closed);
    row->addWidget(close);
    layout->addLayout(row);
    // Covers the parent as it is now; later parent resizes are not followed here.
    if (parent)
        setGeometry(parent->rect());
}

void HubReleaseNotesSheet::resizeEvent(QResizeEvent *)
{
    // In a 1200 by 800 sheet the 520 by 420 card sits at (340, 190).
    m_card->move((width() - m_card->width()) / 2, (height() - m_card->height()) / 2);
}

void HubReleaseNotesSheet::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    // Dims everything under the sheet with black at 55% opacity.
    p.fillRect(rect(), QColor::fromRgbF(0, 0, 0, 0.55));
}

void HubReleaseNotesSheet::keyPressEvent(QKeyEvent *event)
{
    // Escape emits closed, like the close button; every other key goes to QWidget's handling.
    if (event->key() == Qt::Key_Escape) {
        emit closed();
        return;
    }
    QWidget::keyPressEvent(event);
}
