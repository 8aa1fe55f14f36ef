/*
 * Table-driven Qt tests pin the text the user interface shows: byte counts as sizes, the offline
 * banner, upper-casing of messages that spares pasted commands and listed paths, the commands
 * picked out for copying, product taglines, and the rail and accent colours of a product row. Each
 * _data slot fills a QTest table, and the paired slot fetches its rows by column name and compares
 * them with the function under test. A column added to one slot must therefore be fetched in the
 * other with the same type. The product helper builds the Product the colour rows need, and no
 * state is shared between slots.
 */
#include <QCoreApplication>
#include <QtTest>

#include "HubTestHome.h"
#include "core/Product.h"
#include "ui/HubShownText.h"
#include "ui/KimbetByteText.h"
#include "ui/KimbetCardModel.h"
#include "ui/KimbetTheme.h"
#include "ui/OfflineBannerText.h"

// QTest::addColumn and QFETCH need the optional types registered as metatypes; without these two
// declarations the byte, banner and colour tables would not compile.
Q_DECLARE_METATYPE(std::optional<qint64>)
Q_DECLARE_METATYPE(std::optional<QString>)

class TestKimbetText : public QObject
{
    Q_OBJECT

private:
    // Builds a Product for the colour rows from an id, a category and an optional accent; the name
    // is set to the id as well, and every other field keeps its default.
    static Product product(const QString &id, ProductCategory category, const std::optional<QString> &accentHex)
    {
        Product p;
        p.id = id;
        p.name = id;
        p.category = category;
        p.accentHex = accentHex;
        return p;
    }

private slots:
    // Rows pin the size wording: none, zero and negative counts show a dash, and units step by
    // 1000, not 1024, so 8'192 bytes rounds to "8 KB" and 49'999 rounds to "50 KB", just below the
    // 50'000 switch to "0.1 MB". Megabytes keep one decimal (123'456'789 gives "123.5 MB") and
    // gigabytes two (1'234'567'890 gives "1.23 GB"). Trailing zeros drop, as in "1 MB" and "2 GB",
    // and no unit lies above GB, so 1.5e12 bytes is "1500 GB".
    void byteText_data()
    {
        QTest::addColumn<std::optional<qint64>>("bytes");
        QTest::addColumn<QString>("text");
        QTest::newRow("none") << std::optional<qint64>() << "-";
        QTest::newRow("zero") << std::optional<qint64>(0) << "-";
        QTest::newRow("negative") << std::optional<qint64>(-5) << "-";
        // Below a tenth of a megabyte: kilobytes, never "0 MB".
        QTest::newRow("one byte") << std::optional<qint64>(1) << "1 KB";
        QTest::newRow("eight kilobytes") << std::optional<qint64>(8'192) << "8 KB";
        QTest::newRow("just under a tenth") << std::optional<qint64>(49'999) << "50 KB";
        QTest::newRow("a tenth") << std::optional<qint64>(50'000) << "0.1 MB";
        QTest::newRow("one megabyte") << std::optional<qint64>(1'000'000) << "1 MB";
        QTest::newRow("one and a half") << std::optional<qint64>(1'500'000) << "1.5 MB";
        QTest::newRow("hundreds") << std::optional<qint64>(123'456'789) << "123.5 MB";
        QTest::newRow("gigabytes") << std::optional<qint64>(1'234'567'890) << "1.23 GB";
        QTest::newRow("two gigabytes") << std::optional<qint64>(2'000'000'000) << "2 GB";
        QTest::newRow("large") << std::optional<qint64>(1'500'000'000'000) << "1500 GB";
    }

    // Each row checks both entry points: cell returns a string for a table cell, while size
    // returns an optional that is empty exactly where cell shows the dash. The absent row reaches
    // size as zero through value_or(0), so it rides on the zero case.
    void byteText()
    {
        QFETCH(std::optional<qint64>, bytes);
        QFETCH(QString, text);
        QCOMPARE(KimbetByteText::cell(bytes), text);
        // Where a text names the size: the same words, and none in place of "-".
        QCOMPARE(KimbetByteText::size(bytes.value_or(0)), text == QLatin1String("-") ? std::nullopt : std::optional(text));
    }

    // With no error there is no banner at all, even offline or in demo mode. Online, the error is
    // shown as it came. Offline, the error is replaced by a fixed line saying whether cached or
    // demo data is shown, so the server's wording is not shown then.
    void bannerText_data()
    {
        QTest::addColumn<std::optional<QString>>("error");
        QTest::addColumn<bool>("online");
        QTest::addColumn<bool>("demo");
        QTest::addColumn<std::optional<QString>>("expected");
        // One error text serves every row with an error, so the online row can expect the very
        // same optional back.
        const std::optional<QString> error = QStringLiteral("The server did not answer.");
        QTest::newRow("online error") << error << true << false << error;
        QTest::newRow("offline cached") << error << false << false
                                        << std::optional<QString>(QString::fromUtf8("OFFLINE \u00B7 SHOWING CACHED DATA"));
        QTest::newRow("offline demo") << error << false << true
                                      << std::optional<QString>(QString::fromUtf8("OFFLINE \u00B7 SHOWING DEMO DATA"));
        QTest::newRow("offline, no error") << std::optional<QString>() << false << true << std::optional<QString>();
        QTest::newRow("online, no error") << std::optional<QString>() << true << false << std::optional<QString>();
    }

    void bannerText()
    {
        QFETCH(std::optional<QString>, error);
        QFETCH(bool, online);
        QFETCH(bool, demo);
        QFETCH(std::optional<QString>, expected);
        QCOMPARE(offlineBannerText(error, online, demo), expected);
    }

    // Messages read in capitals, but a command offered for pasting and a
    // path on a line of its own keep their case: commands and Linux paths
    // are case-sensitive.
    void shownUpper_data()
    {
        // The kept-case parts run from the command word to the end of its line, or cover a whole
        // line that starts with a path; everything else is upper-cased.
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("shown");
        QTest::newRow("plain") << QStringLiteral("Download failed: the server did not answer.")
                               << QStringLiteral("DOWNLOAD FAILED: THE SERVER DID NOT ANSWER.");
        // A command after a sentence on the same line: the text before it is upper-cased, and
        // everything from the command word to the line's end, quoted path included, keeps its
        // case.
        QTest::newRow("install hint")
            << QStringLiteral("The package may not have been installed. To install it by hand: sudo apt install "
                              "'/home/u/Downloads/Kimbet PANDU-2.1.0.deb'")
            << QStringLiteral("THE PACKAGE MAY NOT HAVE BEEN INSTALLED. TO INSTALL IT BY HAND: sudo apt install "
                              "'/home/u/Downloads/Kimbet PANDU-2.1.0.deb'");
        // A message that is nothing but a command stays wholly untouched.
        QTest::newRow("command first") << QStringLiteral("sudo apt remove 'kimbet-morvane'")
                                       << QStringLiteral("sudo apt remove 'kimbet-morvane'");
        // The command word must stand alone: inside "pseudo" or at the start of "sudoku" it does
        // not count, so both words are upper-cased.
        QTest::newRow("a word that only starts with sudo") << QStringLiteral("pseudo sudoku")
                                                           << QStringLiteral("PSEUDO SUDOKU");
        // The files an uninstall left, one a line after the sentence.
        QTest::newRow("paths listed a line each")
            << QStringLiteral("Morvane: removed 1 item, but a copy in a system folder needs an administrator to delete:\n"
                              "/usr/lib/vst3/Kimbet Morvane.vst3\n~/.vst3/Kimbet Morvane.vst3")
            << QStringLiteral("MORVANE: REMOVED 1 ITEM, BUT A COPY IN A SYSTEM FOLDER NEEDS AN ADMINISTRATOR TO DELETE:\n"
                              "/usr/lib/vst3/Kimbet Morvane.vst3\n~/.vst3/Kimbet Morvane.vst3");
        QTest::newRow("commands listed a line each")
            << QStringLiteral("Zepra: removed 0 items, but copies in system folders need an administrator. Remove them "
                              "with:\nsudo apt remove 'zepra-classic'\nsudo rm -r '/usr/local/lib/vst3/Kimbet Zepra.vst3'")
            << QStringLiteral("ZEPRA: REMOVED 0 ITEMS, BUT COPIES IN SYSTEM FOLDERS NEED AN ADMINISTRATOR. REMOVE THEM "
                              "WITH:\nsudo apt remove 'zepra-classic'\nsudo rm -r '/usr/local/lib/vst3/Kimbet Zepra.vst3'");
        // A line starting with the package query command keeps its case too, so kept lines are not
        // limited to those starting with sudo or a path.
        QTest::newRow("the question to dpkg")
            << QStringLiteral("Pandu: removed 0 items, but could not tell whether a package installed a copy in a system "
                              "folder; it was left in place. Ask the package manager:\ndpkg -S '/usr/lib/vst3/Kimbet Pandu.vst3'")
            << QStringLiteral("PANDU: REMOVED 0 ITEMS, BUT COULD NOT TELL WHETHER A PACKAGE INSTALLED A COPY IN A SYSTEM "
                              "FOLDER; IT WAS LEFT IN PLACE. ASK THE PACKAGE MANAGER:\ndpkg -S '/usr/lib/vst3/Kimbet Pandu.vst3'");
    }

    void shownUpper()
    {
        QFETCH(QString, message);
        QFETCH(QString, shown);
        QCOMPARE(hubShownUpper(message), shown);
    }

    // The commands a message offers, for COPY: each whole, in its own case,
    // in order; a listed path is not a command.
    void shownCommands_data()
    {
        // When a message offers no command the expected value is an empty list, not a list holding
        // an empty string.
        QTest::addColumn<QString>("message");
        QTest::addColumn<QStringList>("commands");
        QTest::newRow("none") << QStringLiteral("Download failed: the server did not answer.") << QStringList();
        // The command is cut out of a sentence line from its first word to the line's end, so the
        // copied text starts at the command word and carries the quoted path unchanged.
        QTest::newRow("after the words")
            << QStringLiteral("No application could open PANDU-1.0.4.deb. Install it with your package manager, e.g. "
                              "sudo apt install '/home/u/.cache/kimbet-transfer-Ab1/1/PANDU-1.0.4.deb'")
            << QStringList{QStringLiteral("sudo apt install '/home/u/.cache/kimbet-transfer-Ab1/1/PANDU-1.0.4.deb'")};
        // Lines are taken in order: the remove command, then a path line that is skipped, then a
        // query command that follows a sentence line; the list keeps that order.
        QTest::newRow("a line each, paths left out")
            << QStringLiteral("Zepra: removed 0 items, but copies in system folders need an administrator. Remove them "
                              "with:\nsudo apt remove 'zepra-classic'\n/usr/lib/vst3/Kimbet Zepra.vst3\n"
                              "Could not tell whether a package installed the other copy; it was left in place. Ask the "
                              "package manager:\ndpkg -S '/usr/local/lib/vst3/Kimbet Zepra.vst3'")
            << QStringList{QStringLiteral("sudo apt remove 'zepra-classic'"),
                           QStringLiteral("dpkg -S '/usr/local/lib/vst3/Kimbet Zepra.vst3'")};
        // Same whole-word rule as in the upper-casing rows: a word that merely contains the
        // command word yields no command.
        QTest::newRow("a word that only starts with sudo") << QStringLiteral("pseudo sudoku") << QStringList();
    }

    void shownCommands()
    {
        QFETCH(QString, message);
        QFETCH(QStringList, commands);
        QCOMPARE(hubShownCommands(message), commands);
    }

    // Exactly six taglines, keyed by lower-case product id, each 15 to 31 characters long; the
    // checks run per id so that a failure message names the id that broke the rule.
    void taglines()
    {
        const QHash<QString, QString> &lines = KimbetCardModel::taglines();
        QCOMPARE(lines.size(), 6);
        for (const char *slug : {"talvo", "brimet", "vostra", "pandu", "tulk", "jelko"}) {
            QVERIFY2(lines.contains(QString::fromLatin1(slug)), slug);
            const qsizetype length = lines.value(QString::fromLatin1(slug)).size();
            QVERIFY2(length >= 15 && length <= 31, slug);
        }
        QVERIFY(!lines.contains("TALVO")); // looked up by the lower-cased id
    }

    // Rows pin the fallback for a product without a tagline. A blank description gives the fixed
    // "Kimbet plugin"; otherwise the trimmed text is cut after its first sentence and that
    // sentence's end mark becomes three dots, so "Wow! Nice" becomes "Wow...". A dot inside a
    // number does not end a sentence, and a sentence that ends the whole text keeps its own mark
    // with no dots added.
    void fallbackTaglines_data()
    {
        QTest::addColumn<QString>("description");
        QTest::addColumn<QString>("tagline");
        QTest::newRow("blank") << " \n\t " << "Kimbet plugin";
        QTest::newRow("two sentences") << "Warm tape saturation. Built for vocals." << "Warm tape saturation...";
        QTest::newRow("exclamation") << "Wow! Nice" << "Wow...";
        QTest::newRow("version number") << "Version 1.2 is here" << "Version 1.2 is here";
        QTest::newRow("mark at the end") << "One sentence only." << "One sentence only.";
        // Trimming happens before the cut, so the leading and trailing blanks do not reach the
        // tagline.
        QTest::newRow("trimmed first") << "  Hello. World  " << "Hello...";
    }

    void fallbackTaglines()
    {
        QFETCH(QString, description);
        QFETCH(QString, tagline);
        QCOMPARE(KimbetCardModel::fallbackTagline(description), tagline);
    }

    // Rows pin the row colour rule. Sample packs and preset banks get the secondary text colour on
    // the rail and no accent, even when they have an accent of their own. A plug-in takes its own
    // accent if that parses as hex, else the accent tied to its id looked up without regard to
    // case, else the secondary rail and no accent. For plug-ins the rail and the accent are the
    // same colour.
    void rowColours_data()
    {
        QTest::addColumn<QString>("id");
        QTest::addColumn<int>("category");
        QTest::addColumn<std::optional<QString>>("accentHex");
        QTest::addColumn<QString>("rail");
        QTest::addColumn<QString>("accent"); // empty: none
        // Read from the theme at run time, so the rows follow the token rather than a copied hex
        // value.
        const QString secondary = KimbetTheme::textSecondary().name();
        QTest::newRow("pack with accent stays secondary")
            << "drum-pack" << int(ProductCategory::samplePack) << std::optional<QString>("#FF0000") << secondary << "";
        QTest::newRow("bank") << "talvo" << int(ProductCategory::presetBank) << std::optional<QString>() << secondary << "";
        // The accent is trimmed and may lack the hash: " 123456 " parses to #123456.
        QTest::newRow("plug-in with own accent")
            << "talvo" << int(ProductCategory::plugin) << std::optional<QString>(" 123456 ") << "#123456" << "#123456";
        // Five digits do not parse, so the id's accent is used rather than no accent.
        QTest::newRow("invalid accent falls to the slug")
            << "tulk" << int(ProductCategory::plugin) << std::optional<QString>("#12345") << KimbetTheme::accentTulk().name()
            << KimbetTheme::accentTulk().name();
        QTest::newRow("slug in capitals") << "JELKO" << int(ProductCategory::plugin) << std::optional<QString>()
                                          << KimbetTheme::accentJelko().name() << KimbetTheme::accentJelko().name();
        QTest::newRow("neither") << "newthing" << int(ProductCategory::plugin) << std::optional<QString>() << secondary
                                 << "";
    }

    void rowColours()
    {
        QFETCH(QString, id);
        QFETCH(int, category);
        QFETCH(std::optional<QString>, accentHex);
        QFETCH(QString, rail);
        QFETCH(QString, accent);
        // The category travels through the table as an int and is cast back to ProductCategory
        // here.
        const Product p = product(id, ProductCategory(category), accentHex);
        QCOMPARE(KimbetTheme::rowRail(p).name(), rail);
        const std::optional<QColor> rowAccent = KimbetTheme::rowAccent(p);
        // A missing accent becomes an empty string, so it compares equal to the empty column
        // value.
        QCOMPARE(rowAccent ? rowAccent->name() : QString(), accent);
    }
};

HUB_TEST_MAIN(TestKimbetText)
#include "tst_kimbettext.moc"
