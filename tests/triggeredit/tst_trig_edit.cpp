// The trigger dialog and EditTrigger: captions, the enabling rule, stepping the time and the
// date, the calendar round trip of OK, committing and cancelling, the embedded filter list.

#include "controls/list_layout_window.h"
#include "filteredit/filt_list_view.h"
#include "filteredit/window_fixture.h"
#include "filters/filter_set.h"
#include "filters/flag_accessor.h"
#include "platform/preferences.h"
#include "support/dialog_script.h"
#include "support/qt_test_main.h"
#include "triggeredit/action_edit.h"
#include "triggeredit/date_control.h"
#include "triggeredit/edit_trigger.h"
#include "triggeredit/time_control.h"
#include "triggeredit/trig_edit.h"
#include "triggeredit/trigger_time.h"
#include "triggeredit/up_down.h"
#include "triggers/trigger.h"

#include <QCheckBox>
#include <QDateTime>
#include <QFile>
#include <QHeaderView>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTest>
#include <QToolButton>

#include <cstdlib>
#include <ctime>
#include <memory>
#include <optional>

namespace {

// Records the filter set's trigger announcements and the stop code in force at each.
class TriggerListener : public TListener {
  public:
    // Both vectors grow together, so entry i of one belongs to entry i of the other. The stop kind
    // is sampled inside the notice and not after the edit, which lets a test prove that the code
    // was already in force when listeners were told. Other codes are ignored.
    void notify(int32_t code, void* = nullptr) override {
        if (code == StartTriggerChanged || code == StopTriggerChanged) {
            codes.push_back(code);
            stopKindAtNotice.push_back(trigStopFlag().kindCode());
        }
    }
    std::vector<int32_t> codes;
    std::vector<uint16_t> stopKindAtNotice;
};

// Sets TZ for the life of the object, restoring the previous zone afterwards.
class ZoneScope {
  public:
    // The old value is copied into a string before setenv runs, because the pointer from getenv
    // may no longer be valid once the environment changes.
    explicit ZoneScope(const char* zone) {
        if (const char* old = std::getenv("TZ"))
            m_old = old;
        setenv("TZ", zone, 1);
        // The C library takes up the new TZ here; localtime_r need not look at the variable by
        // itself.
        tzset();
    }
    // A zone that was unset on entry is unset again and not set to an empty string, since an empty
    // TZ is a setting of its own while an absent one means the system's zone.
    ~ZoneScope() {
        if (m_old)
            setenv("TZ", m_old->c_str(), 1);
        else
            unsetenv("TZ");
        tzset();
    }

  private:
    // Empty when TZ was not set at construction.
    std::optional<std::string> m_old;
};

// The cast is unchecked, so the id must belong to a check box of the dialog.
QCheckBox* check(TrigEdit& d, int id) {
    return static_cast<QCheckBox*>(d.control(id));
}
// Finds a control in either dialog. Whatever is not a TrigEdit is taken for an ActionEdit without
// a check, so no third kind of dialog may be passed. Ids count per dialog: 101 is the capture box
// in TrigEdit but the box that turns the message on in ActionEdit.
QAbstractButton* button(QDialog& d, int id) {
    if (auto* t = qobject_cast<TrigEdit*>(&d))
        return static_cast<QAbstractButton*>(t->control(id));
    return static_cast<QAbstractButton*>(static_cast<ActionEdit&>(d).control(id));
}

// The local date and time of a trigger time as the dialog should show them.
QString localText(int32_t t, const char* format) {
    const std::time_t tt = t;
    std::tm local{};
    // The conversion goes through the C library and not through Qt, so the dialog's text is
    // compared with a second, independent reading of the same zone.
    localtime_r(&tt, &local);
    char text[64];
    std::strftime(text, sizeof text, format, &local);
    return QString::fromLatin1(text);
}

} // namespace

// The tests work in one of two ways. Those using open(), or building a TrigEdit themselves, drive
// a modeless dialog on a copied trigger and read the copy directly. Those calling EditTrigger hand
// it the real start or stop trigger and queue their clicks in a DialogScript beforehand, because
// the call returns only once the dialog has closed.
class TrigEditTest : public QObject {
    Q_OBJECT

