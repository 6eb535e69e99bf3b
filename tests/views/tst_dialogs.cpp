// The capture buffer options dialog (rules, ranges, the resize question, Set File) and the
// select adapter dialog (listing, properties, the chosen position).

#include "controls/control_id.h"
#include "platform/preferences.h"
#include "testing/fake_driver.h"
#include "testing/recording_notifier.h"
#include "views/capture_options_dialog.h"
#include "views/select_adapter_dialog.h"
#include "views/window_test.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>

namespace {

// isEnabled() is the effective state: it also reads false while a parent widget is disabled. The
// result of findControl is used unchecked, so an id that the dialog does not have ends the run
// instead of failing one check.
bool enabled(QWidget* dialog, int id) {
    return findControl(dialog, id)->isEnabled();
}

// Gives the line edit that takes the keys. For a spin box id that is the edit inside the box; for
// other ids the lookup as a QSpinBox must yield null, and the control itself is taken as a
// QLineEdit.
QLineEdit* editOf(QWidget* dialog, int id) {
    if (auto* spin = control<QSpinBox>(dialog, id))
        return spin->findChild<QLineEdit*>();
    return control<QLineEdit>(dialog, id);
}

// A click on a radio button's indicator, where a person aims (its middle may lie past its text).
void clickRadio(QRadioButton* radio) {
    QTest::mouseClick(radio, Qt::LeftButton, {}, QPoint(6, radio->height() / 2));
}

// Replaces the whole text through key events, so validators and change signals run as they do for
// a user. Empty text needs the Delete key: keyClicks with an empty string sends nothing and would
// leave the selected old text in place.
void type(QWidget* dialog, int id, const QString& text) {
    QLineEdit* edit = editOf(dialog, id);
    edit->selectAll();
    if (text.isEmpty())
        QTest::keyClick(edit, Qt::Key_Delete);
    else
        QTest::keyClicks(edit, text);
}

} // namespace

// Each test builds its dialogs on the stack and drives them by control id; button 1 is OK and
// button 2 is Cancel. The notifier lives as long as the test object, so its records add up over
// the tests: compare with a count taken beforehand or look at the last record, not at totals.
class DialogsTest : public QObject {
    Q_OBJECT
    RecordingNotifier notes;

  private slots:
    // Runs before each test and each data row. Several tests store options with OK, and without
    // the clearing these would become the starting state of the next test.
    void init() { clearPreferenceSection("Capture"); }

    // ---- capture buffer options ----

    void optionsOpenWithTheDefaultsAndTheirRules() {
        TCaptureOptionsDialog dialog(nullptr);
        // With 101 chosen the radios 104 and 105 are off, yet 104 is already checked, so that
        // switching to 102 finds a choice in place.
        QVERIFY(control<QRadioButton>(&dialog, 101)->isChecked());
        QVERIFY(control<QRadioButton>(&dialog, 104)->isChecked());
        QCOMPARE(control<QSpinBox>(&dialog, 109)->value(), 10);
        QVERIFY(!control<QCheckBox>(&dialog, 112)->isChecked());
        QCOMPARE(control<QSpinBox>(&dialog, 113)->value(), 64);
        QCOMPARE(control<QLineEdit>(&dialog, 116)->text(), QStringLiteral("2048"));
        QVERIFY(!control<QGroupBox>(&dialog, 103)->property("groupEnabled").toBool());
        for (int id : {104, 105, 106, 107, 108, 109, 111, 113})
            QVERIFY2(!enabled(&dialog, id), qPrintable(QString::number(id)));
    }

