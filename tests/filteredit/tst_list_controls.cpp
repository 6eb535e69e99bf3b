// The reusable controls: the striped list, its layout window, the colour selector and the cel
// button.

#include "controls/cel_button.h"
#include "controls/color_selector.h"
#include "controls/list_layout_window.h"
#include "controls/my_list_box.h"
#include "platform/preferences.h"
#include "support/dialog_script.h"
#include "support/qt_test_main.h"

#include <QColorDialog>
#include <QHeaderView>
#include <QMenu>
#include <QPainter>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>

namespace {

/// The base list with a check box in state (row % 3) and nothing else drawn.
class PlainList : public TMyListBox {
  public:
    explicit PlainList(QWidget* parent) : TMyListBox(parent, 201) { setupHook(); }
    // Draws no row text, so pixel checks see only the background and the check box. The remainder
    // gives rows 0, 1, 2, 3 the states 0, 1, 2, 0.
    void drawItem(QPainter& painter, int index, const QRect& r, bool selected) override {
        drawItemBackground(painter, index, r, selected);
        drawCheckBox(painter, checkBoxRect(r).topLeft(), index % 3);
    }
};

// Inserts each row at its own index with that number as text, so row and text agree. The rows
// carry null data, so drawing must not rely on it.
void fillList(TMyListBox& list, int rows) {
    for (int i = 0; i < rows; ++i)
        list.insertWithData(i, QString::number(i), nullptr);
}

} // namespace

// Checks the shared controls on their own, without filters or a filters window, by sampling
// painted pixels, sending events and counting repaints. Preferences are global and outlast a test,
// so a test that turns on stripes or changes the grid colour sets it back at its end.
class ListControlsTest : public QObject {
    Q_OBJECT

  private slots:
    void stripesFollowTheirWidth_data() {
        QTest::addColumn<int>("width");
        QTest::addColumn<QString>("pattern"); // s striped, u unstriped, rows 0..5
        // Rows alternate in blocks of the given width, starting unstriped. With width 2, row 3
        // lies in block 3 / 2 = 1, which is odd and striped, and row 4 in block 2, which is plain.
        // Width 0 means no stripes at all, so it must not be used as a divisor.
        QTest::newRow("width 2") << 2 << "uussuu";
        QTest::newRow("width 1") << 1 << "ususus";
        QTest::newRow("width 0") << 0 << "uuuuuu";
    }
    void stripesFollowTheirWidth() {
        QFETCH(int, width);
        QFETCH(QString, pattern);
        // Written before the list is created, so this test covers the values read at the start;
        // live changes are tested separately.
        SetPrefInt("Display", "ShowStripes", 1);
        SetPrefInt("Display", "StripeWidth", width);
        QWidget host;
        PlainList list(&host);
        list.setGeometry(0, 0, 200, 200);
        list.setHorizontalExtent(200);
        fillList(list, 6);
        host.show();
        const QImage picture = list.viewport()->grab().toImage();
        QString seen;
        for (int row = 0; row < 6; ++row) {
            const QRect r = list.visualItemRect(list.item(row));
            // Samples near the right edge, because the check box covers part of the left.
            const QColor c = picture.pixelColor(r.right() - 3, r.center().y());
            // Any other colour becomes '?', so a wrong shade shows up in the compared text instead
            // of passing as a plain row.
            seen += c == QColor(0xC0, 0xC0, 0xC0) ? 's' : c == Qt::white ? 'u' : '?';
        }
        QCOMPARE(seen, pattern);
        // Stripes would otherwise stay on for the tests that follow.
        SetPrefInt("Display", "ShowStripes", 0);
    }

    void displayPreferencesApplyLive() {
        QWidget host;
        PlainList list(&host);
        QCOMPARE(list.gridColor(), QColor(0x80, 0x80, 0x80));
        const int before = list.preferenceRepaints();
        SetPrefInt("Display", "GridColor", 0x0000FF); // red, as 0x00BBGGRR
        QCOMPARE(list.gridColor(), QColor(Qt::red));
        // One changed display value costs exactly one repaint, while the Capture value written
        // next must cost none.
        QCOMPARE(list.preferenceRepaints(), before + 1);
        SetPrefInt("Capture", "FilterMode", 0);
        QCOMPARE(list.preferenceRepaints(), before + 1);
        SetPrefInt("Display", "GridColor", 0x808080);
    }