    std::unique_ptr<FiltDoc> filters;
    // The trigger that the dialog edits; clicks show up in it at once, before OK. It has to
    // outlive the dialog.
    std::unique_ptr<Trigger> copy;
    std::unique_ptr<TrigEdit> dialog;

    // A working copy of the start or stop trigger with the given conditions, in its dialog.
    TrigEdit& open(bool start, bool time = false, bool filter = false, bool notify = false) {
        // Copying keeps the program's own trigger out of the test. The conditions are set before
        // the dialog is built, so that it opens with them, and the copy's own flag selector makes
        // the filter list mark filters for the right trigger.
        copy = std::make_unique<Trigger>(*(start ? startTrigger() : stopTrigger()));
        copy->setTimeTrigger(time);
        copy->setFilterTrigger(filter);
        copy->setNotify(notify);
        dialog = std::make_unique<TrigEdit>(nullptr, *copy, *copy->flagSelector());
        dialog->show();
        return *dialog;
    }

  private slots:
    // Several tests leave values in the preferences, since OK and Set Notification both write
    // there. The switches are therefore zeroed before the triggers are created, and each test
    // starts with both conditions and all actions off. Keys such as StopDelay, TriggerTime and
    // Message are not reset here; a test that depends on one sets it itself.
    void init() {
        for (const char* t : {Trigger::kStartName, Trigger::kStopName})
            for (const char* key : {"TimeTrigger", "FilterTrigger", "StartStopCapture", "Notify",
                                    "ShowMessage", "PlaySound"})
                SetPrefInt(t, key, 0);
        CreateTriggers();
        filters = std::make_unique<FiltDoc>();
        filters->setPath("TL.flt");
    }
    // Teardown goes from user to used: the dialog, the trigger it edits, the filter set it lists,
    // then the global triggers.
    void cleanup() {
        dialog.reset();
        copy.reset();
        filters.reset();
        DestroyTriggers();
    }

    void captionsAndTransmit_data() {
        QTest::addColumn<bool>("start");
        QTest::addColumn<QString>("caption");
        QTest::addColumn<QString>("captureText");
        QTest::newRow("start") << true << "Start Trigger"
                               << "Start &capture";
        QTest::newRow("stop") << false << "Stop Trigger"
                              << "Stop &capture";
    }
    void captionsAndTransmit() {
        QFETCH(bool, start);
        QFETCH(QString, caption);
        QFETCH(QString, captureText);
        TrigEdit& d = open(start, true, true, true);
        QCOMPARE(d.windowTitle(), caption);
        QCOMPARE(check(d, 101)->text(), captureText);
        // Both conditions and notify are on here, which is enough to enable the other action
        // controls. These three stay disabled and unchecked all the same.
        for (int id : {103, 105, 106}) {
            QVERIFY(!d.control(id)->isEnabled());
            QVERIFY(!button(d, id)->isChecked());
        }
        QCOMPARE(d.listWindow()->columnText(0), QStringLiteral("Filter"));
        QCOMPARE(d.listWindow()->columnText(1), QStringLiteral("Attributes"));
    }

    // What each combination of conditions and notify enables.
    void enablingRule_data() {
        // Three inputs, then four expectations. The rows spell out this rule: the time controls
        // follow time, the list follows filter, the actions need time or filter, and Set
        // Notification needs notify as well as one of the conditions. So notify alone enables
        // nothing, while time with notify enables everything but the list.
        QTest::addColumn<bool>("time");
        QTest::addColumn<bool>("filter");
        QTest::addColumn<bool>("notify");
        QTest::addColumn<bool>("timeControls");
        QTest::addColumn<bool>("list");
        QTest::addColumn<bool>("actions");
        QTest::addColumn<bool>("setNotification");
        QTest::newRow("both conditions off")
            << false << false << false << false << false << false << false;
        QTest::newRow("notify without a condition")
            << false << false << true << false << false << false << false;
        QTest::newRow("filters only") << false << true << false << false << true << true << false;
        QTest::newRow("time with notify") << true << false << true << true << false << true << true;
        QTest::newRow("both, no notify") << true << true << false << true << true << true << false;
    }
    void enablingRule() {
        QFETCH(bool, time);
        QFETCH(bool, filter);
        QFETCH(bool, notify);
        QFETCH(bool, timeControls);
        QFETCH(bool, list);
        QFETCH(bool, actions);
        QFETCH(bool, setNotification);
        TrigEdit& d = open(false, time, filter, notify);
        for (int id : {110, 111, 112, 113, 114})
            QCOMPARE(d.control(id)->isEnabled(), timeControls);
        QCOMPARE(d.control(109)->isEnabled(), list);
        // The qualified call asks the widget's own state, whatever FiltListView may declare under
        // the same name.
        QCOMPARE(d.filterList()->QWidget::isEnabled(), list);
        QCOMPARE(d.control(101)->isEnabled(), actions);
        QCOMPARE(d.control(102)->isEnabled(), actions);
        QCOMPARE(d.control(104)->isEnabled(), setNotification);
    }

