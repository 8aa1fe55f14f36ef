// The font half of KimbetTheme: registration of the embedded faces, their
// check, the cached hand-out and text measuring. Lives in hubui because the
// font files are compiled into hubui's resources.
#include "ui/KimbetTheme.h"

#include <cmath>

#include <QFile>
#include <QFontDatabase>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QHash>
#include <QMutex>
#include <QMutexLocker>
#include <QRawFont>
#include <QScreen>
#include <QtEndian>

#include "core/HubLog.h"

static void initFontResources()
{
    // The resource lives in a static library; without this its registration
    // may never run and ":/fonts" would be empty.
    Q_INIT_RESOURCE(hubui_fonts);
}

namespace {

// The size of a key is always a finite number above zero (see usableSize()),
// so it equals itself and has one hash.
struct FaceKey
{
    QString postScript;
    double size;
    KimbetTheme::FontDesign design;

    bool operator==(const FaceKey &other) const
    {
        return postScript == other.postScript && size == other.size && design == other.design;
    }
};

size_t qHash(const FaceKey &key, size_t seed = 0)
{
    return qHashMulti(seed, key.postScript, key.size, static_cast<int>(key.design));
}

// How to ask Qt for a registered face: its family and weight as read from the
// file itself.
struct RegisteredFace
{
    QString family;
    QString styleName;
};

QString &fontFolder()
{
    static QString folder = QStringLiteral(":/fonts");
    return folder;
}

QHash<QString, RegisteredFace> &registeredFaces()
{
    static QHash<QString, RegisteredFace> faces;
    return faces;
}

QMutex &faceLock()
{
    static QMutex lock;
    return lock;
}

QHash<FaceKey, QFont> &faceCache()
{
    static QHash<FaceKey, QFont> cache;
    return cache;
}

// A size that is not a finite number above zero (NaN never equals itself, so
// it would never find its own cache entry; infinity gives Qt negative line
// heights) takes the kit's default size.
double usableSize(double size)
{
    return std::isfinite(size) && size > 0.0 ? size : KimbetTheme::defaultSize;
}

// Sizes are in points, one point being one device-independent pixel; QFont
// point sizes follow the logical DPI, so convert through it. Pixel sizes
// would drop the fractions.
void applySize(QFont &font, double size)
{
    double dpi = 96.0;
    if (qobject_cast<QGuiApplication *>(QCoreApplication::instance()) && QGuiApplication::primaryScreen())
        dpi = QGuiApplication::primaryScreen()->logicalDotsPerInchY();
    font.setPointSizeF(size * 72.0 / dpi);
}

QFont fontFor(const RegisteredFace &face)
{
    // The style name picks the exact face of a family (Regular, Medium and
    // Bold share one); the weight Qt reads from these files is unreliable.
    QFont font(face.family);
    font.setStyleName(face.styleName);
    font.setKerning(true);
    font.setStyleStrategy(QFont::PreferMatch);
    return font;
}

// The PostScript name (name ID 6) from a font's "name" table.
QString postScriptName(const QRawFont &raw)
{
    const QByteArray table = raw.fontTable("name");
    if (table.size() < 6)
        return {};
    const auto *data = reinterpret_cast<const uchar *>(table.constData());
    const quint16 count = qFromBigEndian<quint16>(data + 2);
    const quint16 stringOffset = qFromBigEndian<quint16>(data + 4);
    for (quint16 i = 0; i < count; ++i) {
        const qsizetype record = 6 + qsizetype(i) * 12;
        if (record + 12 > table.size())
            break;
        const quint16 platformID = qFromBigEndian<quint16>(data + record);
        const quint16 nameID = qFromBigEndian<quint16>(data + record + 6);
        const quint16 length = qFromBigEndian<quint16>(data + record + 8);
        const quint16 offset = qFromBigEndian<quint16>(data + record + 10);
        if (nameID != 6)
            continue;
        const qsizetype start = qsizetype(stringOffset) + offset;
        if (start + length > table.size())
            continue;
        if (platformID == 3 || platformID == 0) { // UTF-16 big endian
            QString name;
            for (qsizetype k = 0; k + 1 < length; k += 2)
                name.append(QChar(qFromBigEndian<quint16>(data + start + k)));
            return name;
        }
        if (platformID == 1)
            return QString::fromLatin1(table.constData() + start, length);
    }
    return {};
}

// A face is usable when the font Qt resolves for it really is that face
// (Qt substitutes another font for a family it cannot match) and it has
// glyphs for the probe text.
bool verify(const QString &postScript)
{
    const auto it = registeredFaces().constFind(postScript);
    if (it == registeredFaces().constEnd())
        return false;
    QFont font = fontFor(*it);
    font.setPixelSize(13);
    const QRawFont raw = QRawFont::fromFont(font);
    if (!raw.isValid() || postScriptName(raw) != postScript)
        return false;
    const QString probe = QStringLiteral("ABCXYZabcxyz0189 .-");
    const QList<quint32> glyphs = raw.glyphIndexesForString(probe);
    if (glyphs.size() != probe.size())
        return false;
    for (quint32 glyph : glyphs) {
        if (glyph == 0)
            return false;
    }
    return true;
}

QSet<QString> loadEmbeddedFaces()
{
    initFontResources();
    QSet<QString> usable;
    for (const KimbetTheme::EmbeddedFace &face : KimbetTheme::embeddedFaces()) {
        const QString path = fontFolder() + QLatin1Char('/') + face.file + QStringLiteral(".ttf");
        QFile file(path);
        if (!file.exists()) {
            HubFileLog::append(QStringLiteral("[Font] ") + face.file + QStringLiteral(".ttf NOT IN BUNDLE -- ")
                               + face.postScript + QStringLiteral(" will fall back"));
            continue;
        }
        if (!file.open(QIODevice::ReadOnly)) {
            HubFileLog::append(QStringLiteral("[Font] register FAILED ") + face.file + QStringLiteral(": code ")
                               + QString::number(static_cast<int>(file.error())) + QLatin1Char(' ')
                               + (file.errorString().isEmpty() ? QStringLiteral("no description") : file.errorString()));
        } else {
            const QByteArray data = file.readAll();
            const int id = QFontDatabase::addApplicationFontFromData(data);
            const QStringList families = id < 0 ? QStringList() : QFontDatabase::applicationFontFamilies(id);
            if (families.isEmpty()) {
                HubFileLog::append(QStringLiteral("[Font] register FAILED ") + face.file
                                   + QStringLiteral(": code -1 the file is not a font the system can load"));
            } else {
                const QRawFont raw(data, 13);
                RegisteredFace registered;
                registered.family = raw.isValid() ? raw.familyName() : families.first();
                registered.styleName = raw.isValid() ? raw.styleName() : QString();
                registeredFaces().insert(face.postScript, registered);
            }
        }
        if (verify(face.postScript))
            usable.insert(face.postScript);
        else
            HubFileLog::append(QStringLiteral("[Font] ") + face.postScript
                               + QStringLiteral(" UNUSABLE after register -- falling back to a system face"));
    }
    const qsizetype total = KimbetTheme::embeddedFaces().size();
    if (usable.size() < total)
        HubFileLog::append(QStringLiteral("[Font] ") + QString::number(usable.size()) + QLatin1Char('/')
                           + QString::number(total) + QStringLiteral(" embedded faces usable"));
    return usable;
}

} // namespace

