// The filter settings dialog: set-up, the rules between its controls, validation and storing.

#include "controls/cel_button.h"
#include "controls/color_selector.h"
#include "filteredit/addr_err_dlg.h"
#include "filteredit/filt_edit.h"
#include "filteredit/protocol_sheet.h"
#include "filters/filter_set.h"
#include "protocols/addr_spec.h"
#include "protocols/protocol_spec.h"
#include "support/dialog_script.h"
#include "support/qt_test_main.h"
#include "window_fixture.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <QTreeWidget>

#include <sstream>

namespace {

// Finds a control by its numeric id. The static_cast makes no check at run time, so T must be a
// class the control really has.
template <typename T> T* ctl(FiltEdit& d, int id) {
    return static_cast<T*>(d.control(id));
}

// Builds the address by reading it from a stream, and hands it to the caller as the base class
// that the filter's setters take.
std::unique_ptr<AddrSpec> ipAddress(const char* text) {
    auto spec = std::make_unique<IPAddr>(nullptr, 0x0F);
    std::istringstream in(text);
    spec->read(in);
    return spec;
}

} // namespace

// Runs the filter settings dialog on one filter in memory and checks what the controls show, what
// OK refuses and what ends up in the filter. Controls are reached by numeric id; 1 is OK and 2 is
// Cancel. A test first prepares the filter, then calls open, changes controls, and ends with
// click, which gives the dialog's result or 0 while it is still open. Boxes raised by OK are
// modal, so their answers have to be queued in a DialogScript before the click.
class FiltEditTest : public QObject {
    Q_OBJECT

    std::unique_ptr<FiltDoc> set;
    std::unique_ptr<Filter> filter;
    std::unique_ptr<FiltEdit> dialog;

    // Replaces the dialog of an earlier open, so references taken from that one are dead after
    // this call. The filter stays the same, which lets a test close the dialog and see what a
    // second one makes of the stored values.
    FiltEdit& open(bool newFilter = false) {
        dialog = std::make_unique<FiltEdit>(nullptr, *filter, newFilter);
        dialog->show();
        return *dialog;
    }
    // Works on the dialog opened last, whichever reference the test still holds.
    int click(int id) { return clickFor(*dialog, ctl<QAbstractButton>(*dialog, id)); }

  private slots:
    void init() {
        set = std::make_unique<FiltDoc>();
        filter = errorFilter("Ping", *set);
    }
    // The members live through all the tests. They are released users first: the dialog refers to
    // the filter, and the filter was made with the set. Without this, the next init would replace
    // the set while the old filter and dialog still stand.
    void cleanup() {
        dialog.reset();
        filter.reset();
        set.reset();
    }

    // The first row does not read as an IP address and gives way to the template; the other two
    // do, wildcards included, and must survive.
    void kindChangeReplacesOnlyWhatDoesNotFit_data() {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("shown");
        QTest::newRow("ethernet text") << "08:00:2b:10:76:40"
                                       << "0.0.0.0";
        QTest::newRow("valid IP") << "10.0.0.1"
                                  << "10.0.0.1";
        QTest::newRow("IP wildcard") << "192.216.*.*"
                                     << "192.216.*.*";
    }
    void kindChangeReplacesOnlyWhatDoesNotFit() {
        QFETCH(QString, typed);
        QFETCH(QString, shown);
        FiltEdit& d = open();
        ctl<QLineEdit>(d, 105)->setText(typed);
        // The text has to be in place before the kind changes, because that change decides whether
        // it stays.
        ctl<QComboBox>(d, 108)->setCurrentIndex(2); // IP
        QCOMPARE(ctl<QLineEdit>(d, 105)->text(), shown);
        // Edit 114 was empty: it gets the IP template.
        QCOMPARE(ctl<QLineEdit>(d, 114)->text(), QStringLiteral("0.0.0.0"));
    }