    // Starts with everything off and clicks through the rule. The order matters: boxes 102 and 101
    // ignore the mouse until a condition is on, so the filter box 108 has to be clicked first.
    void clicksRunTheUpdateRule() {
        TrigEdit& d = open(true);
        QTest::mouseClick(check(d, 108), Qt::LeftButton);
        QVERIFY(copy->filterTrigger());
        QVERIFY(d.control(101)->isEnabled() && d.control(102)->isEnabled());
        QVERIFY(d.filterList()->QWidget::isEnabled());
        QVERIFY(!d.control(110)->isEnabled() && !d.control(114)->isEnabled());
        QVERIFY(!d.control(104)->isEnabled());
        QTest::mouseClick(check(d, 102), Qt::LeftButton);
        QVERIFY(copy->notify());
        QVERIFY(d.control(104)->isEnabled());
        QTest::mouseClick(check(d, 101), Qt::LeftButton);
        QVERIFY(copy->startStopCapture());
        // This second click on 108 removes the only condition, so the actions go dead although
        // notify and capture are still ticked.
        QTest::mouseClick(check(d, 108), Qt::LeftButton);
        QVERIFY(!copy->filterTrigger());
        QVERIFY(!d.control(104)->isEnabled() && !d.control(101)->isEnabled());
        QVERIFY(copy->notify()); // the working copy keeps what the disabled boxes show
    }

    // 23:59:30 on March 1, 2000, stepped with the caret in a field, by key or by up-down.
    void timeStepping_data() {
        // The caret picks the field: 0 and 1 lie in the hours, 3 and 4 in the minutes, 6 and 8 in
        // the seconds. The last column is where that field starts, which is where the selection
        // must begin after the step.
        QTest::addColumn<int>("caret");
        QTest::addColumn<bool>("byUpDown");
        QTest::addColumn<bool>("forward");
        QTest::addColumn<QString>("shown");
        QTest::addColumn<int>("selectedFrom");
        // A minute step carries: 23:59 plus one minute passes midnight and gives 00:00, with the
        // seconds kept at 30.
        QTest::newRow("minutes up") << 4 << false << true << "00:00:30" << 3;
        // An hour step wraps from 23 to 00 and leaves 59:30 alone.
        QTest::newRow("hours up") << 1 << false << true << "00:59:30" << 0;
        QTest::newRow("seconds up") << 8 << false << true << "23:59:31" << 6;
        QTest::newRow("minutes by the up arrow button") << 3 << true << true << "00:00:30" << 3;
        QTest::newRow("hours down by the down arrow button")
            << 0 << true << false << "22:59:30" << 0;
        QTest::newRow("seconds down") << 6 << false << false << "23:59:29" << 6;
    }
    void timeStepping() {
        QFETCH(int, caret);
        QFETCH(bool, byUpDown);
        QFETCH(bool, forward);
        QFETCH(QString, shown);
        QFETCH(int, selectedFrom);
        copy = std::make_unique<Trigger>(*startTrigger());
        copy->setTimeTrigger(true);
        // Has to precede the dialog, which takes its first time and date from the trigger.
        copy->setTriggerTime(triggerTimeOf(QDate(2000, 3, 1), QTime(23, 59, 30)));
        dialog = std::make_unique<TrigEdit>(nullptr, *copy, trigStartFlag());
        dialog->show();
        TTimeControl* time = dialog->timeControl();
        QCOMPARE(time->text(), QStringLiteral("23:59:30"));
        time->setCursorPosition(caret);
        if (byUpDown) {
            TUpDown* upDown = dialog->timeUpDown();
            QTest::mouseClick(forward ? upDown->upButton() : upDown->downButton(), Qt::LeftButton);
        } else {
            QTest::keyClick(time, forward ? Qt::Key_Up : Qt::Key_Down);
        }
        QCOMPARE(time->text(), shown);
        QCOMPARE(time->selectionStart(), selectedFrom);
        QCOMPARE(time->selectedText().size(), 2);
        // Stepping the time never carries into the date: even the rows that pass midnight stay on
        // March 1.
        QCOMPARE(dialog->dateControl()->text(), QStringLiteral("March 1, 2000"));
        // A second step changes the same field.
        QTest::keyClick(time, Qt::Key_Up);
        // The selection left by the first step has to identify the same field to the second, so
        // that repeated presses don't drift to a neighbour.
        QCOMPARE(time->selectionStart(), selectedFrom);
    }