    // The group's title is drawn grey while its radio buttons are off, and dark once they are on.
    void theGroupTitleIsGreyWhileTheGroupIsOff() {
        TCaptureOptionsDialog dialog(nullptr);
        dialog.show();
        auto* group = control<QGroupBox>(&dialog, 103);
        // How much ink the title's text puts down: text drawn disabled is lighter.
        const auto titleInk = [group] {
            // grab() paints the widget as it is at this moment, so the same lambda can measure the
            // title before and after the click.
            const QImage image = group->grab().toImage();
            const QFontMetrics metrics = group->fontMetrics();
            // The strip is as wide as the title plus 24 pixels for its indent, and one text line
            // high. Clipping it to the image keeps pixel() within valid coordinates.
            const QRect label =
                QRect(0, 0, metrics.horizontalAdvance(group->title()) + 24, metrics.height())
                    .intersected(image.rect());
            long ink = 0;
            // QRect's bottom() and right() are the last pixels inside the rectangle, hence <=.
            // Each pixel adds its darkness: white adds 0, black 255, a grey of 160 adds 95.
            for (int y = label.top(); y <= label.bottom(); ++y)
                for (int x = label.left(); x <= label.right(); ++x)
                    ink += 255 - qGray(image.pixel(x, y));
            return ink;
        };
        const long off = titleInk();
        control<QAbstractButton>(&dialog, 102)->click();
        const long on = titleInk();
        // The grey title must have less than 80% of the dark one's ink: with on = 10000, off may
        // be 7999 at most. A background that is not white adds the same amount to both sums and so
        // narrows the gap.
        QVERIFY2(off * 10 < on * 8, qPrintable(QStringLiteral("off %1, on %2").arg(off).arg(on)));
    }

    // Follows the dependencies one click at a time: 102 enables the group's radios, 105 the file
    // controls, 112 the slice length.
    void groupFileAndSliceRulesFollowTheClicks() {
        TCaptureOptionsDialog dialog(nullptr);
        dialog.show();
        control<QAbstractButton>(&dialog, 102)->click();
        QVERIFY(enabled(&dialog, 104) && enabled(&dialog, 105));
        // The group is on, but 104 is still the checked radio, so the file button stays off.
        QVERIFY(!enabled(&dialog, 107));
        control<QAbstractButton>(&dialog, 105)->click();
        for (int id : {106, 107, 108, 109, 111})
            QVERIFY(enabled(&dialog, id));
        // Back to "stop when full": the group goes, the file controls stay (radio 105 decides).
        control<QAbstractButton>(&dialog, 101)->click();
        QVERIFY(!enabled(&dialog, 104) && !enabled(&dialog, 105));
        QVERIFY(enabled(&dialog, 107) && enabled(&dialog, 109));
        // Slicing does not depend on what happens to a full buffer: 113 comes on although 101 is
        // chosen again.
        control<QAbstractButton>(&dialog, 112)->click();
        QVERIFY(enabled(&dialog, 113));
    }

    // The fourth choice: it belongs to continuous capture, needs no file, and is stored with
    // "DiscardWhenFull" 1 beside it for readers that do not know "OverwriteWhenFull".
    void overwriteOldestPacketsIsTheFourthChoiceAndRoundTrips() {
        {
            // The inner scope destroys this dialog before the preferences are read, so the second
            // dialog can show the choice only from what was stored.
            TCaptureOptionsDialog dialog(nullptr);
            dialog.show();
            // The mouse clicks below aim at positions computed from the widgets' sizes, which are
            // settled once the window is exposed.
            QVERIFY(QTest::qWaitForWindowExposed(&dialog));
            auto* overwrite = control<QRadioButton>(&dialog, 117);
            QCOMPARE(overwrite->text(), QStringLiteral("&Overwrite oldest packets"));
            QVERIFY(!overwrite->isEnabled() && !overwrite->isChecked());
            // 102 has to come first: a disabled radio button ignores mouse clicks, so 117 could
            // not be chosen before.
            clickRadio(control<QRadioButton>(&dialog, 102));
            QVERIFY(overwrite->isEnabled());
            clickRadio(overwrite);
            QVERIFY(overwrite->isChecked());
            // The radios exclude each other: 104 was checked by default and loses its mark without
            // being clicked itself.
            QVERIFY(!control<QRadioButton>(&dialog, 104)->isChecked());
            for (int id : {106, 107, 108, 109, 111})
                QVERIFY2(!enabled(&dialog, id), qPrintable(QString::number(id)));
            QTest::mouseClick(control<QPushButton>(&dialog, 1), Qt::LeftButton);
            QCOMPARE(dialog.result(), 1);
        }
        // The fallback -1 equals none of the expected values, so a read that fell back to it could
        // not pass for a stored setting.
        QCOMPARE(GetPrefInt("Capture", "StopWhenFull", -1), 0);
        QCOMPARE(GetPrefInt("Capture", "DiscardWhenFull", -1), 1);
        QCOMPARE(GetPrefInt("Capture", "OverwriteWhenFull", -1), 1);
        {
            TCaptureOptionsDialog dialog(nullptr);
            dialog.show();
            QVERIFY(control<QRadioButton>(&dialog, 102)->isChecked());
            QVERIFY(control<QRadioButton>(&dialog, 117)->isChecked());
            QVERIFY(!control<QRadioButton>(&dialog, 104)->isChecked());
            clickRadio(control<QRadioButton>(&dialog, 104));
            QVERIFY(control<QRadioButton>(&dialog, 104)->isChecked());
            QTest::mouseClick(control<QPushButton>(&dialog, 1), Qt::LeftButton);
        }
        // Choices 104 and 117 both store "DiscardWhenFull" 1, and only "OverwriteWhenFull" tells
        // them apart. It must go back to 0 here, or the next dialog would open with 117 again.
        QCOMPARE(GetPrefInt("Capture", "DiscardWhenFull", -1), 1);
        QCOMPARE(GetPrefInt("Capture", "OverwriteWhenFull", -1), 0);
    }

