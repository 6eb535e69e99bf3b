// The filters window and its filter list, driven with the mouse and the keyboard.

#include "controls/list_layout_window.h"
#include "filteredit/filt_edit.h"
#include "filteredit/filt_list_view.h"
#include "filteredit/filt_view.h"
#include "filters/filter_file.h"
#include "support/dialog_script.h"
#include "support/qt_test_main.h"
#include "testing/recording_notifier.h"
#include "window_fixture.h"

#include <QCheckBox>
#include <QFileDialog>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QRadioButton>
#include <QTemporaryDir>
#include <QTest>

#include <fstream>
#include <sstream>

// Drives a live filters window through simulated clicks, keys and menu requests, then compares the
// rows, selection, buttons and header with the filter set behind them. Before each test init()
// makes a new set. The test usually fills it and then calls open(), which builds the window on
// that set, and cleanup() destroys both. Edits that raise a modal dialog need their answers queued
// in a DialogScript before the triggering event, because the event call does not return until the
// dialog has closed. Rows are sorted by name while the set keeps its own order, so a row number
// and a set index can name different filters.
class FiltersWindowTest : public QObject {
    Q_OBJECT

    std::unique_ptr<FiltDoc> set;
    // Built on *set and declared after it, so that even implicit destruction, which runs in
    // reverse order of declaration, removes the window before its set.
    std::unique_ptr<FiltView> view;

    // Usable only between open() and cleanup(), since it dereferences view.
    FiltListView& list() { return *view->list(); }
    void open() {
        view = std::make_unique<FiltView>(*set);
        view->show();
        QVERIFY(QTest::qWaitForWindowExposed(view.get()));
    }
    // Replaces the selection directly, without a mouse event. The numbers are sorted list rows,
    // not set indexes, and each must exist because the item is dereferenced.
    void select(std::initializer_list<int> rows) {
        list().clearSelection();
        for (int r : rows)
            list().item(r)->setSelected(true);
    }

  private slots:
    // Qt Test runs this before each test function, so no filters, modes or removed flags carry
    // over from one test to the next.
    void init() {
        set = std::make_unique<FiltDoc>();
        set->setPath("TL.flt");
    }
    // Runs after each test, also after a failed one. The window goes first because it was
    // constructed on *set.
    void cleanup() {
        view.reset();
        set.reset();
    }

    void modeForcedToZeroWithoutCheckedFilter() {
        addFilters(*set, {"Ping", "Web"});
        // Set before open(), so the check below shows that building the window itself drops a
        // matching mode when no filter is checked.
        set->setFilterMode(FiltDoc::kCaptureMatching);
        open();
        QCOMPARE(set->filterMode(), FiltDoc::kCaptureAll);
        QVERIFY(view->modeButton(0)->isChecked());
        QVERIFY(!view->modeButton(1)->isEnabled());
        QVERIFY(!view->modeButton(2)->isEnabled());
        QCOMPARE(view->headerText(), QStringLiteral("Filter"));
    }

    // The Filter column takes what the window gains or loses; Attributes keeps its width.
    void theFilterColumnFollowsTheWindowsWidth() {
        addFilters(*set, {"Ping", "Web"});
        open();
        TListLayoutWindow& columns = *view->layoutWindow();
        const int filter = columns.columnWidth(0);
        const int attributes = columns.columnWidth(1);
        const QSize start = view->size();
        // The changes add up to 240 - 120 - 120 = 0, so the two checks after the loop can demand
        // the exact starting size and column width, with no drift from rounding.
        for (const int change : {240, -120, -120}) {
            // Taken before the resize, because each step starts from the width the last one left.
            const int expected = columns.columnWidth(0) + change;
            view->resize(view->width() + change, view->height());
            // Retried for a while, as the column may only follow once the resize has been
            // processed.
            QTRY_COMPARE(columns.columnWidth(0), expected);
            QCOMPARE(columns.columnWidth(1), attributes);
        }
        QCOMPARE(view->size(), start);
        QCOMPARE(columns.columnWidth(0), filter);
    }