    void dateStepping() {
        TrigEdit& d = open(true, true);
        TDateControl* date = d.dateControl();
        // The day before March 1 shows the leap rule: 2000 is divisible by 400 and has a February
        // 29, whereas 2001 below goes back to February 28.
        date->setDate(QDate(2000, 3, 1));
        QTest::keyClick(date, Qt::Key_Down);
        QCOMPARE(date->text(), QStringLiteral("February 29, 2000"));
        QCOMPARE(date->selectedText(), date->text());
        // Two clicks from February 29 cross the month end again: March 1, then March 2.
        QTest::mouseClick(d.dateUpDown()->upButton(), Qt::LeftButton);
        QTest::mouseClick(d.dateUpDown()->upButton(), Qt::LeftButton);
        QCOMPARE(date->text(), QStringLiteral("March 2, 2000"));
        QCOMPARE(date->date(), QDate(2000, 3, 2));
        date->setDate(QDate(2001, 3, 1));
        QTest::keyClick(date, Qt::Key_Down);
        QCOMPARE(date->text(), QStringLiteral("February 28, 2001"));
        // A step up from the last day of a year has to carry into both month and year.
        date->setDate(QDate(1998, 12, 31));
        QTest::keyClick(date, Qt::Key_Up);
        QCOMPARE(date->text(), QStringLiteral("January 1, 1999"));
    }

    // Past the days a 32-bit trigger time holds, a date would come back from OK as a time long
    // past (and fire at once): stepping stops at the last such day.
    void dateStopsAtTheTriggerTimeRange() {
        TrigEdit& d = open(true, true);
        TDateControl* date = d.dateControl();
        // A signed 32-bit count of seconds ends on January 19, 2038 at 03:14:07 UTC. January 17
        // leaves room for zones west of Greenwich: its 23:59:59 at UTC-12 is January 18, 11:59:59
        // UTC, which still fits, while the same time on January 18 would not.
        date->setDate(TDateControl::lastDate());
        QTest::keyClick(date, Qt::Key_Up);
        QCOMPARE(date->date(), TDateControl::lastDate());
        QCOMPARE(date->text(), QStringLiteral("January 17, 2038"));
        // The latest second of the last day is the worst case for the range.
        d.timeControl()->setTime(QTime(23, 59, 59));
        QTest::mouseClick(button(d, 1), Qt::LeftButton);
        QCOMPARE(d.result(), TrigEdit::kOk);
        // Had the sum overflowed, the stored time would be negative and so lie before the present.
        QVERIFY(copy->triggerTime() > CurrentTriggerTime());
        // A date below the range is clamped to the first allowed day and not refused.
        date->setDate(QDate(1800, 1, 1));
        QCOMPARE(date->date(), TDateControl::firstDate());
    }