    void okWithTheSizeUnchangedStoresWithoutAsking() {
        TCaptureOptionsDialog dialog(nullptr);
        dialog.show();
        control<QAbstractButton>(&dialog, 102)->click();
        // Both radios are clicked before typing, because 109 is disabled until then and a disabled
        // widget takes no key events. The same holds for 112 and the edit 113.
        control<QAbstractButton>(&dialog, 105)->click();
        type(&dialog, 109, QStringLiteral("250"));
        control<QAbstractButton>(&dialog, 112)->click();
        type(&dialog, 113, QStringLiteral("128"));
        // The count covers questions as well as messages, so an unchanged count after OK proves
        // that the resize question was not put.
        const size_t asked = notes.calls().size();
        control<QPushButton>(&dialog, 1)->click();
        QCOMPARE(dialog.result(), 1);
        QCOMPARE(notes.calls().size(), asked);
        QCOMPARE(GetPrefInt("Capture", "StopWhenFull", -1), 0);
        QCOMPARE(GetPrefInt("Capture", "DiscardWhenFull", -1), 0);
        QCOMPARE(GetPrefInt("Capture", "MaxFileSize", -1), 250);
        QCOMPARE(GetPrefInt("Capture", "SlicingOn", -1), 1);
        QCOMPARE(GetPrefInt("Capture", "SliceLength", -1), 128);
        QCOMPARE(GetPrefInt("Capture", "BufferSize", -1), 2048);
    }

    // The rejected values lie one step outside their limits: 255 below 256, 100001 above 100000,
    // 15 below 16. The value 1518 is the upper limit itself and must pass.
    void rangesAreCheckedOnlyForEnabledEdits_data() {
        QTest::addColumn<int>("edit");
        QTest::addColumn<QString>("value");
        QTest::addColumn<bool>("slicing");
        QTest::addColumn<QString>("message"); // empty: accepted
        QTest::newRow("buffer 255")
            << 116 << "255" << false << "Value is not in the range 256 to 100000.";
        QTest::newRow("buffer 100001")
            << 116 << "100001" << false << "Value is not in the range 256 to 100000.";
        // An empty edit counts as out of range; it is not taken as "leave the size as it is".
        QTest::newRow("buffer empty")
            << 116 << "" << false << "Value is not in the range 256 to 100000.";
        QTest::newRow("slice 15, slicing on")
            << 113 << "15" << true << "Value is not in the range 16 to 1518.";
        QTest::newRow("slice 15, slicing off") << 113 << "15" << false << "";
        QTest::newRow("slice 1518") << 113 << "1518" << true << "";
    }
    void rangesAreCheckedOnlyForEnabledEdits() {
        QFETCH(int, edit);
        QFETCH(QString, value);
        QFETCH(bool, slicing);
        QFETCH(QString, message);
        TCaptureOptionsDialog dialog(nullptr);
        dialog.show();
        dialog.activateWindow();
        // A widget has keyboard focus only in the active window, so the focus check at the end
        // would fail without this wait.
        QVERIFY(QTest::qWaitForWindowActive(&dialog));
        if (slicing)
            control<QAbstractButton>(&dialog, 112)->click();
        type(&dialog, edit, value);
        const auto before = notes.messages().size();
        control<QPushButton>(&dialog, 1)->click();
        if (message.isEmpty()) {
            QCOMPARE(notes.messages().size(), before);
            QCOMPARE(dialog.result(), 1);
            return;
        }
        QCOMPARE(notes.messages().size(), before + 1);
        QCOMPARE(QString::fromStdString(notes.messages().back().text), message);
        QCOMPARE(QString::fromStdString(notes.messages().back().caption),
                 QStringLiteral("Tracelet"));
        QVERIFY(dialog.isVisible()); // stays open, nothing stored
        // In the row with slicing on, the box 112 is checked by now, yet the preference still
        // reads 0: OK checks the ranges before it stores this setting.
        QCOMPARE(GetPrefInt("Capture", "SlicingOn", -1), 0);
        // With a spin box the focus may be reported for the line edit inside it, so a focused
        // descendant counts too.
        QVERIFY(findControl(&dialog, edit)->hasFocus() ||
                findControl(&dialog, edit)->isAncestorOf(QApplication::focusWidget()));
    }