    void checkBoxGeometryAndStates() {
        QWidget host;
        PlainList list(&host);
        // The box sits 2 pixels in from the row's top left corner, (10 + 2, 20 + 2), and is 11
        // pixels square whatever the row's width.
        QCOMPARE(list.checkBoxRect(QRect(10, 20, 100, 16)), QRect(12, 22, 11, 11));
        QImage image(20, 20, QImage::Format_RGB32);
        for (int state = 0; state < 3; ++state) {
            // Blue is used by no part of the box, so a pixel that is still blue was not painted.
            image.fill(Qt::blue);
            QPainter p(&image);
            list.drawCheckBox(p, QPoint(2, 2), state);
            // The painter has to let go of the image before its pixels are read and before the
            // next round fills it again.
            p.end();
            const QColor inside = state == 2 ? QColor(0xC0, 0xC0, 0xC0) : QColor(Qt::white);
            // Drawn at (2, 2) with 11 pixels a side, the frame runs from 2 to 2 + 10 = 12
            // inclusive, so 13 is the first pixel outside.
            QCOMPARE(image.pixelColor(2, 2), QColor(0x80, 0x80, 0x80)); // frame
            QCOMPARE(image.pixelColor(12, 12), QColor(0x80, 0x80, 0x80));
            QCOMPARE(image.pixelColor(13, 13), QColor(Qt::blue)); // outside the square
            QCOMPARE(image.pixelColor(9, 3), inside);
            // The mark: (x+4, y+6) is drawn, the strokes' end (x+9, y+1) is not.
            QCOMPARE(image.pixelColor(6, 8), state ? QColor(Qt::black) : inside);
            QCOMPARE(image.pixelColor(11, 3), inside);
        }
    }

    void selectionCommandsAndTheirRules() {
        QWidget host;
        PlainList list(&host);
        fillList(list, 4);
        QVERIFY(!list.commandEnabled(TMyListBox::kCmdDeselectAll));
        // command() returns false when its rule disables it: there is no selection to invert yet.
        QVERIFY(!list.command(TMyListBox::kCmdInvertSelection));
        list.item(1)->setSelected(true);
        QVERIFY(list.command(TMyListBox::kCmdInvertSelection));
        // Inverting one selected row out of four leaves the other three selected.
        QCOMPARE(list.selectedItems().size(), 3);
        QVERIFY(!list.item(1)->isSelected());
        QVERIFY(list.command(TMyListBox::kCmdSelectAll));
        QVERIFY(!list.commandEnabled(TMyListBox::kCmdSelectAll));
        QVERIFY(list.command(TMyListBox::kCmdDeselectAll));
        QVERIFY(list.selectedItems().isEmpty());
    }

    void keyboardMenuScrollsCaretIntoView() {
        QWidget host;
        host.resize(200, 100);
        PlainList list(&host);
        list.setGeometry(0, 0, 200, 100);
        fillList(list, 40);
        QMenu menu;
        menu.addAction("Edit");
        list.setContextMenu(&menu);
        host.show();
        QVERIFY(QTest::qWaitForWindowExposed(&host));
        // Makes row 35 current without selecting it. The scroll to the top comes afterwards, since
        // changing the current item can itself scroll the list.
        list.setCurrentItem(list.item(35), QItemSelectionModel::NoUpdate);
        list.scrollToTop();
        // Confirms the starting point: if row 35 were already visible, the test would prove
        // nothing about scrolling.
        QVERIFY(!list.viewport()->rect().intersects(list.visualItemRect(list.item(35))));
        list.setFocus();
        QTest::keyClick(&list, Qt::Key_F10, Qt::ShiftModifier);
        // Read only after the key press, because visualItemRect() depends on the scroll position
        // that the menu request has changed.
        const QRect caret = list.visualItemRect(list.item(35));
        QVERIFY(list.viewport()->rect().contains(caret.center()));
        QTRY_VERIFY(menu.isVisible());
        QCOMPARE(menu.pos(), list.viewport()->mapToGlobal(caret.center()));
        menu.hide();
        // A mouse request outside the list shows nothing.
        QPoint outside = list.mapToGlobal(QPoint(-20, -20));
        QVERIFY(!list.contextMenuRule(outside, false));
    }