    void typingChangesNothingButTheCaretMoves() {
        TrigEdit& d = open(true, true);
        TTimeControl* time = d.timeControl();
        time->setTime(QTime(12, 34, 56));
        time->setFocus();
        time->setCursorPosition(0);
        // Digits, deletion and pasting are each tried from the start of the text, where an
        // accepted key would change the hours.
        QTest::keyClicks(time, "99");
        QTest::keyClick(time, Qt::Key_Delete);
        QTest::keyClick(time, Qt::Key_Backspace);
        QTest::keyClick(time, Qt::Key_V, Qt::ControlModifier);
        QCOMPARE(time->text(), QStringLiteral("12:34:56"));
        // Three moves from position 0 end at 3, just behind the first colon. That also shows that
        // the rejected keys above did not move the caret.
        QTest::keyClick(time, Qt::Key_Right);
        QTest::keyClick(time, Qt::Key_Right);
        QTest::keyClick(time, Qt::Key_Right);
        QCOMPARE(time->cursorPosition(), 3);
        QTest::keyClick(time, Qt::Key_Up); // the caret now picks the minutes
        QCOMPARE(time->text(), QStringLiteral("12:35:56"));
        // Whatever still gets into the text is put back at once.
        time->insert(QStringLiteral("x"));
        QCOMPARE(time->text(), QStringLiteral("12:35:56"));
        QCOMPARE(time->time(), QTime(12, 35, 56));
    }

    void nowSetsTimeAndDate() {
        TrigEdit& d = open(true, true);
        // Date and time are first set to values far from the present, so that a button that did
        // nothing would fail the checks.
        d.dateControl()->setDate(QDate(2001, 1, 1));
        d.timeControl()->setTime(QTime(0, 0, 0));
        // Read before the click, hence slightly earlier than the time the button sets; the
        // comparison allows two seconds for that.
        const QTime before = QTime::currentTime();
        QTest::mouseClick(button(d, 114), Qt::LeftButton);
        QCOMPARE(d.dateControl()->date(), QDate::currentDate());
        QVERIFY(std::abs(d.timeControl()->time().secsTo(before)) <= 2 ||
                before.hour() == 23); // around midnight the clock may wrap
    }

    // A trigger time in 2005 shows a date in 2005 and comes back from OK to the second, in
    // summer time as in winter.
    void triggerTimeSurvivesOk_data() {
        QTest::addColumn<QString>("zone");
        QTest::addColumn<int>("month");
        QTest::newRow("UTC") << "UTC" << 7;
        QTest::newRow("Berlin, summer") << "Europe/Berlin" << 7;
        QTest::newRow("Berlin, winter") << "Europe/Berlin" << 1;
        QTest::newRow("New York, summer") << "America/New_York" << 8;
        QTest::newRow("Sydney, summer (January)") << "Australia/Sydney" << 1;
    }
    void triggerTimeSurvivesOk() {
        QFETCH(QString, zone);
        QFETCH(int, month);
        // With an unknown zone name the C library commonly falls back to UTC, and the row would
        // pass without testing its zone. The UTC row needs no data file.
        if (zone != "UTC" && !QFile::exists("/usr/share/zoneinfo/" + zone))
            QSKIP("this machine has no time zone data for the zone");
        // Must be in force before the dialog converts the trigger time and stay so until OK has
        // converted it back. The destructor also restores the zone when a failed check returns
        // early.
        const ZoneScope scope(zone.toLatin1().constData());
        // The moment is fixed in UTC, so t does not depend on the zone under test. In July it
        // reads 13:45:27 in Berlin, and in January 22:45:27 in Sydney.
        const int32_t t = int32_t(
            QDateTime(QDate(2005, month, 14), QTime(11, 45, 27), Qt::UTC).toSecsSinceEpoch());
        copy = std::make_unique<Trigger>(*stopTrigger());
        copy->setTimeTrigger(true);
        copy->setTriggerTime(t);
        dialog = std::make_unique<TrigEdit>(nullptr, *copy, trigStopFlag());
        dialog->show();
        QVERIFY(dialog->dateControl()->text().endsWith(QStringLiteral(", 2005")));
        QCOMPARE(dialog->dateControl()->date().month(), localText(t, "%m").toInt());
        QCOMPARE(dialog->timeControl()->text(), localText(t, "%H:%M:%S"));
        QTest::mouseClick(button(*dialog, 1), Qt::LeftButton);
        QCOMPARE(dialog->result(), TrigEdit::kOk);
        // Compared exactly: summer time applied in only one direction would show as a difference
        // of 3600 seconds.
        QCOMPARE(copy->triggerTime(), t);
    }

