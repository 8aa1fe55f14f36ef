/*
 * Checks the theme's font loading when one of its four embedded faces is missing from the font
 * folder, or, with HUB_FONT_CORRUPT, is a file that is not a font. Only the three mono faces then
 * count as usable, and the log holds the expected lines. Asking for the lost face still gives a
 * system font at the requested size. initTestCase copies the three good faces into a temporary
 * folder and points the theme at it, so the folder is set before any face is asked for.
 */
#include <QGuiApplication>
#include <QDir>
#include <QFile>
#include <QFontInfo>
#include <QTemporaryDir>
#include <QtTest>

#include "HubTestHome.h"
#include "core/HubLog.h"
#include "ui/KimbetTheme.h"

// Its own process: the faces are registered once per process.
class TestKimbetFontsMissing : public QObject
{
    Q_OBJECT

private:
    // Lives as long as the test object, so the copied files stay on disk while the faces are in
    // use.
    QTemporaryDir m_folder;

private slots:
    void initTestCase()
    {
        QVERIFY(m_folder.isValid());
        for (const char *name : {"JetBrainsMono-Regular", "JetBrainsMono-Medium", "JetBrainsMono-Bold"}) {
            const QString source = QDir(QStringLiteral(HUB_FONT_SOURCE)).filePath(QString::fromLatin1(name) + ".ttf");
            QVERIFY2(QFile::copy(source, m_folder.filePath(QString::fromLatin1(name) + ".ttf")), qPrintable(source));
        }
#ifdef HUB_FONT_CORRUPT
        // A file that is not a font: costs only this face.
        QFile junk(m_folder.filePath("Unbounded-SemiBold.ttf"));
        QVERIFY(junk.open(QIODevice::WriteOnly));
        junk.write("not a font");
#endif
        KimbetTheme::setFontFolderForTesting(m_folder.path());
    }

    void missingFaceFallsBack()
    {
        const QSet<QString> usable = KimbetTheme::usableFaces();
        QCOMPARE(usable, QSet<QString>({"JetBrainsMono-Regular", "JetBrainsMono-Medium", "JetBrainsMono-Bold"}));

        QFile f(HubFileLog::fileURL());
        QVERIFY(f.open(QIODevice::ReadOnly));
        const QStringList lines = QString::fromUtf8(f.readAll()).split('\n', Qt::SkipEmptyParts);
#ifdef HUB_FONT_CORRUPT
        // The log holds the failed registration, the fallback notice and the count, in that order.
        QCOMPARE(lines.size(), 3);
        QVERIFY2(lines.at(0).endsWith(" [Font] register FAILED Unbounded-SemiBold: code -1 the file is not a font the system can load"),
                 qPrintable(lines.at(0)));
        QVERIFY2(lines.at(1).endsWith(" [Font] Unbounded-SemiBold UNUSABLE after register -- falling back to a system face"),
                 qPrintable(lines.at(1)));
#else
        QCOMPARE(lines.size(), 2);
        QVERIFY2(lines.at(0).endsWith(" [Font] Unbounded-SemiBold.ttf NOT IN BUNDLE -- Unbounded-SemiBold will fall back"),
                 qPrintable(lines.at(0)));
#endif
        QVERIFY2(lines.last().endsWith(" [Font] 3/4 embedded faces usable"), qPrintable(lines.last()));

        // Display words fall back to the system's general font, even though
        // the Unbounded family may be known to the font system.
        const QFont display = KimbetTheme::face("Unbounded-SemiBold", 30, KimbetTheme::FontDesign::Default);
        const QFontInfo info(display);
        QVERIFY2(info.family() != QLatin1String("Unbounded"), qPrintable(info.family()));
        // The fallback keeps the pixel size that was asked for.
        QCOMPARE(info.pixelSize(), 30);
        // The Bold style shows that the embedded mono face was used, not a system face.
        QCOMPARE(QFontInfo(KimbetTheme::face("JetBrainsMono-Bold", 12, KimbetTheme::FontDesign::Monospaced)).styleName(),
                 QStringLiteral("Bold"));
    }
};

HUB_TEST_GUI_MAIN(TestKimbetFontsMissing)
#include "tst_kimbetfontsmissing.moc"