    void checkingSwitchesModeAndCountsActive() {
        addFilters(*set, {"Gamma", "alpha", "Beta"});
        open();
        // The order ignores case: a plain byte comparison would put "alpha" after "Beta" and
        // "Gamma".
        QCOMPARE(rowTexts(list()), QStringList({"alpha", "Beta", "Gamma"}));
        clickCheckBox(list(), 0);
        // The first checked filter moves the mode from capturing everything to capturing matches,
        // without a click on any mode button.
        QCOMPARE(set->filterMode(), FiltDoc::kCaptureMatching);
        QVERIFY(view->modeButton(1)->isChecked());
        QVERIFY(view->modeButton(2)->isEnabled());
        clickCheckBox(list(), 1);
        clickCheckBox(list(), 2);
        QCOMPARE(view->headerText(), QStringLiteral("Filter (3 active)"));
        // The mode buttons reach the set.
        QTest::mouseClick(view->modeButton(2), Qt::LeftButton);
        QCOMPARE(set->filterMode(), FiltDoc::kCaptureNotMatching);
        QVERIFY(list().accessibleText(*list().filterAt(0)).startsWith("alpha, checked"));
    }

    // Follows the pair (enabled, exclude) through the clicks. Ctrl on an empty box sets both, a
    // plain click on the grey box clears both, and a plain click on an empty box sets enabled
    // alone.
    void ctrlClickExcludeStates() {
        addFilters(*set, {"Ping"});
        open();
        Filter& ping = *set->filter(0);
        clickItem(list(), 0);
        QCOMPARE(selectedTexts(list()), QStringList({"Ping"}));

        clickCheckBox(list(), 0, Qt::ControlModifier);
        QVERIFY(ping.flags.enabled && ping.flags.exclude);
        // The grey state follows the exclude flag, not enabled: the end of this test finds the
        // same grey with enabled off.
        QCOMPARE(list().checkState(ping), int(TMyListBox::kGreyed));
        clickCheckBox(list(), 0);
        QVERIFY(!ping.flags.enabled && !ping.flags.exclude);
        clickCheckBox(list(), 0);
        clickCheckBox(list(), 0, Qt::ControlModifier); // Ctrl on a checked box unchecks it
        QVERIFY(!ping.flags.enabled && !ping.flags.exclude);
        // Clicking check boxes never changed the selection.
        QCOMPARE(selectedTexts(list()), QStringList({"Ping"}));

        // Uncheck leaves the exclude flag: the box stays light grey.
        clickCheckBox(list(), 0, Qt::ControlModifier);
        // Unlike a click on the box, the command clears only enabled, so the filter still counts
        // as an exclusion when it is checked again.
        QVERIFY(list().command(FiltListView::kUncheck));
        QVERIFY(!ping.flags.enabled && ping.flags.exclude);
        QCOMPARE(list().checkState(ping), int(TMyListBox::kGreyed));
    }

    void keysEditCheckAndExclude() {
        addFilters(*set, {"Ping", "Web"});
        open();
        // The names are added in sorted order, so set index 1 and list row 1 are both Web here.
        Filter& web = *set->filter(1);
        clickItem(list(), 1);
        list().setFocus();
        // Enter runs Edit, the window's default button.
        DialogScript script;
        // Ends the dialog with the cancel result without pressing a button, so Web is unchanged
        // when the Space keys are tested.
        script.then([](QDialog&) { return int(FiltEdit::kCancel); });
        QTest::keyClick(&list(), Qt::Key_Return);
        QCOMPARE(script.seen, QStringList({"Filter Settings"}));
        // Space toggles the check box, Shift+Space checks it as an exclusion (grey box); the
        // selection stays.
        QTest::keyClick(&list(), Qt::Key_Space);
        QVERIFY(web.flags.enabled && !web.flags.exclude);
        QTest::keyClick(&list(), Qt::Key_Space);
        QVERIFY(!web.flags.enabled);
        QTest::keyClick(&list(), Qt::Key_Space, Qt::ShiftModifier);
        QVERIFY(web.flags.enabled && web.flags.exclude);
        QCOMPARE(selectedTexts(list()), QStringList({"Web"}));
        // The grey box explains itself; every item tells how to get it.
        QVERIFY(list().item(1)->toolTip().contains(QStringLiteral("exclusion")));
        QVERIFY(list().item(0)->toolTip().contains(QStringLiteral("Shift+Space")));
        // With nothing selected Enter does nothing.
        list().clearSelection();
        QTest::keyClick(&list(), Qt::Key_Return);
        // Still the one dialog from the first Enter. A second one would have added an entry to
        // seen.
        QCOMPARE(script.seen.size(), 1);
    }