    void aChangedSizeAsksFirst() {
        TCaptureOptionsDialog dialog(nullptr);
        dialog.show();
        type(&dialog, 116, QStringLiteral("4096"));
        // Makes the notifier answer No to the question, then Yes further down.
        notes.answer = false;
        control<QPushButton>(&dialog, 1)->click();
        QCOMPARE(notes.calls().back(),
                 std::string("ask:Pakscope Warning:Resizing the buffer will clear any\r\npackets "
                             "currently in the buffer.\r\nDo you want to continue?"));
        QVERIFY(dialog.isVisible());
        QCOMPARE(GetPrefInt("Capture", "BufferSize", -1), 2048);
        notes.answer = true;
        // The refused dialog still holds 4096, so OK can simply be pressed again; it asks anew and
        // this time stores the size.
        control<QPushButton>(&dialog, 1)->click();
        QCOMPARE(dialog.result(), 1);
        QCOMPARE(GetPrefInt("Capture", "BufferSize", -1), 4096);
        // The notifier is shared by all tests: an answer left at true would agree to questions in
        // later ones.
        notes.answer = false;
    }

    // An extension is replaced (trace.cap becomes trace.PKT), a missing one is added, and a
    // cancelled choice keeps the name stored before.
    void setFileStoresThePathWithThePktExtensionAtOnce_data() {
        QTest::addColumn<QString>("chosen");
        QTest::addColumn<QString>("stored");
        QTest::newRow("trace.cap") << "/data/case/trace.cap"
                                   << "/data/case/trace.PKT";
        QTest::newRow("trace") << "/data/case/trace"
                               << "/data/case/trace.PKT";
        QTest::newRow("cancelled") << ""
                                   << "PS.PKT";
    }
    void setFileStoresThePathWithThePktExtensionAtOnce() {
        QFETCH(QString, chosen);
        QFETCH(QString, stored);
        SetPrefString("Capture", "QuickSaveFileName", "PS.PKT");
        TCaptureOptionsDialog dialog(nullptr);
        // Stands in for the file chooser. For the cancelled row it returns false after emptying
        // path, so the dialog has to go by the result and leave the old name alone.
        dialog.chooseQuickSaveFile = [&](QString& path) {
            path = chosen;
            return !chosen.isEmpty();
        };
        dialog.show();
        control<QAbstractButton>(&dialog, 102)->click();
        control<QAbstractButton>(&dialog, 105)->click();
        control<QPushButton>(&dialog, 107)->click();
        // The dialog shows the file in use, before and after the choice.
        QCOMPARE(dialog.findChild<QLabel*>(QStringLiteral("FileName"))->text(), stored);
        dialog.reject(); // stored even though the dialog ends with Cancel
        QCOMPARE(QString::fromStdString(GetPrefString("Capture", "QuickSaveFileName", "")), stored);
    }

    // ---- select adapter ----