    void addressCheckAndDirectionPictureCycle() {
        FiltEdit& d = open();
        QCOMPARE(d.directionPicture()->cel(), 0);
        QVERIFY(!ctl<QComboBox>(d, 108)->isEnabled());
        click(102);
        QVERIFY(ctl<QCheckBox>(d, 110)->isChecked() && ctl<QCheckBox>(d, 111)->isChecked());
        QVERIFY(ctl<QComboBox>(d, 108)->isEnabled());
        QCOMPARE(d.directionPicture()->cel(), 3);
        QList<int> cels;
        // The cycle starts at 3, so the first click wraps round to 0 and the fourth is back at 3.
        for (int i = 0; i < 4; ++i) {
            click(109);
            cels << d.directionPicture()->cel();
        }
        QCOMPARE(cels, QList<int>({0, 1, 2, 3}));
        // Cel 3 went with both boxes ticked above, so a full round has to leave box 110 ticked
        // again.
        QCOMPARE(ctl<QCheckBox>(d, 110)->isChecked(), true);
        click(102); // address filter off: cel 0 whatever the boxes say
        QCOMPARE(d.directionPicture()->cel(), 0);
        QVERIFY(!ctl<QLineEdit>(d, 105)->isEnabled());
    }

    // Text of an address the filter does not use ("Any" chosen, or the address filter off) once
    // blocked OK with an error about text the filter would never use; now only a used address is
    // checked, and unused text that does not read back is not kept.
    void addressTextBlocksOkOnlyWhenUsed() {
        FiltEdit& d = open();
        ctl<QLineEdit>(d, 114)->setText("08-00-2b-10-76-40"); // not an IP address
        // These two states are what make the typed text unused: 115 is the "Any" choice of the
        // second address, and 102 switches the whole address filter.
        QVERIFY(ctl<QRadioButton>(d, 115)->isChecked());
        QVERIFY(!ctl<QCheckBox>(d, 102)->isChecked());
        DialogScript script;
        QCOMPARE(click(1), FiltEdit::kOk); // "Any" chosen and the address filter off
        // The script notes the title of each box it meets, so an empty list means that OK raised
        // no error.
        QVERIFY(script.seen.isEmpty());
        QVERIFY(!filter->address2);

        // Typed with the address filter on, which is then turned off: not used, and not kept.
        FiltEdit& again = open();
        click(102);
        // Button 113 chooses the typed address over "Any", so from here only the second click on
        // 102 keeps the text out of use.
        ctl<QRadioButton>(again, 113)->click();
        ctl<QLineEdit>(again, 114)->setText("08-00-2b-10-76-40");
        click(102);
        QCOMPARE(click(1), FiltEdit::kOk);
        QVERIFY(!filter->flags.addressOn);
        QVERIFY(script.seen.isEmpty());
        QVERIFY(!filter->address2);

        // With the address filter on, the typed address is checked and its edit gets the focus.
        FiltEdit& used = open();
        click(102);
        ctl<QRadioButton>(used, 113)->click();
        ctl<QLineEdit>(used, 114)->setText("08-00-2b-10-76-40");
        QString message, examples;
        // This step has to be queued before the click on OK, which returns only when the box has
        // closed. The texts are copied out while the box is still open.
        script.then([&](QDialog& box) {
            auto& error = static_cast<AddrErrDlg&>(box);
            message = error.messageText();
            examples = error.examplesText();
            box.accept();
            return box.result();
        });
        QCOMPARE(click(1), 0); // still open
        QCOMPARE(script.seen, QStringList({"Error"}));
        // The kind box was left alone in this test, so the text is measured against an ethernet
        // address, and the dashed form does not read as one.
        QCOMPARE(message, QStringLiteral("\"08-00-2b-10-76-40\" must be either a valid ethernet "
                                         "address or the name of such an address"));
        QCOMPARE(examples.split('\n').size(), 3);
        QCOMPARE(used.focusWidget(), ctl<QWidget>(used, 114));
    }

    void noAttributeIsRefused() {
        // The filter from init has the error attribute. Clearing it before open leaves a filter
        // with nothing to match on.
        filter->flags.errorOn = 0;
        open();
        QString text, title;
        DialogScript script;
        script.thenMessage(&text, &title);
        QCOMPARE(click(1), 0);
        QCOMPARE(title, QStringLiteral("Invalid Filter"));
        QCOMPARE(text, QStringLiteral("The filter doesn't have any attributes."));
    }