    void renameResortsAndKeepsSelection() {
        addFilters(*set, {"Alpha", "Beta", "Gamma"});
        open();
        select({0});
        DialogScript script;
        script.then([](QDialog& d) {
            auto& edit = static_cast<FiltEdit&>(d);
            // Control 101 is the name field, 1 the button that accepts the edit and 2 the one that
            // cancels it. The other dialog scripts here use the same numbers.
            auto* name = static_cast<QLineEdit*>(edit.control(101));
            name->setText("Zulu");
            return clickFor(d, static_cast<QPushButton*>(edit.control(1)));
        });
        QTest::mouseClick(view->button(106), Qt::LeftButton);
        QVERIFY(script.unexpected.isEmpty());
        // Zulu moves from row 0 to row 2, and the selection has to follow the filter rather than
        // stay on the row number.
        QCOMPARE(rowTexts(list()), QStringList({"Beta", "Gamma", "Zulu"}));
        QCOMPARE(selectedTexts(list()), QStringList({"Zulu"}));
        // Renaming re-sorts only the list. The filter keeps index 0 in the set.
        QCOMPARE(set->filter(0)->name, std::string("Zulu"));

        // A later check-box click on the renamed filter keeps its selection.
        clickCheckBox(list(), 2);
        QCOMPARE(selectedTexts(list()), QStringList({"Zulu"}));
    }

    // Starts from an empty set. Control 126 in the first dialog stores that filter and leads
    // straight to a second dialog, whose cancel drops only the filter it was editing.
    void addMoreThenCancelKeepsFirst() {
        open();
        DialogScript script;
        script
            .then([](QDialog& d) {
                auto& edit = static_cast<FiltEdit&>(d);
                static_cast<QLineEdit*>(edit.control(101))->setText("First");
                QTest::mouseClick(static_cast<QCheckBox*>(edit.control(121)), Qt::LeftButton);
                QTest::mouseClick(static_cast<QCheckBox*>(edit.control(122)), Qt::LeftButton);
                return clickFor(d, static_cast<QPushButton*>(edit.control(126)));
            })
            .then([](QDialog& d) {
                auto& edit = static_cast<FiltEdit&>(d);
                // A fresh filter again.
                if (static_cast<QLineEdit*>(edit.control(101))->text() != "New Filter")
                    return -1;
                return clickFor(d, static_cast<QPushButton*>(edit.control(2)));
            });
        // Sent to the window rather than the list, so Insert has to work without focus on a row.
        QTest::keyClick(view.get(), Qt::Key_Insert);
        QCOMPARE(script.seen, QStringList({"Filter Settings", "Filter Settings"}));
        QCOMPARE(int(set->count()), 1);
        QCOMPARE(set->filter(0)->name, std::string("First"));
        QCOMPARE(rowTexts(list()), QStringList({"First"}));
        QCOMPARE(selectedTexts(list()), QStringList({"First"}));
    }

    // The copy takes over the checked state as well as the name with " copy" added, which is why
    // the header goes to two active filters.
    void duplicateNamesCopyAndSelectsIt() {
        set->addFilter(errorFilter("Ping", *set, true));
        addFilters(*set, {"Web"});
        open();
        select({0});
        QTest::mouseClick(view->button(107), Qt::LeftButton);
        QCOMPARE(rowTexts(list()), QStringList({"Ping", "Ping copy", "Web"}));
        QCOMPARE(selectedTexts(list()), QStringList({"Ping copy"}));
        // The copy is appended to the set after Ping (0) and Web (1), so it has index 2 there,
        // although it sorts into row 1 of the list.
        QVERIFY(set->filter(2)->flags.enabled);
        QCOMPARE(view->headerText(), QStringLiteral("Filter (2 active)"));
    }

