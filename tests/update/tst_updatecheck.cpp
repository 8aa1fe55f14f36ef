// The launch check against scripted version records: when an update is
// offered, the exact log lines, a second check, and the two ways of putting
// an update off (REMIND ME LATER across checkers on a virtual clock, LATER).
#include <QtTest>

#include "HubAsync.h"
#include "HubTestHome.h"
#include "UpdateRig.h"
#include "core/HubLog.h"
#include "platform/UserDefaults.h"

using namespace hubtest;

class TestUpdateCheck : public QObject
{
    Q_OBJECT

private slots:
    // Each test starts with an empty log and no stored reminder, so the one-line log count in
    // check and the reminder tests see only their own state; sync writes the removal to the store
    // before any checker of this test reads it.
    void init()
    {
        clearLog();
        platform::UserDefaults::remove(QStringLiteral("HubUpdateRemindAfter"));
        platform::UserDefaults::sync();
    }
    // Drops the installed-info override that setInstalled put in place, so the next test does not
    // inherit its version and build.
    void cleanup() { platform::InfoList::clearOverride(); }

    void check_data();
    void check();
    void secondCheckAsksNothing();
    void remindLaterSurvivesANewChecker();
    void mandatoryCannotBePutOff();
    void laterHidesTheBarForTheRun();

private:
    // One backend serves every test of this object, so its version-request counter and its stored
    // record carry over from test to test; secondCheckAsksNothing therefore reads the count before
    // checking.
    std::unique_ptr<UpdateServer> m_server = std::make_unique<UpdateServer>();
    // The virtual clock shared by check and mandatoryCannotBePutOff;
    // remindLaterSurvivesANewChecker uses a clock of its own because it advances time.
    TestClock m_clock;
};