    // Attribute boxes to tick (ids) on a filter with none, whether OK says the filter matches
    // every packet, and what it says.
    void filtersMatchingEverythingAreSaid_data() {
        QTest::addColumn<QList<int>>("ticks");
        QTest::addColumn<QString>("reason");
        QTest::newRow("error, no kind")
            << QList<int>{121} << "its error filter has no error kind ticked";
        QTest::newRow("error with a kind") << QList<int>{121, 123} << QString();
        QTest::newRow("protocol, none chosen")
            << QList<int>{116} << "its protocol filter has no protocol chosen";
        QTest::newRow("both") << QList<int>{116, 121}
                              << "its protocol filter has no protocol chosen and its error filter "
                                 "has no error kind ticked";
        // Ticking the address filter counts as narrowing even though no address is typed, so the
        // error filter without a kind goes unmentioned.
        QTest::newRow("narrowed by the address") << QList<int>{102, 121} << QString();
        // One ticked error kind narrows the filter, so the missing protocol does not matter.
        QTest::newRow("narrowed by the error kind") << QList<int>{116, 121, 122} << QString();
    }
    void filtersMatchingEverythingAreSaid() {
        QFETCH(QList<int>, ticks);
        QFETCH(QString, reason);
        // click toggles a box, so the error boxes have to start clear for the ticks of the row to
        // be the whole setting.
        filter->flags.errorOn = filter->flags.crcAlign = 0;
        open();
        for (int id : ticks)
            click(id);
        DialogScript script;
        QString text;
        // The answers are used up in this order: No for the first OK, Yes for the second.
        for (const int answer : {int(QMessageBox::No), int(QMessageBox::Yes)}) {
            // The answer is captured by value because the loop variable is gone when the step
            // runs; text is shared, so it holds the latest message.
            script.then([&text, answer](QDialog& box) {
                text = static_cast<QMessageBox&>(box).text();
                return answer;
            });
        }
        if (reason.isEmpty()) {
            QCOMPARE(click(1), FiltEdit::kOk);
            // Both answers are still waiting, which shows that OK asked nothing.
            QCOMPARE(script.stepsLeft(), size_t(2));
            return;
        }
        QCOMPARE(click(1), 0); // No: the dialog stays open
        QCOMPARE(script.seen, QStringList({"Filter Matches Every Packet"}));
        QCOMPARE(text, "This filter matches every packet: " + reason + ".\n\nKeep it as it is?");
        QCOMPARE(click(1), FiltEdit::kOk); // Yes: kept as it is
        // Keeping the filter must not tidy it: the error attribute is on just when 121 was ticked,
        // and no error kind has been added.
        QVERIFY(filter->flags.errorOn == ticks.contains(121));
        QVERIFY(!filter->flags.crcAlign && !filter->flags.runtOversize);
    }

    void renameStoresOnlyRealChanges_data() {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("stored");
        QTest::addColumn<bool>("changed");
        // A name that differs only in case is still a change: it has to be stored and flagged,
        // though the check for clashes treats both spellings as one name.
        QTest::newRow("case only") << "PING"
                                   << "PING" << true;
        QTest::newRow("unchanged") << "Ping"
                                   << "Ping" << false;
        QTest::newRow("new name") << "Ping2"
                                  << "Ping2" << true;
    }
    void renameStoresOnlyRealChanges() {
        QFETCH(QString, typed);
        QFETCH(QString, stored);
        QFETCH(bool, changed);
        FiltEdit& d = open();
        ctl<QLineEdit>(d, 101)->setText(typed);
        QCOMPARE(click(1), FiltEdit::kOk);
        QCOMPARE(QString::fromStdString(filter->name), stored);
        QCOMPARE(bool(filter->flags.nameChanged), changed);
    }