    void removingLastCheckedFilterResetsMode() {
        set->addFilter(errorFilter("Ping", *set, true));
        addFilters(*set, {"Web"});
        // One filter is checked, so this mode survives open(), and the later return to kCaptureAll
        // can only come from the removal.
        set->setFilterMode(FiltDoc::kCaptureMatching);
        open();
        QVERIFY(view->modeButton(1)->isChecked());
        select({0});
        list().setFocus();
        QTest::keyClick(&list(), Qt::Key_Delete);
        QCOMPARE(rowTexts(list()), QStringList({"Web"}));
        // Deleting marks the filter and leaves it in the set at index 0. Code that walks the set
        // therefore has to skip removed filters, as the list does.
        QVERIFY(set->filter(0)->flags.removed);
        QCOMPARE(set->filterMode(), FiltDoc::kCaptureAll);
        QVERIFY(view->modeButton(0)->isChecked());
        QCOMPARE(view->headerText(), QStringLiteral("Filter"));
    }

    // Edit takes the selected filters one after another in row order, passing over the unselected
    // Beta, and ends with only the last edited one selected.
    void editOfTwoSelectedOpensTwoDialogs() {
        addFilters(*set, {"Alpha", "Beta", "Gamma"});
        open();
        select({0, 2});
        QStringList names;
        DialogScript script;
        // One answer is queued for each selected filter. The lambda holds names by reference,
        // which works because both dialogs run inside the click below, while names is still alive.
        for (int i = 0; i < 2; ++i) {
            script.then([&names](QDialog& d) {
                auto& edit = static_cast<FiltEdit&>(d);
                names << static_cast<QLineEdit*>(edit.control(101))->text();
                return clickFor(d, static_cast<QPushButton*>(edit.control(1)));
            });
        }
        QTest::mouseClick(view->button(106), Qt::LeftButton);
        QCOMPARE(names, QStringList({"Alpha", "Gamma"}));
        QVERIFY(script.unexpected.isEmpty());
        QCOMPARE(selectedTexts(list()), QStringList({"Gamma"}));
    }

    // With three filters selected, cancelling the first dialog has to end the whole run: only one
    // answer is queued, and seen must hold one entry. No filter loses its selection, including the
    // one whose dialog was cancelled.
    void cancelStopsEditLoopAndLeavesRestSelected() {
        addFilters(*set, {"Alpha", "Beta", "Gamma"});
        open();
        select({0, 1, 2});
        DialogScript script;
        script.then([](QDialog& d) {
            return clickFor(d, static_cast<QPushButton*>(static_cast<FiltEdit&>(d).control(2)));
        });
        list().command(FiltListView::kUncheckAll); // keeps the selection
        QTest::mouseClick(view->button(106), Qt::LeftButton);
        QCOMPARE(script.seen.size(), 1);
        QCOMPARE(selectedTexts(list()), QStringList({"Alpha", "Beta", "Gamma"}));
    }

    void doubleClickEditsTheClickedFilter() {
        addFilters(*set, {"Alpha", "Beta"});
        open();
        // Selects the other row first, so that editing the old selection instead of the clicked
        // row would yield "Alpha".
        select({0});
        QString name;
        DialogScript script;
        script.then([&name](QDialog& d) {
            auto& edit = static_cast<FiltEdit&>(d);
            name = static_cast<QLineEdit*>(edit.control(101))->text();
            return clickFor(d, static_cast<QPushButton*>(edit.control(2)));
        });
        // The click goes 40 pixels into the row, away from the check box at its left end, where a
        // click would toggle the filter.
        const QRect r = list().visualItemRect(list().item(1));
        QTest::mouseDClick(list().viewport(), Qt::LeftButton, {},
                           QPoint(r.left() + 40, r.center().y()));
        QCOMPARE(name, QStringLiteral("Beta"));
    }