    void adapterDialogListsDescribedAdaptersWithTheirProperties() {
        auto driver = std::make_shared<FakeDriver>();
        FakeTable table;
        FakeAdapter fast;
        // Speeds are in units of 100 bit/s: 1000000 x 100 gives 100 Mbit/s.
        fast.speed = 1000000; // 100 Mbit/s
        fast.address = {0x00, 0xa0, 0x24, 0x1b, 0xc3, 0x0f};
        FakeAdapter slow;
        slow.speed = 100000; // 10 Mbit/s
        slow.address = {0x02, 0, 0, 0, 0, 0x01};
        driver->adapters["eth0"] = fast;
        driver->adapters["eth1"] = slow;
        driver->adapters["eth2"] = fast;
        table.entries = {{"eth0", {std::string("eth0"), std::string("First card")}},
                         {"eth1", {std::string("eth1"), std::string("Second card")}},
                         {"eth2", {std::string("eth2"), std::string("Third card")}}};
        TAdapterList adapters;
        for (const char* key : {"eth0", "eth1", "eth2"})
            adapters.push_back(std::make_unique<TAdapterInfo>(key, table, driver));
        // An adapter without a description is left out; the others keep their positions.
        adapters.insert(adapters.begin() + 1, std::make_unique<TAdapterInfo>());

        TSelectAdapterDialog dialog(nullptr, adapters, -1);
        dialog.show();
        QListWidget* list = dialog.list();
        QCOMPARE(list->count(), 3);
        QCOMPARE(list->item(0)->text(), QStringLiteral("First card"));
        QCOMPARE(list->item(1)->text(), QStringLiteral("Second card"));
        // -1 selects the first line and shows its properties.
        QVERIFY(list->item(0)->isSelected());
        QCOMPARE(control<QLabel>(&dialog, 102)->text(), QStringLiteral("00:a0:24:1b:c3:0f"));
        QCOMPARE(control<QLabel>(&dialog, 103)->text(), QStringLiteral("100 Mbps"));
        // Item views take mouse events on their viewport, and visualItemRect gives its rectangle
        // in viewport coordinates, so the click goes there.
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {},
                          list->visualItemRect(list->item(1)).center());
        QCOMPARE(control<QLabel>(&dialog, 102)->text(), QStringLiteral("02:00:00:00:00:01"));
        QCOMPARE(control<QLabel>(&dialog, 103)->text(), QStringLiteral(" 10 Mbps"));
        control<QPushButton>(&dialog, 1)->click();
        QCOMPARE(dialog.result(), int(QDialog::Accepted));
        QCOMPARE(dialog.selection(), 2); // its place in the given list

        // Preselection by place in the given list ("Third card" is 3, behind the adapter without
        // a description), and an empty click that clears the selection: OK reports -1.
        TSelectAdapterDialog again(nullptr, adapters, 3);
        again.show();
        QVERIFY(again.list()->item(2)->isSelected());
        QCOMPARE(control<QLabel>(&again, 103)->text(), QStringLiteral("100 Mbps"));
        // Three pixels above the bottom edge lies below the last of the three lines, so the click
        // hits no item. This needs a list taller than its lines.
        QTest::mouseClick(again.list()->viewport(), Qt::LeftButton, {},
                          QPoint(5, again.list()->viewport()->height() - 3));
        QVERIFY(again.list()->selectedItems().isEmpty());
        control<QPushButton>(&again, 1)->click();
        // The value -1 has two meanings: passed in, it selects the first line; returned after OK,
        // it means that nothing was selected. A caller must therefore check the selection even
        // when the dialog was accepted.
        QCOMPARE(again.selection(), -1);

        TSelectAdapterDialog cancelled(nullptr, adapters, 0);
        cancelled.show();
        control<QPushButton>(&cancelled, 2)->click();
        // After Cancel only the result is checked; the test does not settle what selection()
        // returns then.
        QCOMPARE(cancelled.result(), int(QDialog::Rejected));
    }

    // The number is padded to three places, so 10 gets a leading space and 100 none, while 1000
    // simply runs wider. Speed 0 gives a text of its own instead of "0 Mbps". Address bytes are
    // always two lower-case digits: 1 becomes 01.
    void speedAndAddressTexts() {
        QCOMPARE(TSelectAdapterDialog::speedText(100000), QStringLiteral(" 10 Mbps"));
        QCOMPARE(TSelectAdapterDialog::speedText(1000000), QStringLiteral("100 Mbps"));
        QCOMPARE(TSelectAdapterDialog::speedText(10000000), QStringLiteral("1000 Mbps"));
        QCOMPARE(TSelectAdapterDialog::speedText(0), QStringLiteral("speed unknown"));
        const uint8_t address[6] = {0xAB, 0xCD, 0, 1, 0x10, 0xFF};
        QCOMPARE(TSelectAdapterDialog::addressText(address), QStringLiteral("ab:cd:00:01:10:ff"));
    }
};

// The class with Q_OBJECT is defined in this .cpp, so its moc output has to be included after it;
// without that the meta-object code is missing at link time.
TRACELET_WINDOW_TEST_MAIN(DialogsTest)
#include "tst_dialogs.moc"