    void namesDifferingOnlyInCaseAreRefused() {
        set->addFilter(errorFilter("Web", *set));
        // The set holds a "Ping" as well, so that the edit further down meets its own name there.
        set->addFilter(errorFilter("Ping", *set));
        // A new filter, then an edit of "Ping", each named as "Web" in other letters.
        for (bool newFilter : {true, false}) {
            filter = errorFilter(newFilter ? "New Filter" : "Ping", *set);
            FiltEdit& d = open(newFilter);
            ctl<QLineEdit>(d, 101)->setText(QStringLiteral("WEB"));
            QString text;
            DialogScript script;
            script.thenMessage(&text);
            QCOMPARE(click(1), 0);
            // The message quotes the spelling in the set, "Web", and not the "WEB" that was typed.
            QVERIFY(text.contains(QStringLiteral("\"Web\" already exists")));
            QCOMPARE(d.focusWidget(), ctl<QWidget>(d, 101));
        }
        // The filter's own name in other letters is no clash.
        FiltEdit& d = open();
        ctl<QLineEdit>(d, 101)->setText(QStringLiteral("PING"));
        QCOMPARE(click(1), FiltEdit::kOk);
    }

    // Each row spoils the name in its own way: one of three special first characters, a tab
    // inside, no text at all, or a blank in front.
    void namesThatDoNotReadBackAreRefused_data() {
        QTest::addColumn<QString>("name");
        QTest::newRow("section") << "[Capture] web";
        QTest::newRow("comment") << "*web";
        QTest::newRow("end") << "]web";
        QTest::newRow("tab") << "we\tb";
        QTest::newRow("empty") << "";
        QTest::newRow("leading blank") << " web";
    }
    void namesThatDoNotReadBackAreRefused() {
        QFETCH(QString, name);
        FiltEdit& d = open();
        ctl<QLineEdit>(d, 101)->setText(name);
        QString text, title;
        DialogScript script;
        script.thenMessage(&text, &title);
        QCOMPARE(click(1), 0);
        QCOMPARE(title, QStringLiteral("Invalid Filter"));
        QVERIFY(text.contains("cannot be stored in a filter file"));
        // A refused OK leaves the filter as it was, so the name has to be checked before it is
        // written.
        QCOMPARE(filter->name, std::string("Ping"));
    }

    void anyAddressKeepsItsKind() {
        FiltEdit& d = open();
        click(102);
        ctl<QComboBox>(d, 108)->setCurrentIndex(2); // IP
        QCOMPARE(click(1), FiltEdit::kOk);
        QVERIFY(filter->address1 && !filter->address2);
        // The chosen kind is kept through an address of that kind with mask 0. Without it, the
        // reopened dialog below could not show IP again.
        QCOMPARE(filter->address1->kind(), int(MediaSpec::kIP));
        QCOMPARE(int(filter->address1->mask()), 0);

        FiltEdit& again = open();
        QCOMPARE(ctl<QComboBox>(again, 108)->currentIndex(), 2);
        // Mask 0 in the first address and no second address at all both come back as "Any".
        QVERIFY(ctl<QRadioButton>(again, 106)->isChecked());
        QVERIFY(ctl<QRadioButton>(again, 115)->isChecked());
    }