void TestUpdateCheck::check_data()
{
    // installed and installedBuild go to setInstalled, where a null QString leaves that key out of
    // the info; record is the version object the server wraps in its envelope; offered tells
    // whether the update, bar, overlay and signal appear; logLine is a substring of the single
    // SelfUpdate line.
    QTest::addColumn<QString>("installed");
    QTest::addColumn<QString>("installedBuild");
    QTest::addColumn<QByteArray>("record");
    QTest::addColumn<bool>("offered");
    QTest::addColumn<QString>("logLine");

    // The address names port 1 on loopback: these tests never start a download, so the address
    // only has to be present in the record.
    const QByteArray url = R"("linux_download_url":"http://127.0.0.1:1/files/Kimbet-Hub.zip")";
    // For example rec(R"("latest_version":"2.0.0")") gives
    // {"product":"hub","linux_download_url":"…","latest_version":"2.0.0"}; the rows about the
    // address pass false and, where they need it, write their own address field.
    auto rec = [&](const QByteArray &fields, bool withUrl = true) {
        return "{\"product\":\"hub\"," + (withUrl ? url + "," : QByteArray()) + fields + "}";
    };
    // The log joins installed and published build with the single character U+2192, made here from
    // its code point so the expected text matches exactly.
    const QString arrow = QString(QChar(0x2192));

    // Equal versions leave the builds to decide: installed 57 against a published JSON number 58
    // is offered, and this row pins the whole log line, address included.
    QTest::newRow("same version, build 57 -> 58 as number")
        << "1.4.0" << "57" << rec(R"("latest_version":"1.4.0","mac_build_number":58)") << true
        << "[SelfUpdate] güncelleme var: installed=1.4.0 latest=1.4.0 build=57" + arrow
            + "58 url=http://127.0.0.1:1/files/Kimbet-Hub.zip";
    // A published build given as text with spaces around it still reads as 58 and is offered.
    QTest::newRow("build as text with blanks") << "1.4.0" << "57"
                                               << rec(R"("latest_version":"1.4.0","mac_build_number":" 58 ")")
                                               << true << "build=57" + arrow + "58";
    // "1.4" compares equal to "1.4.0", so the builds decide and 58 over 57 is offered; the log
    // keeps the published text "1.4".
    QTest::newRow("1.4 equals 1.4.0, builds decide")
        << "1.4.0" << "57" << rec(R"("latest_version":"1.4","mac_build_number":"58")") << true
        << "latest=1.4 build=57" + arrow + "58";
    // With no published build the record is not newer; the log shows "?" for the build and uses
    // the up-to-date line rather than the offer line.
    QTest::newRow("published build absent") << "1.4.0" << "57" << rec(R"("latest_version":"1.4.0")") << false
                                            << "[SelfUpdate] güncel: installed=1.4.0 latest=1.4.0 build=57" + arrow
            + "?";
    // This row and the three after it give a fraction, a negative number, a boolean and text with
    // a letter; each counts as no build, logs "?" and offers nothing.
    QTest::newRow("build 58.5") << "1.4.0" << "57" << rec(R"("latest_version":"1.4.0","mac_build_number":58.5)")
                                << false << "build=57" + arrow + "?";
    QTest::newRow("build -3") << "1.4.0" << "57" << rec(R"("latest_version":"1.4.0","mac_build_number":-3)")
                              << false << "build=57" + arrow + "?";
    QTest::newRow("build true") << "1.4.0" << "57" << rec(R"("latest_version":"1.4.0","mac_build_number":true)")
                                << false << "build=57" + arrow + "?";
    QTest::newRow("build 58a") << "1.4.0" << "57" << rec(R"("latest_version":"1.4.0","mac_build_number":"58a")")
                               << false << "build=57" + arrow + "?";
    // The version outranks the build: published 1.4.9 against installed 1.5.0 is not offered, even
    // with build 999 against 1.
    QTest::newRow("older published version, bigger build")
        << "1.5.0" << "1" << rec(R"("latest_version":"1.4.9","mac_build_number":999)") << false
        << "[SelfUpdate] güncel: installed=1.5.0 latest=1.4.9 build=1" + arrow + "999";
    // A macOS version made only of spaces is ignored, so latest_version 2.0.0 is compared and
    // offered over 1.0.0; no build is published, hence "?".
    QTest::newRow("blank macOS version falls back")
        << "1.0.0" << "1" << rec(R"("latest_version":"2.0.0","mac_latest_version":"   ")") << true
        << "installed=1.0.0 latest=2.0.0 build=1" + arrow + "?";
    // A non-blank macOS version is trimmed and used instead of latest_version: 1.1.0, not 9.0.0,
    // appears in the log and is offered over 1.0.0.
    QTest::newRow("macOS version wins") << "1.0.0" << "1"
                                        << rec(R"("latest_version":"9.0.0","mac_latest_version":" 1.1.0 ")") << true
                                        << "latest=1.1.0";
    // This row and the next two publish a newer version but no usable address (absent, spaces
    // only, empty); nothing is shown and the log has a line of its own that names
    // linux_download_url and the latest version.
    QTest::newRow("address missing") << "1.0.0" << "1" << rec(R"("latest_version":"2.0.0")", false) << false
                                     << "[SelfUpdate] BAR ÇİZİLMEDİ — linux_download_url boş: latest=2.0.0";
    QTest::newRow("address blank")
        << "1.0.0" << "1" << rec(R"("latest_version":"2.0.0","linux_download_url":"  ")", false) << false
        << "[SelfUpdate] BAR ÇİZİLMEDİ — linux_download_url boş: latest=2.0.0";
    QTest::newRow("address empty")
        << "1.0.0" << "1" << rec(R"("latest_version":"2.0.0","linux_download_url":"")", false) << false
        << "[SelfUpdate] BAR ÇİZİLMEDİ — linux_download_url boş: latest=2.0.0";
    // A linux_sha256 that is a number rather than text fails the whole record; only the prefix of
    // the log line is checked, since the error text follows it.
    QTest::newRow("digest of the wrong type fails the record")
        << "1.0.0" << "1" << rec(R"("latest_version":"2.0.0","linux_sha256":12)") << false
        << "[SelfUpdate] kontrol sessizce geçildi: ";
    // A null installed version (setInstalled leaves the key out) or a blank published one stops
    // the comparison; the side that could not be read shows as empty in the log.
    QTest::newRow("installed version unreadable")
        << QString() << "1" << rec(R"("latest_version":"2.0.0")") << false
        << "[SelfUpdate] atlandı — sürüm okunamadı: installed= latest=2.0.0";
    QTest::newRow("latest blank") << "1.0.0" << "1" << rec(R"("latest_version":"  ")") << false
                                  << "[SelfUpdate] atlandı — sürüm okunamadı: installed=1.0.0 latest=";
}