    void okCommitsAndAnnounces_data() {
        QTest::addColumn<bool>("start");
        QTest::addColumn<int>("notice");
        QTest::newRow("start") << true << int(StartTriggerChanged);
        QTest::newRow("stop") << false << int(StopTriggerChanged);
    }
    void okCommitsAndAnnounces() {
        QFETCH(bool, start);
        QFETCH(int, notice);
        // A reference to the program's own trigger, since the commit by EditTrigger is what is
        // tested.
        Trigger& trigger = *(start ? startTrigger() : stopTrigger());
        TriggerListener listener;
        filters->broadcaster().subscribe(&listener);
        DialogScript script;
        script.then([](QDialog& d) {
            auto& t = static_cast<TrigEdit&>(d);
            // Ticking the time condition first enables the capture box clicked next; a click on
            // the disabled box would be lost.
            QTest::mouseClick(check(t, 107), Qt::LeftButton);
            QTest::mouseClick(check(t, 101), Qt::LeftButton);
            t.dateControl()->setDate(QDate(2030, 6, 1));
            t.timeControl()->setTime(QTime(8, 0, 0));
            return clickFor(d, button(d, 1));
        });
        QVERIFY(EditTrigger(trigger, nullptr));
        QVERIFY(script.unexpected.isEmpty());
        QVERIFY(trigger.timeTrigger() && trigger.startStopCapture());
        QCOMPARE(trigger.triggerTime(), triggerTimeOf(QDate(2030, 6, 1), QTime(8, 0, 0)));
        QCOMPARE(GetPrefInt(trigger.name().c_str(), "TimeTrigger", 0), 1);
        QCOMPARE(GetPrefInt(trigger.name().c_str(), "TriggerTime", 0), trigger.triggerTime());
        // Exactly one notice, and the one for the edited trigger: a second notice or one for the
        // other trigger fails here.
        QCOMPARE(listener.codes, std::vector<int32_t>{notice});
        QVERIFY(filters->isDirty());
        // The stop program is rebuilt on the notice: the code that stops the capture is in force
        // by then.
        if (!start)
            QCOMPARE(listener.stopKindAtNotice.front(), TrigStopFlag::kStopKind);
    }

    // The stop trigger's delay: shown for it alone, usable once it stops the capture, typed as
    // a person would, committed with OK and stored.
    void theStopDelayFieldIsTheStopTriggersOwn() {
        // init() leaves the delay alone, so a value from elsewhere is cleared here.
        stopTrigger()->setStopDelay(0);
        DialogScript script;
        bool startHasNone = false;
        script.then([&](QDialog& d) {
            // The result is kept in a local because the dialog is gone when EditTrigger returns.
            startHasNone = !static_cast<TrigEdit&>(d).control(115)->isVisible();
            return clickFor(d, button(d, 2));
        });
        QVERIFY(!EditTrigger(*startTrigger(), nullptr));
        QVERIFY(startHasNone);

        bool disabledFirst = false;
        script.then([&](QDialog& d) {
            auto& t = static_cast<TrigEdit&>(d);
            auto* delay = qobject_cast<QSpinBox*>(t.control(115));
            disabledFirst = delay->isVisible() && !delay->isEnabled();
            // The field needs both clicks: the filter condition enables the capture box, and
            // ticking that enables the delay.
            QTest::mouseClick(check(t, 108), Qt::LeftButton);
            QTest::mouseClick(check(t, 101), Qt::LeftButton);
            // Typing goes to the line edit inside the spin box. Everything is selected first so
            // that 90 replaces the 0 already there and is not added to it.
            QLineEdit* edit = delay->findChild<QLineEdit*>();
            edit->setFocus();
            edit->selectAll();
            QTest::keyClicks(edit, QStringLiteral("90"));
            return clickFor(d, button(d, 1));
        });
        QVERIFY(EditTrigger(*stopTrigger(), nullptr));
        QVERIFY(script.unexpected.isEmpty());
        QVERIFY(disabledFirst);
        QCOMPARE(stopTrigger()->stopDelay(), 90);
        // The default of -1 tells a key that was never written from a stored 0.
        QCOMPARE(GetPrefInt(Trigger::kStopName, "StopDelay", -1), 90);
    }

