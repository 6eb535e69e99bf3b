// Trigger notifications as the windows show them: one message box at a time, with the count of
// what came while it was open, and a sound that cannot play said once in the state text.

#include "views/application_fixture.h"
#include "views/qt_bridge.h"

#include <QAudioDevice>
#include <QLayout>
#include <QMediaDevices>
#include <QSignalSpy>

class NotificationsTest : public ApplicationFixture {
    Q_OBJECT

    static Trigger notifyingTrigger(const char* text) {
        Trigger t; // no name: nothing is read from or written to the preferences
        t.setNotify(true);
        t.message().setEnabled(true);
        t.message().setText(text);
        return t;
    }

  private slots:
    void initTestCase() { writeTraceAndScripts(); }
    void cleanup() {
        stopApp();
        setDialogRunner(nullptr);
        setNotifier(nullptr);
    }

    void notificationsWhileABoxIsOpenAreCountedInIt() {
        QtNotifier boxes;
        setNotifier(&boxes);
        Trigger stop = notifyingTrigger("Stop matched");
        Trigger start = notifyingTrigger("Start matched");
        QStringList shown, counts;
        setDialogRunner([&](QDialog& dialog) -> int {
            auto& box = static_cast<QMessageBox&>(dialog);
            shown << box.windowTitle() + QStringLiteral(": ") + box.text();
            if (shown.size() == 1) {
                // The same trigger again (its action is busy), then the other trigger: neither
                // opens a box over this one; each raises the count this one shows.
                stop.FireActions();
                counts << box.informativeText();
                start.FireActions();
                stop.FireActions();
                counts << box.informativeText();
            }
            return QMessageBox::Ok;
        });
        stop.FireActions();
        QCOMPARE(shown, QStringList({"Trigger: Stop matched"}));
        QCOMPARE(counts, QStringList({QtNotifier::repeatedText(1), QtNotifier::repeatedText(3)}));
        QCOMPARE(QtNotifier::repeatedText(3),
                 QStringLiteral("3 more notifications came while this message was open."));
        QVERIFY(!boxes.openNotification());

        // Once it is closed, the next notification opens a box of its own, with no count.
        setDialogRunner([&](QDialog& dialog) -> int {
            counts << static_cast<QMessageBox&>(dialog).informativeText();
            shown << static_cast<QMessageBox&>(dialog).text();
            return QMessageBox::Ok;
        });
        start.FireActions();
        QCOMPARE(shown.last(), QStringLiteral("Start matched"));
        QCOMPARE(counts.last(), QString());
    }

    // A box with a short text was narrower than its title, which the title bar then cut
    // ("Duplic… ilters").
    void aShortMessageKeepsItsTitleWhole() {
        QtNotifier boxes;
        setNotifier(&boxes);
        int width = 0, titleWidth = 0;
        setDialogRunner([&](QDialog& dialog) -> int {
            dialog.layout()->activate();
            width = dialog.sizeHint().width();
            titleWidth = QFontMetrics(QApplication::font("QMdiSubWindowTitleBar"))
                             .horizontalAdvance(dialog.windowTitle());
            return QMessageBox::Ok;
        });
        notifier().showMessage("1 filter.", "Duplicate Filters", NotifyIcon::Information);
        QVERIFY2(width >= titleWidth + 100,
                 qPrintable(QStringLiteral("%1 for a title of %2").arg(width).arg(titleWidth)));
    }

    void aSoundWithoutAudioDeviceIsSaidOnceInTheStateText() {
        if (!QMediaDevices::defaultAudioOutput().isNull())
            QSKIP("this machine has an audio device");
        resetPreferences();
        startApp();
        QSignalSpy said(&app->qtNotifier(), &QtNotifier::soundUnavailable);
        const QString before = app->view()->stateText();
        QVERIFY(!before.contains(QLatin1String(psCapView::kNoSoundText)));
        for (int i = 0; i < 3; ++i)
            app->qtNotifier().playSound("Trigger.wav", SoundStart::UnlessPlaying);
        QCOMPARE(said.count(), 1);
        const QString after = app->view()->stateText();
        QCOMPARE(after.count(QLatin1String(psCapView::kNoSoundText)), 1);
        // The state lines above it are unchanged.
        QVERIFY2(after.startsWith(before), qPrintable(after));
    }
};

TRACELET_WINDOW_TEST_MAIN(NotificationsTest)
#include "tst_notifications.moc"