// Every row builds a new rig over the shared server, so the checker sees only this row's record
// and installed info; the spy is attached before checkOnLaunch so an emission while awaiting
// counts.
void TestUpdateCheck::check()
{
    QFETCH(QString, installed);
    QFETCH(QString, installedBuild);
    QFETCH(QByteArray, record);
    QFETCH(bool, offered);
    QFETCH(QString, logLine);

    setInstalled(installed, installedBuild);
    m_server->setRecord(record);
    CheckerRig rig(*m_server, &m_clock, temporaryHome() + QStringLiteral("/Downloads"));
    QSignalSpy updates(rig.checker.get(), &HubUpdateChecker::updateChanged);
    await(rig.checker->checkOnLaunch());

    // For an offered update the update object, bar, overlay and exactly one updateChanged come
    // together; for every other row none of them appears.
    QCOMPARE(bool(rig.checker->update()), offered);
    QCOMPARE(rig.checker->isBarVisible(), offered);
    QCOMPARE(rig.checker->isOverlayVisible(), offered);
    QCOMPARE(updates.count(), offered ? 1 : 0);
    const QString log = QString::fromUtf8(readLog());
    QVERIFY2(log.contains(logLine), qPrintable(log));
    // A launch check writes exactly one SelfUpdate line, which holds only because init cleared the
    // log.
    QCOMPARE(log.count(QStringLiteral("[SelfUpdate]")), 1);
    if (offered)
        QVERIFY(rig.checker->update()->product == QStringLiteral("hub"));
}

