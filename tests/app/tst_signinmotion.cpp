// The e-mail form's browser door on a hand-driven clock: an answer of "not
// available" fades it out over 0.22 s while the items below move up, at once
// under reduced motion; an answer of "available" leaves it in place.
// Against the dev backend, with and without its browser sign-in.
#include <QApplication>
#include <QDir>
#include <QGraphicsOpacityEffect>
#include <QLayout>
#include <QTest>

#include "../state/ViewModelRig.h"
#include "DevBackend.h"
#include "HubAnimationClock.h"
#include "HubTestHome.h"
#include "ReducedMotion.h"
#include "app/LoginView.h"
#include "state/HubViewModel.h"

class TestSignInMotion : public QObject
{
    Q_OBJECT

private slots:
    void googleDoorFades_data()
    {
        QTest::addColumn<bool>("reduced");
        QTest::addColumn<bool>("available");
        QTest::newRow("not available") << false << false;
        QTest::newRow("not available, reduced motion") << true << false;
        QTest::newRow("available") << false << true;
    }

    void googleDoorFades()
    {
        QFETCH(bool, reduced);
        QFETCH(bool, available);
        const hubtest::ReducedMotion motion(reduced);

        // The dev backend answers the form's availability probe; without
        // the browser sign-in it answers 503, "not available".
        hubtest::DevBackend backend(available ? QStringList{} : QStringList{QStringLiteral("--no-google")});
        QVERIFY2(backend.isRunning(), qPrintable(backend.errorString()));
        hubtest::ViewModelRig rig(backend.baseUrl());
        HubViewModel &vm = rig.make();
        hubtest::AnimationClock clock;
        EmailLoginForm form(&vm);
        QVERIFY(form.showsGoogleDoor());
        QCOMPARE(form.googleDoorPresence(), 1.0);
        const int doorHeight = form.googleDoor()->sizeHint().height();
        QVERIFY(doorHeight > 40);
        form.resize(360, form.sizeHint().height());
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        auto emailTopNow = [&] {
            form.layout()->activate();
            return form.emailField()->mapTo(&form, QPoint(0, 0)).y();
        };
        QTRY_VERIFY_WITH_TIMEOUT(vm.isGoogleAvailable().has_value(), 10000);
        if (available) {
            for (int i = 0; i < 10; ++i) {
                QCoreApplication::processEvents();
                clock.step(30);
            }
            QCOMPARE(form.googleDoorPresence(), 1.0);
            QVERIFY(form.showsGoogleDoor());
            return;
        }
        if (reduced) {
            QCOMPARE(form.googleDoorPresence(), 0.0);
            QVERIFY(!form.showsGoogleDoor());
            QCOMPARE(clock.elapsed(), 0);
            return;
        }
        QCOMPARE(form.googleDoorPresence(), 1.0);
        for (int i = 0; i < 50 && form.googleDoorPresence() == 1.0; ++i) {
            QCoreApplication::processEvents();
            clock.step(5);
        }
        for (int i = 0; i < 50 && form.googleDoorPresence() > 0.6; ++i)
            clock.step(5);
        // Mid-way: the door is partly transparent and partly folded.
        const double middle = form.googleDoorPresence();
        QVERIFY2(middle > 0.0 && middle < 1.0, qPrintable(QString::number(middle)));
        auto *effect = qobject_cast<QGraphicsOpacityEffect *>(form.googleDoor()->graphicsEffect());
        QVERIFY(effect);
        QCOMPARE(effect->opacity(), middle);
        QVERIFY(form.showsGoogleDoor());
        const int midTop = emailTopNow();
        const QString dir = QStringLiteral(HUB_SHOT_DIR);
        QDir().mkpath(dir);
        QVERIFY(form.grab().save(dir + QStringLiteral("/email-form-door-mid-fade.png")));
        for (int i = 0; i < 30 && form.googleDoorPresence() > 0.0; ++i)
            clock.step(10);
        QCOMPARE(form.googleDoorPresence(), 0.0);
        QVERIFY(clock.elapsed() <= 240);
        QVERIFY(!form.showsGoogleDoor());
        // The e-mail field moved up through the door's height and its gap.
        const int endTop = emailTopNow();
        QVERIFY2(midTop > endTop && midTop < endTop + doorHeight + 12,
                 qPrintable(QStringLiteral("%1 then %2").arg(midTop).arg(endTop)));
    }
};

HUB_TEST_WIDGETS_MAIN(TestSignInMotion)
#include "tst_signinmotion.moc"