const QList<KimbetTheme::EmbeddedFace> &KimbetTheme::embeddedFaces()
{
    static const QList<EmbeddedFace> faces = {
        {QStringLiteral("JetBrainsMono-Regular"), QStringLiteral("JetBrainsMono-Regular")},
        {QStringLiteral("JetBrainsMono-Medium"), QStringLiteral("JetBrainsMono-Medium")},
        {QStringLiteral("JetBrainsMono-Bold"), QStringLiteral("JetBrainsMono-Bold")},
        {QStringLiteral("Unbounded-SemiBold"), QStringLiteral("Unbounded-SemiBold")},
    };
    return faces;
}

void KimbetTheme::setFontFolderForTesting(const QString &folder)
{
    fontFolder() = folder;
}

qsizetype KimbetTheme::faceCacheSizeForTesting()
{
    QMutexLocker locker(&faceLock());
    return faceCache().size();
}

const QSet<QString> &KimbetTheme::usableFaces()
{
    static const QSet<QString> faces = loadEmbeddedFaces();
    return faces;
}

QFont KimbetTheme::face(const QString &postScript, double requestedSize, FontDesign design)
{
    const double size = usableSize(requestedSize);
    const FaceKey key{postScript, size, design};
    {
        QMutexLocker locker(&faceLock());
        const auto it = faceCache().constFind(key);
        if (it != faceCache().constEnd())
            return *it;
    }
    QFont font;
    if (usableFaces().contains(postScript)) {
        font = fontFor(registeredFaces().value(postScript));
    } else {
        font = QFontDatabase::systemFont(design == FontDesign::Monospaced ? QFontDatabase::FixedFont
                                                                          : QFontDatabase::GeneralFont);
        font.setWeight(QFont::Normal);
        font.setStyle(QFont::StyleNormal);
    }
    applySize(font, size);
    QMutexLocker locker(&faceLock());
    faceCache().insert(key, font);
    return font;
}

QFont KimbetTheme::appKitFace(const QString &postScript, double requestedSize, QFont::Weight weight)
{
    const double size = usableSize(requestedSize);
    if (usableFaces().contains(postScript))
        return face(postScript, size, FontDesign::Monospaced);
    QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    font.setWeight(weight);
    font.setStyle(QFont::StyleNormal);
    applySize(font, size);
    return font;
}

QFont KimbetTheme::trackedFace(const QString &postScript, double size, FontDesign design, double tracking)
{
    QFont font = face(postScript, size, design);
    font.setLetterSpacing(QFont::AbsoluteSpacing, tracking);
    return font;
}

QFont KimbetTheme::mono(double size, double tracking)
{
    return trackedFace(QStringLiteral("JetBrainsMono-Regular"), size, FontDesign::Monospaced, tracking);
}

QFont KimbetTheme::monoMedium(double size, double tracking)
{
    return trackedFace(QStringLiteral("JetBrainsMono-Medium"), size, FontDesign::Monospaced, tracking);
}

double KimbetTheme::textWidth(const QString &text, const QFont &font, double tracking)
{
    if (text.isEmpty())
        return 0.0;
    QFont measured = font;
    measured.setLetterSpacing(QFont::AbsoluteSpacing, tracking);
    return QFontMetricsF(measured).horizontalAdvance(text);
}