// A second checkOnLaunch on the same checker must neither ask the backend again nor log again; the
// count is read first because the server's counter includes all earlier tests.
void TestUpdateCheck::secondCheckAsksNothing()
{
    setInstalled(QStringLiteral("1.0.0"), QStringLiteral("1"));
    m_server->setRecord(R"({"product":"hub","latest_version":"2.0.0","linux_download_url":"http://127.0.0.1:1/x.zip"})");
    CheckerRig rig(*m_server, &m_clock, temporaryHome() + QStringLiteral("/Downloads"));
    const int before = m_server->versionRequests();
    await(rig.checker->checkOnLaunch());
    await(rig.checker->checkOnLaunch());
    QCOMPARE(m_server->versionRequests(), before + 1);
    QCOMPARE(QString::fromUtf8(readLog()).count(QStringLiteral("[SelfUpdate]")), 1);
}

// A blank mac_min_supported_version leaves the update optional, so REMIND ME LATER is allowed; the
// deferral is expected to last 86400 seconds and to be read back by a checker built after the
// first is gone.
void TestUpdateCheck::remindLaterSurvivesANewChecker()
{
    setInstalled(QStringLiteral("1.0.0"), QStringLiteral("1"));
    m_server->setRecord(
        R"({"product":"hub","latest_version":"2.0.0","mac_min_supported_version":"  ","linux_download_url":"http://127.0.0.1:1/x.zip"})");
    // Its own clock, so the advances below do not move m_clock for the other tests.
    TestClock clock;
    {
        CheckerRig rig(*m_server, &clock, temporaryHome() + QStringLiteral("/Downloads"));
        await(rig.checker->checkOnLaunch());
        QVERIFY(!rig.checker->isMandatory());
        // Attached after the check, so it counts only the change that remindMeLater makes: one.
        QSignalSpy visibility(rig.checker.get(), &HubUpdateChecker::visibilityChanged);
        rig.checker->remindMeLater();
        QCOMPARE(visibility.count(), 1);
        QVERIFY(!rig.checker->isOverlayVisible());
        QVERIFY(rig.checker->isBarVisible());
        // The expected deadline is now plus one day as ISO text in UTC; a now of 1000 s gives the
        // instant at 87400 s since the epoch, written with a trailing Z.
        const QString until = QDateTime::fromSecsSinceEpoch(clock.now().toSecsSinceEpoch() + 86400, Qt::UTC)
                                  .toString(Qt::ISODate);
        QVERIFY(until.endsWith(QLatin1Char('Z')));
        QVERIFY(QString::fromUtf8(readLog()).contains(
            QStringLiteral("[SelfUpdate] REMIND ME LATER -- overlay silenced until ") + until));
    }
    // A later run: the stored moment (text in the INI store) still holds.
    CheckerRig next(*m_server, &clock, temporaryHome() + QStringLiteral("/Downloads"));
    await(next.checker->checkOnLaunch());
    QVERIFY(next.checker->update());
    QVERIFY(!next.checker->isOverlayVisible());
    // At 86399 s the deadline is one second away and the overlay stays hidden; 2 s more puts it
    // one second past, and the overlay returns without a new check.
    clock.advance(std::chrono::seconds(86399));
    QVERIFY(!next.checker->isOverlayVisible());
    clock.advance(std::chrono::seconds(2));
    QVERIFY(next.checker->isOverlayVisible());
}

// Installed 1.2.9 is below the 1.3.0 floor, so the update is mandatory; a reminder stored an hour
// ahead, as a double of epoch seconds, must not hide the overlay, and remindMeLater must be
// refused.
void TestUpdateCheck::mandatoryCannotBePutOff()
{
    setInstalled(QStringLiteral("1.2.9"), QStringLiteral("1"));
    m_server->setRecord(
        R"({"product":"hub","latest_version":"2.0.0","mac_min_supported_version":"1.3.0","linux_download_url":"http://127.0.0.1:1/x.zip"})");
    // A stored reminder in the future does not hide a mandatory update.
    platform::UserDefaults::setValue(QStringLiteral("HubUpdateRemindAfter"),
                                     double(m_clock.now().toSecsSinceEpoch() + 3600));
    CheckerRig rig(*m_server, &m_clock, temporaryHome() + QStringLiteral("/Downloads"));
    await(rig.checker->checkOnLaunch());
    QVERIFY(rig.checker->isMandatory());
    QVERIFY(rig.checker->isOverlayVisible());
    // Cleared after the check, so the last log line read below is the refusal.
    clearLog();
    rig.checker->remindMeLater();
    QVERIFY(rig.checker->isOverlayVisible());
    // Takes the last line of the log and cuts everything up to the first "] ", leaving only the
    // text after the tag.
    QCOMPARE(QString::fromUtf8(readLog()).trimmed().section(QLatin1Char('\n'), -1).section(QStringLiteral("] "), 1),
             QStringLiteral("LATER refused -- installed 1.2.9 is below the floor"));
}

// dismissForSession hides the bar only: the update stays known, the overlay stays visible and the
// phase goes back to idle.
void TestUpdateCheck::laterHidesTheBarForTheRun()
{
    setInstalled(QStringLiteral("1.0.0"), QStringLiteral("1"));
    m_server->setRecord(R"({"product":"hub","latest_version":"2.0.0","linux_download_url":"http://127.0.0.1:1/x.zip"})");
    CheckerRig rig(*m_server, &m_clock, temporaryHome() + QStringLiteral("/Downloads"));
    await(rig.checker->checkOnLaunch());
    rig.checker->dismissForSession();
    QVERIFY(rig.checker->update());
    QVERIFY(!rig.checker->isBarVisible());
    QVERIFY(rig.checker->isOverlayVisible());
    QCOMPARE(rig.checker->phase(), HubUpdatePhase::idle());
    QVERIFY(QString::fromUtf8(readLog()).contains(QStringLiteral("[SelfUpdate] LATER — bar bu oturum için kapatıldı")));
}

HUB_TEST_MAIN(TestUpdateCheck)
#include "tst_updatecheck.moc"