    void headerFollowsSidewaysScrollAndDragStopsAtLeftEdge() {
        QWidget host;
        host.resize(240, 160);
        TListLayoutWindow layout(&host);
        layout.setGeometry(0, 0, 240, 160);
        layout.createHeader();
        // Owned by its parent layout, which deletes it, so the raw pointer needs no delete.
        PlainList* list = new PlainList(&layout);
        layout.attachList(list);
        layout.addColumn("Filter", 400, 0);
        layout.addColumn("Attributes", 80, 1);
        fillList(*list, 5);
        host.show();
        QVERIFY(QTest::qWaitForWindowExposed(&host));
        // The sum of the column widths, 400 + 80. It is wider than the 240 pixel window, which is
        // what gives the list a horizontal scroll bar.
        QCOMPARE(list->horizontalExtent(), 480);
        QTRY_VERIFY(list->horizontalScrollBar()->maximum() > 0);
        list->horizontalScrollBar()->setValue(50);
        // The header is moved left by the scroll value, so that its columns stay above the list's.
        QCOMPARE(layout.header()->x(), layout.contentsRect().left() - 50);
        QCOMPARE(list->y(), layout.header()->height() + layout.contentsRect().top());
        // Brings the header back to its unscrolled place before the drag.
        list->horizontalScrollBar()->setValue(0);

        // Drag the divider of column 1 far left: the line stops at the column's left edge.
        QWidget* headerView = layout.header()->viewport();
        // The last pixel of column 1: 400 + 80 - 1 = 479.
        const int divider = layout.header()->sectionPosition(1) + layout.columnWidth(1) - 1;
        const int y = layout.header()->height() / 2;
        QTest::mousePress(headerView, Qt::LeftButton, {}, QPoint(divider, y));
        // A move has no button of its own, so the held left button must be given in the buttons
        // argument for this to count as a drag. The target, 479 - 300 = 179, lies well left of the
        // column's start at 400.
        QMouseEvent move(QEvent::MouseMove, QPointF(divider - 300, y),
                         headerView->mapToGlobal(QPointF(divider - 300, y)), Qt::NoButton,
                         Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(headerView, &move);
        // The width stops at 0 instead of going negative, and already changes during the drag,
        // before the button is released.
        QCOMPARE(layout.columnWidth(1), 0);
        QCOMPARE(layout.trackingLine(), 400);
        QTest::mouseRelease(headerView, Qt::LeftButton, {}, QPoint(divider - 300, y));
        // -1 stands for no line, as position 0 would be a valid one.
        QCOMPARE(layout.trackingLine(), -1);
        QCOMPARE(list->horizontalExtent(), 400);
    }

    void colourSelectorHitRule_data() {
        QTest::addColumn<int>("x");
        QTest::addColumn<int>("index");
        QTest::newRow("left margin") << 0 << 0;
        QTest::newRow("rightmost column") << 99 << 15;
        // (50 - 2) / 6 = 8. The other rows fall in a margin or beyond the strip and take the
        // nearest end: 99 gives (99 - 2) / 6 = 16, which is limited to 15.
        QTest::newRow("middle") << 50 << 8;
        QTest::newRow("past the right edge") << 150 << 15;
    }
    void colourSelectorHitRule() {
        QFETCH(int, x);
        QFETCH(int, index);
        uint32_t table[16] = {}, custom[16] = {};
        TColorSelector selector(nullptr, table, 16, custom, 3);
        selector.resize(100, 12);
        // 100 / 16 = 6 pixels a cell, centred by a margin of 2: the strip runs from 2 to 98.
        QCOMPARE(selector.cellRect(0).left(), 2);
        // The last cell ends at 2 + 16 * 6 - 1 = 97, since right() of a QRect is the last pixel
        // inside it.
        QCOMPARE(selector.cellRect(15).right(), 97);
        QTest::mouseClick(&selector, Qt::LeftButton, {}, QPoint(x, 5));
        QCOMPARE(selector.selection(), index);
    }

    void colourSelectorDoubleClickEditsTable() {
        uint32_t table[16] = {}, custom[16] = {};
        TColorSelector selector(nullptr, table, 16, custom, 0);
        // 160 / 16 = 10 pixels a cell with no margin left over, so the double click at x = 25 hits
        // cell 2.
        selector.resize(160, 12);
        QSignalSpy changed(&selector, &TColorSelector::colorChanged);
        DialogScript script;
        script.then([](QDialog& d) {
            d.reject();
            return d.result();
        });
        QTest::mouseDClick(&selector, Qt::LeftButton, {}, QPoint(25, 5));
        // The click part of the gesture selects the cell even though the colour dialog is then
        // rejected. Only the table and the signal depend on accepting it.
        QCOMPARE(selector.selection(), 2);
        QCOMPARE(table[2], 0u);
        QCOMPARE(changed.size(), 0);
        script.then([](QDialog& d) {
            static_cast<QColorDialog&>(d).setCurrentColor(QColor(0x11, 0x22, 0x33));
            d.accept();
            return d.result();
        });
        QTest::mouseDClick(&selector, Qt::LeftButton, {}, QPoint(25, 5));
        // Red is stored in the lowest byte, so the colour 0x11, 0x22, 0x33 becomes 0x00332211.
        QCOMPARE(table[2], 0x332211u);
        QCOMPARE(changed.size(), 1);
        // The signal carries the index of the changed cell, not its colour.
        QCOMPARE(changed.at(0).at(0).toInt(), 2);
    }

    // What a screen reader says of a filter colour: a plain name for the colours of the table.
    void colourSelectorNamesItsColours_data() {
        QTest::addColumn<QColor>("color");
        QTest::addColumn<QString>("name");
        // The names combine a hue with a shade: full blue is plain "blue", a weak one such as 64
        // is "dark blue", and (160, 160, 255), with its raised red and green, is "light blue".
        QTest::newRow("pure blue") << QColor(0, 0, 255) << "blue";
        QTest::newRow("navy") << QColor(0, 0, 64) << "dark blue";
        QTest::newRow("red") << QColor(255, 0, 0) << "red";
        QTest::newRow("maroon") << QColor(128, 0, 0) << "dark red";
        QTest::newRow("olive") << QColor(128, 128, 0) << "dark yellow";
        QTest::newRow("teal") << QColor(0, 128, 128) << "dark cyan";
        QTest::newRow("purple") << QColor(128, 0, 128) << "dark magenta";
        QTest::newRow("green") << QColor(0, 255, 0) << "green";
        QTest::newRow("orange") << QColor(255, 128, 0) << "orange";
        QTest::newRow("pale blue") << QColor(160, 160, 255) << "light blue";
        // With equal channels there is no hue to name. Grey at 128 gets no "dark", though olive
        // with the same 128 does.
        QTest::newRow("grey") << QColor(128, 128, 128) << "grey";
        QTest::newRow("white") << QColor(255, 255, 255) << "white";
        QTest::newRow("black") << QColor(0, 0, 0) << "black";
    }
    void colourSelectorNamesItsColours() {
        QFETCH(QColor, color);
        QFETCH(QString, name);
        QCOMPARE(TColorSelector::colorName(color), name);
    }

    void celButtonRepaintsOnlyOnChange() {
        QPixmap strip(256, 32);
        strip.fill(Qt::gray);
        CelButton button(nullptr, 109, strip, 4);
        button.resize(80, 40);
        button.show();
        QVERIFY(QTest::qWaitForWindowExposed(&button));
        // Counted only after the window is exposed, because showing it paints the button too.
        const int painted = button.paints();
        // Cel 0 is already the current one, so setting it again must not paint.
        button.setCel(0);
        QCOMPARE(button.paints(), painted);
        button.setCel(2);
        // Compared without running the event loop, so setCel() has to paint before it returns. A
        // merely scheduled repaint would not be counted yet.
        QCOMPARE(button.paints(), painted + 1);
        QCOMPARE(button.cel(), 2);
    }
};

TRACELET_WINDOW_TEST_MAIN(ListControlsTest)
#include "tst_list_controls.moc"