    void typedAddressIsStored() {
        // The flag and the address have to be set before open, because the dialog fills its
        // controls from the filter.
        filter->flags.addressOn = 1;
        filter->setAddress1(ipAddress("10.0.0.1"));
        FiltEdit& d = open();
        QCOMPARE(ctl<QComboBox>(d, 108)->currentIndex(), 2);
        QCOMPARE(ctl<QLineEdit>(d, 105)->text(), QStringLiteral("10.0.0.1"));
        // Tab passes through both address fields: the "Any address" choices stay.
        d.activateWindow();
        // Keyboard focus needs an active window. Without the wait, focusWidget() could be null and
        // the loop below would end at once.
        QVERIFY(QTest::qWaitForWindowActive(&d));
        ctl<QLineEdit>(d, 105)->setFocus();
        QVERIFY(ctl<QLineEdit>(d, 114)->isEnabled());
        bool passed114 = false;
        // Tab goes round the dialog without end, so the count limits the loop. The flag remembers
        // the visit to edit 114, since the focus moves on.
        for (int i = 0; i < 30 && QApplication::focusWidget(); ++i) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            passed114 = passed114 || QApplication::focusWidget() == ctl<QLineEdit>(d, 114);
        }
        QVERIFY(passed114);
        QVERIFY(ctl<QRadioButton>(d, 115)->isChecked());
        QVERIFY(!ctl<QPushButton>(d, 125)->isVisible()); // no name table to open
        // Typing into edit 114 selects its radio button.
        ctl<QLineEdit>(d, 114)->setFocus();
        // Real key events are needed here: setText alone leaves "Any" chosen, as
        // addressTextBlocksOkOnlyWhenUsed shows.
        QTest::keyClicks(ctl<QLineEdit>(d, 114), QStringLiteral("10"));
        QVERIFY(ctl<QRadioButton>(d, 113)->isChecked());
        ctl<QLineEdit>(d, 114)->setText("10.0.*.*");
        QCOMPARE(click(1), FiltEdit::kOk);
        QCOMPARE(filter->address2->text(), std::string("10.0.*.*"));
        QCOMPARE(filter->address1->text(), std::string("10.0.0.1"));
    }

    void cancelRestoresProtocolChangedInSheet() {
        filter->flags.protocolOn = 1;
        auto ether = std::make_unique<EtherProto>(nullptr, 0x03);
        std::istringstream in("0800");
        ether->read(in);
        filter->setProtocol(std::move(ether));
        FiltEdit& d = open();
        QCOMPARE(ctl<QLabel>(d, 118)->text(), QStringLiteral("08-00"));
        DialogScript script;
        script.then([](QDialog& box) {
            auto& sheet = static_cast<TProtocolEditPropertySheet&>(box);
            // The sheet has to open on the page for the filter's present protocol. Otherwise the
            // step leaves without accepting, and the check for kTaxode after the click fails.
            if (sheet.tabs()->currentWidget() != sheet.protocolPage())
                return -1;
            sheet.tabs()->setCurrentWidget(sheet.taxodePage());
            QTreeWidget* tree = sheet.taxodePage()->tree();
            // An entry is selected before accepting, so that the sheet has a new protocol to hand
            // over.
            tree->setCurrentItem(tree->topLevelItem(0));
            sheet.accept();
            return sheet.result();
        });
        click(117);
        // The sheet changes the filter at once, while the settings dialog is still open. That is
        // why Cancel has to put the earlier protocol back, both its kind and its value.
        QCOMPARE(filter->protocol->kind(), int(MediaSpec::kTaxode));
        QVERIFY(ctl<QLabel>(d, 118)->text() != QStringLiteral("08-00"));
        QCOMPARE(click(2), FiltEdit::kCancel);
        QCOMPARE(filter->protocol->kind(), int(MediaSpec::kEtherProto));
        QCOMPARE(filter->protocol->text(), std::string("08-00"));
    }

    void addMoreOnlyForNewFiltersAndColourStored() {
        FiltEdit& edit = open(false);
        QVERIFY(!ctl<QWidget>(edit, 126)->isVisible());
        // This destroys the dialog behind edit, which is not used again.
        FiltEdit& fresh = open(true);
        QVERIFY(ctl<QWidget>(fresh, 126)->isVisible());
        TColorSelector* colours = fresh.colorSelector();
        // The click lands on the last pixel column of the selector, which picks colour 15.
        QTest::mouseClick(colours, Qt::LeftButton, {}, QPoint(colours->width() - 1, 3));
        // Add More closes the dialog with its own result but stores the settings as OK does, which
        // the colour check confirms.
        QCOMPARE(click(126), FiltEdit::kAddMore);
        QCOMPARE(filter->colour, 15);
    }

    void everyControlHasAName() {
        FiltEdit& d = open(true);
        for (int id : {101, 104, 105, 106, 108, 109, 113, 114, 115, 118, 124}) {
            QWidget* w = d.control(id);
            // A button without an accessible name may fall back on its caption. The edits, boxes
            // and labels in the list have no such fallback and need a name of their own.
            const QString name =
                w->accessibleName().isEmpty()
                    ? (qobject_cast<QAbstractButton*>(w) ? static_cast<QAbstractButton*>(w)->text()
                                                         : QString())
                    : w->accessibleName();
            // The id goes into the failure message, since the loop would not otherwise tell which
            // control lacks a name.
            QVERIFY2(!name.isEmpty(), qPrintable(QString::number(id)));
        }
    }
};

TRACELET_WINDOW_TEST_MAIN(FiltEditTest)
#include "tst_filt_edit.moc"