    // Opens the menu first from the keyboard with both rows selected, then with a right click on
    // an unselected row. The keyboard keeps the selection, the mouse replaces it.
    void contextMenuFollowsSelection() {
        addFilters(*set, {"Alpha", "Beta"});
        open();
        select({0, 1});
        // NoUpdate moves the current item, which a keyboard menu request refers to, without
        // reducing the selection to that one row.
        list().setCurrentItem(list().item(1), QItemSelectionModel::NoUpdate);
        list().setFocus();
        QTest::keyClick(&list(), Qt::Key_F10, Qt::ShiftModifier);
        QMenu* menu = view->contextMenu();
        QTRY_VERIFY(menu->isVisible());
        // Each action carries its command number as data, so the checks do not depend on menu
        // texts or on the order of entries.
        QHash<int, bool> enabled;
        for (QAction* a : menu->actions())
            if (!a->isSeparator())
                enabled[a->data().toInt()] = a->isEnabled();
        // With all rows selected and more than one of them, 2401 and 2402 are off while the other
        // commands stay available.
        QVERIFY(enabled[2400] && !enabled[2401] && !enabled[2402] && enabled[2403]);
        QVERIFY(enabled[2404] && enabled[2405] && enabled[2406] && enabled[2407] && enabled[2408]);
        menu->hide();

        // A right click on an unselected item makes it the only selected one.
        list().item(1)->setSelected(false);
        const QRect r = list().visualItemRect(list().item(1));
        const QPoint at(r.left() + 40, r.center().y());
        // The event needs the point in both viewport and screen coordinates. sendEvent() delivers
        // it at once, so the selection can be compared directly, while the menu's appearance is
        // waited for.
        QContextMenuEvent event(QContextMenuEvent::Mouse, at, list().viewport()->mapToGlobal(at));
        QApplication::sendEvent(list().viewport(), &event);
        QCOMPARE(selectedTexts(list()), QStringList({"Beta"}));
        QTRY_VERIFY(menu->isVisible());
        menu->hide();
    }

    // Select All is off once every row is selected, Deselect All while none is. Button 106 needs a
    // selection, but 105 works without one.
    void selectionKeysFollowTheirEnablingRules() {
        addFilters(*set, {"Alpha", "Beta"});
        open();
        list().setFocus();
        QVERIFY(!list().commandEnabled(TMyListBox::kCmdDeselectAll));
        QTest::keyClick(&list(), Qt::Key_A, Qt::ControlModifier);
        QCOMPARE(selectedTexts(list()).size(), 2);
        QVERIFY(!list().commandEnabled(TMyListBox::kCmdSelectAll));
        QVERIFY(view->button(106)->isEnabled());
        QTest::keyClick(&list(), Qt::Key_D, Qt::ControlModifier);
        QVERIFY(selectedTexts(list()).isEmpty());
        QVERIFY(!view->button(106)->isEnabled() && view->button(105)->isEnabled());
    }

    void closeHidesAndEscapeDoesNothing() {
        open();
        QTest::keyClick(view.get(), Qt::Key_Escape);
        QVERIFY(view->isVisible());
        view->close();
        QVERIFY(!view->isVisible());
        // Closing only hides the window. The same object stays registered, and open() shows it
        // again instead of building a second one, which would break the ownership held in view.
        QCOMPARE(FiltView::instance(), view.get());
        QCOMPARE(FiltView::open(*set), view.get());
        QVERIFY(view->isVisible());
    }