    // Cancel keeps the trigger and announces nothing; the stop code still follows the stop
    // trigger as it stands.
    void cancelKeepsTheTrigger() {
        Trigger& trigger = *stopTrigger();
        // Capture is on beforehand, so the click on 101 in the script turns it off in the working
        // copy. Finding it still on afterwards shows that the copy was dropped.
        trigger.setStartStopCapture(true);
        trigStopFlag().setCode(TrigStopFlag::kNotifyKind); // out of step, as after a settings load
        TriggerListener listener;
        filters->broadcaster().subscribe(&listener);
        const int32_t time = trigger.triggerTime();
        DialogScript script;
        script.then([](QDialog& d) {
            auto& t = static_cast<TrigEdit&>(d);
            QTest::mouseClick(check(t, 108), Qt::LeftButton);
            QTest::mouseClick(check(t, 101), Qt::LeftButton);
            t.dateControl()->setDate(QDate(2031, 1, 1));
            return clickFor(d, button(d, 2));
        });
        QVERIFY(!EditTrigger(trigger, nullptr));
        QVERIFY(!trigger.filterTrigger());
        QVERIFY(trigger.startStopCapture());
        QCOMPARE(trigger.triggerTime(), time);
        QVERIFY(listener.codes.empty());
        QVERIFY(!filters->isDirty());
        // The code was set to the notify kind above; it is brought back to the stop kind because
        // the unchanged trigger stops the capture.
        QCOMPARE(trigStopFlag().kindCode(), TrigStopFlag::kStopKind);
    }

    // Set Notification writes the working copy to the store at once; a cancelled trigger dialog
    // then leaves the trigger as it was while the store keeps the dialog's values.
    void notificationThenCancel() {
        Trigger& trigger = *startTrigger();
        // Gives the trigger a known text in memory, so that it can be told from the one typed in
        // the Notification dialog.
        trigger.message().setText("before");
        DialogScript script;
        script
            .then([](QDialog& d) {
                auto& t = static_cast<TrigEdit&>(d);
                QTest::mouseClick(check(t, 107), Qt::LeftButton);
                QTest::mouseClick(check(t, 102), Qt::LeftButton);
                // The click returns only after the Notification dialog has closed, so the second
                // step runs nested inside this one, and Cancel below comes after it.
                QTest::mouseClick(button(d, 104), Qt::LeftButton); // runs the next step
                return clickFor(d, button(d, 2));
            })
            .then([](QDialog& d) {
                auto& a = static_cast<ActionEdit&>(d);
                QTest::mouseClick(button(d, 101), Qt::LeftButton);
                a.messageEdit()->setPlainText(QStringLiteral("Capture started"));
                return clickFor(d, button(d, 1));
            });
        QVERIFY(!EditTrigger(trigger, nullptr));
        QCOMPARE(script.seen, QStringList({"Start Trigger", "Notification"}));
        QVERIFY(script.unexpected.isEmpty());
        QVERIFY(!trigger.timeTrigger() && !trigger.notify());
        QVERIFY(!trigger.message().enabled());
        QCOMPARE(trigger.message().text(), std::string("before"));
        const char* section = Trigger::kStartName;
        // Time and notify were ticked only in the cancelled dialog, so a stored 1 can come only
        // from the working copy.
        QCOMPARE(GetPrefInt(section, "TimeTrigger", 0), 1);
        QCOMPARE(GetPrefInt(section, "Notify", 0), 1);
        QCOMPARE(GetPrefInt(section, "ShowMessage", 0), 1);
        QCOMPARE(GetPrefString(section, "Message", ""), std::string("Capture started"));
    }

    // Without a filter file the program has no filter set: the list stays empty and OK still
    // commits.
    void withoutFilterSet() {
        // Removes the set made by init() before any dialog opens.
        filters.reset();
        DialogScript script;
        script.then([](QDialog& d) {
            auto& t = static_cast<TrigEdit&>(d);
            // QVERIFY cannot stand here: on failure it returns without a value, and this step has
            // to return an int.
            if (t.filterList() || t.listWindow()->columnCount() != 2)
                return 0;
            QTest::mouseClick(check(t, 108), Qt::LeftButton);
            return clickFor(d, button(d, 1));
        });
        QVERIFY(EditTrigger(*startTrigger(), nullptr));
        QVERIFY(startTrigger()->filterTrigger());
        // The filter condition is on with no filters to test, and a program must still be built.
        QVERIFY(startTrigger()->BuildTriggerProgram() != nullptr);
    }

    // The list shows every filter; a check marks it for the trigger at once (Ctrl: required),
    // and Cancel does not take the mark back.
    // Without the filter condition the list is disabled and looks it: no filter colour, no
    // white of an enabled list or box.
    void theFilterListIsDrawnDisabledWithoutTheFilterCondition() {
        addFilters(*filters, {"Web", "ARP"});
        for (size_t i = 0; i < filters->count(); ++i)
            filters->filter(i)->colour = 12; // a strong colour of the table
        const QColor colour = colorFromRef(FilterColor(12));
        // Collects the distinct colours of a rendered widget, with the alpha byte masked off. Only
        // membership is asked of the set, so blended pixels at the edges of text do no harm.
        const auto colours = [](QWidget* list) {
            QSet<QRgb> seen;
            const QImage image = list->grab().toImage();
            for (int y = 0; y < image.height(); ++y)
                for (int x = 0; x < image.width(); ++x)
                    seen.insert(image.pixel(x, y) & 0xFFFFFF);
            return seen;
        };
        for (const bool on : {false, true}) {
            // The third argument is the filter condition, so the same filters are drawn once
            // disabled and once enabled. The enabled pass shows that both colours can be found at
            // all, which gives their absence in the disabled pass its meaning.
            TrigEdit& t = open(false, false, on);
            FiltListView& list = *t.filterList();
            QCOMPARE(list.QWidget::isEnabled(), on);
            const QSet<QRgb> seen = colours(list.viewport());
            QCOMPARE(seen.contains(colour.rgb() & 0xFFFFFF), on);
            QCOMPARE(seen.contains(0xFFFFFF), on);
        }
    }

    void filterListMarksAtOnce() {
        addFilters(*filters, {"Web", "ARP", "Ping"});
        filters->setDirty(false);
        QStringList rows;
        int columnsWidth = 0, listWidth = -1;
        DialogScript script;
        script.then([&](QDialog& d) {
            auto& t = static_cast<TrigEdit&>(d);
            QTest::mouseClick(check(t, 108), Qt::LeftButton);
            FiltListView& list = *t.filterList();
            // Read before the clicks, which go by row: the rows are sorted by name, so row 0 is
            // ARP and row 2 is Web although Web was added first.
            rows = rowTexts(list);
            clickCheckBox(list, 0);
            clickCheckBox(list, 2, Qt::ControlModifier);
            // Widths are measured while the dialog is open, since its windows are gone afterwards.
            columnsWidth = t.listWindow()->columnWidth(0) + t.listWindow()->columnWidth(1);
            listWidth = list.viewport()->width();
            return clickFor(d, button(d, 2));
        });
        QVERIFY(!EditTrigger(*stopTrigger(), nullptr));
        QCOMPARE(script.seen, QStringList({"Stop Trigger"}));
        QCOMPARE(rows, QStringList({"ARP", "Ping", "Web"}));
        QCOMPARE(columnsWidth, listWidth); // "Filter" takes what "Attributes" leaves
        // Looked up by name, because a filter's index in the set need not be its row in the list.
        const Filter& arp = *filters->filter(size_t(filters->findFilter("ARP")));
        const Filter& web = *filters->filter(size_t(filters->findFilter("Web")));
        const Filter& ping = *filters->filter(size_t(filters->findFilter("Ping")));
        QVERIFY(arp.flags.stopTrigger && !arp.flags.exclude);
        // The click with Ctrl sets exclude along with the mark, whereas the plain click on ARP
        // sets the mark alone.
        QVERIFY(web.flags.stopTrigger && web.flags.exclude);
        QVERIFY(!ping.flags.stopTrigger);
        QVERIFY(!arp.flags.startTrigger && !arp.flags.enabled); // only this trigger's mark
        QVERIFY(!stopTrigger()->filterTrigger());               // the dialog was cancelled
        // ARP and Web; Ping was never clicked.
        QCOMPARE(filters->countMembers(trigStopFlag()), 2);
    }
};

// The moc file is included below because a class with Q_OBJECT is defined in this source file and
// not in a header.
TRACELET_WINDOW_TEST_MAIN(TrigEditTest)
#include "tst_trig_edit.moc"