    // An export must not turn the chosen file into the set's own path, so path() still has to give
    // the name that init() set.
    void exportWritesChosenFileAndKeepsPath() {
        addFilters(*set, {"Ping"});
        open();
        QTemporaryDir dir;
        const QString target = dir.filePath("out.flt");
        DialogScript script;
        script.then([&target](QDialog& d) {
            auto& files = static_cast<QFileDialog&>(d);
            // Returning 0, the rejected result, cancels the export, and the checks after the
            // command then fail.
            if (files.defaultSuffix() != "flt" || files.acceptMode() != QFileDialog::AcceptSave)
                return 0;
            // Typed into the name field, as a person does.
            auto* name = files.findChild<QLineEdit*>("fileNameEdit");
            if (!name)
                return 0;
            name->setText(target);
            QTest::keyClick(name, Qt::Key_Return);
            return files.result();
        });
        QVERIFY(list().command(FiltListView::kExport));
        QCOMPARE(set->path(), std::string("TL.flt"));
        std::ifstream in(target.toStdString(), std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        // rfind() with position 0 can match only at the very start, which makes this a prefix
        // test: the file must begin with the name and a tab.
        QVERIFY2(text.str().rfind("Ping\t", 0) == 0, text.str().c_str());
    }

    void importWithoutReceiverMergesAndReportsDuplicates() {
        addFilters(*set, {"Ping"});
        open();
        QTemporaryDir dir;
        const QString source = dir.filePath("in.flt");
        {
            // A separate set writes the file to import, so the set under test still holds only
            // Ping. The block ends its life before the import starts.
            FiltDoc other(false);
            // "ping" differs from the existing "Ping" only in case, and must still count as a
            // duplicate.
            addFilters(other, {"ping", "Web"});
            QVERIFY(exportFilters(other, source.toStdString()));
        }
        // Has to exist before the import runs, since it collects the message the command raises.
        RecordingNotifier messages;
        DialogScript script;
        script.then([&source](QDialog& d) {
            auto& files = static_cast<QFileDialog&>(d);
            auto* name = files.findChild<QLineEdit*>("fileNameEdit");
            if (!name || files.acceptMode() != QFileDialog::AcceptOpen)
                return 0;
            name->setText(source);
            QTest::keyClick(name, Qt::Key_Return);
            return files.result();
        });
        QVERIFY(list().command(FiltListView::kImport));
        // Only Web is added. The existing Ping keeps its spelling, and the duplicate is reported
        // in a single message.
        QCOMPARE(rowTexts(list()), QStringList({"Ping", "Web"}));
        QCOMPARE(messages.calls().size(), size_t(1));
        QVERIFY(
            QString::fromStdString(messages.calls()[0]).startsWith("message:Duplicate Filters"));
    }

    void tabReachesEveryControlInOrder() {
        // The walk below skips disabled widgets, so it needs a checked filter and a selected row
        // to have the buttons that act on a selection enabled.
        set->addFilter(errorFilter("Ping", *set, true));
        open();
        select({0});
        // Tab stops at the checked mode (arrows move between the modes), then the list and the
        // four buttons.
        QList<QWidget*> chain;
        QWidget* w = view->modeButton(0);
        for (int i = 0; i < 6; ++i, w = w->nextInFocusChain()) {
            // Moves on to the next widget that Tab would stop at. The other mode buttons must be
            // passed over here, or they would appear in the chain between the first mode and the
            // list.
            while (!(w->focusPolicy() & Qt::TabFocus) || !w->isEnabled() || !w->isVisible())
                w = w->nextInFocusChain();
            chain << w;
        }
        QCOMPARE(chain, QList<QWidget*>({view->modeButton(0), &list(), view->button(105),
                                         view->button(106), view->button(107), view->button(108)}));
        QCOMPARE(list().accessibleName(), QStringLiteral("Filters"));
        QCOMPARE(list().item(0)->data(Qt::AccessibleTextRole).toString(),
                 QStringLiteral("Ping, checked, Error"));
    }

    void filterChangeWithNoNamedIndexLeavesList() {
        addFilters(*set, {"Alpha", "Beta"});
        open();
        select({1});
        // Neither -1 nor 65535 is an index in a set of two filters. Such a notice must not disturb
        // the rows or lose the selection.
        set->filterChanged(-1);
        set->filterChanged(65535);
        QCOMPARE(rowTexts(list()), QStringList({"Alpha", "Beta"}));
        QCOMPARE(selectedTexts(list()), QStringList({"Beta"}));
    }
};

TRACELET_WINDOW_TEST_MAIN(FiltersWindowTest)
#include "tst_filters_window.moc"
