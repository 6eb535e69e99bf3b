// The reusable controls: number fields, the gauge, layout dialogs, the bitmap control, the file
// name splitter and the file dialogs' filter texts.

#include "controls/bitmap_control.h"
#include "controls/control_id.h"
#include "controls/dialog_view.h"
#include "controls/dos_fname.h"
#include "controls/file_dialogs.h"
#include "controls/gauge.h"
#include "controls/layout_dialog.h"
#include "controls/static_num.h"
#include "views/window_test.h"

#include <QDateTime>
#include <QHeaderView>
#include <QLocale>
#include <QPushButton>
#include <QSignalSpy>
#include <QTimer>
#include <QTreeView>

// Drives each reusable control directly and compares what it shows or answers with fixed expected
// values. Tests with several inputs take their rows from the _data slot of the same name, which Qt
// Test runs first, so the column names there must match the QFETCH names. The tests share no
// members: each builds its own widgets and none relies on the order of the slots. Parents are
// declared before their children, so that the children are destroyed first. The file dialog test
// differs in that its checks run from a timer while the dialog is executing.
class ControlsTest : public QObject {
    Q_OBJECT
  private slots:
    // The rows stand on both sides of the first separator, 999 and 1,000, and end at the largest
    // 32-bit int. The expected texts are written with commas, so the run needs a locale that
    // groups this way.
    void staticNumGroupsIntegersWithTheLocaleSeparator_data() {
        QTest::addColumn<int>("value");
        QTest::addColumn<QString>("text");
        QTest::newRow("zero") << 0 << "0";
        QTest::newRow("three digits") << 999 << "999";
        QTest::newRow("four digits") << 1000 << "1,000";
        QTest::newRow("2 MB buffer") << 2097152 << "2,097,152";
        QTest::newRow("1234567") << 1234567 << "1,234,567";
        QTest::newRow("negative") << -1234567 << "-1,234,567";
        QTest::newRow("largest") << 2147483647 << "2,147,483,647";
    }
    void staticNumGroupsIntegersWithTheLocaleSeparator() {
        QFETCH(int, value);
        QFETCH(QString, text);
        QWidget parent;
        CStaticNum number(&parent, 501);
        number.showInt(value);
        QCOMPARE(number.text(), text);
        QCOMPARE(controlId(&number), 501);
    }

    void staticNumFormatsDoublesAndSkipsUnchangedTexts() {
        QWidget parent;
        CStaticNum plain(&parent, 1);
        plain.showDouble(3.14159);
        // "3.14" has four characters, and the field width of five pads it with one blank on the
        // left.
        QCOMPARE(plain.text(), QStringLiteral(" 3.14")); // "%5.2f"
        CStaticNum rate(&parent, 505, "%0.3f");
        rate.showDouble(5.76);
        QCOMPARE(rate.text(), QStringLiteral("5.760"));
        // The count is read after the first showDouble, so the checks rest on the difference and
        // not on how often the text was set before.
        const int sets = rate.textSets();
        rate.showDouble(5.76);
        QCOMPARE(rate.textSets(), sets); // the same number is not set again
        // 5.761 differs from 5.760 in the third decimal, the last one this format keeps, so the
        // text changes and is set once more.
        rate.showDouble(5.761);
        QCOMPARE(rate.textSets(), sets + 1);
        // A result longer than 32 characters is cut (after a beep).
        rate.showDouble(1e40);
        // 1e40 has 41 digits before the point; with the point and three decimals that makes 45
        // characters, of which 32 stay.
        QCOMPARE(rate.text().size(), 32);
    }

    // The bar gets the value's share of the range: 500 of 1000 fills 100 of 200 pixels. A value
    // above the range is stored as the maximum, and one below it fills nothing.
    void gaugeClampsAndFillsInProportion() {
        TGauge gauge(nullptr, 0, 1000);
        gauge.resize(204, 16); // 200 pixels inside its frame
        gauge.setValue(500);
        QCOMPARE(gauge.filledWidth(), 100);
        gauge.setValue(5000);
        QCOMPARE(gauge.value(), 1000);
        QCOMPARE(gauge.filledWidth(), 200);
        gauge.setValue(-3);
        QCOMPARE(gauge.filledWidth(), 0);
        gauge.setValue(1000);
        gauge.setBarColor(QColor(255, 0, 0));
        const QImage picture = gauge.grab().toImage();
        // With the gauge full, a pixel in the middle belongs to the bar, so its colour shows that
        // setBarColor reaches the painting.
        QCOMPARE(picture.pixelColor(100, 8), QColor(255, 0, 0));
    }

    void escapeClosesALayoutDialogOnlyWithACancelControl() {
        LayoutDialog panel;
        panel.show();
        // A spy records only what is emitted after it was made, so it has to stand before the key
        // press.
        QSignalSpy rejected(&panel, &QDialog::rejected);
        QTest::keyClick(&panel, Qt::Key_Escape);
        QCOMPARE(rejected.count(), 0);
        QVERIFY(panel.isVisible());

        LayoutDialog question;
        auto* cancel = new QPushButton(QStringLiteral("Cancel"), &question);
        // The control id is what the dialog has to go by: the test connects nothing to the button
        // itself.
        setControlId(cancel, 2);
        question.show();
        QSignalSpy asked(&question, &QDialog::rejected);
        QTest::keyClick(&question, Qt::Key_Escape);
        QCOMPARE(asked.count(), 1);
    }

    void layoutDialogPlacesProportionallyAndAnchors() {
        LayoutDialog dialog;
        dialog.resize(208, 208); // a 200 x 200 layout area inside 4 pixels a side
        auto* list = new QWidget(&dialog);
        list->setGeometry(14, 14, 180, 100);
        auto* button = new QPushButton(&dialog);
        button->setGeometry(54, 164, 50, 20); // left 25 %, right 50 %, lower half
        auto* top = new QPushButton(&dialog);
        top->setGeometry(104, 10, 50, 20); // upper half: the bottom is not tied
        // The first dialog size and the geometries are set before these calls, because the
        // expected movement is measured from them.
        dialog.anchorRightBottom(list);
        dialog.placeProportional(button);
        dialog.placeProportional(top);
        dialog.resize(408, 308);
        // Qt holds back the resize event of a widget that was never shown, so the new layout has
        // to be asked for by hand.
        dialog.relayout();
        // The dialog grew by 200 x 100, so 180 x 100 becomes 380 x 200 while the top left corner
        // stays.
        QCOMPARE(list->geometry(), QRect(14, 14, 380, 200)); // stretched with the dialog
        QCOMPARE(button->geometry().left(), 4 + 400 * 25 / 100);
        // QRect::right() is left + width - 1, so 1 is added to get the edge itself: 4 + 200 = 204.
        QCOMPARE(button->geometry().right() + 1, 4 + 400 * 50 / 100);
        // The old bottom was 164 + 20 - 1 = 183, and the dialog is 100 pixels taller.
        QCOMPARE(button->geometry().bottom(), 183 + 100); // kept its distance to the bottom
        QCOMPARE(top->geometry().top(), 10);
    }

    void dialogViewClosesOnlyWhenItsDocumentMay() {
        bool documentMay = false;
        // The view asks the callback again on the second canClose, so changing the variable is
        // enough to turn the answer. The lambda holds a reference, so documentMay has to outlive
        // the view.
        TDialogView view(nullptr, [&] { return documentMay; });
        QCOMPARE(QString::fromLatin1(view.viewName()), QStringLiteral("DialogView"));
        QVERIFY(!view.canClose());
        documentMay = true;
        QVERIFY(view.canClose());
        QWidget child(&view);
        QWidget stranger;
        QVERIFY(view.ownsWindow(&view));
        QVERIFY(view.ownsWindow(&child));
        QVERIFY(!view.ownsWindow(&stranger));
    }

    void bitmapControlCentresItsBitmap() {
        QWidget parent;
        TBitmapControl picture(&parent, 101);
        // Bitmap 101 has to be found first, since the sizes below are derived from its own size.
        QVERIFY(!picture.bitmap().isNull());
        const QSize size = picture.bitmap().size();
        picture.resize(size.width() + 40, size.height() + 21);
        // The spare room is halved in whole pixels: 40 / 2 = 20 and 21 / 2 = 10, which leaves the
        // odd pixel below the bitmap.
        QCOMPARE(picture.bitmapOrigin(), QPoint(20, 10));
        picture.resize(size.width() - 10, size.height());
        // Ten pixels too few give -10 / 2 = -5, so five are cut off on each side.
        QCOMPARE(picture.bitmapOrigin(), QPoint(-5, 0)); // clipped, never scaled
        // An id without a bitmap still gives a usable control, whose bitmap is null.
        TBitmapControl missing(&parent, 4242);
        QVERIFY(missing.bitmap().isNull());
    }

    // The directory keeps its closing slash and the extension its dot, so that joining the pieces
    // gives the path again.
    void dosFnameSplitsAndRebuilds_data() {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("dir");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("ext");
        QTest::addColumn<QString>("asPkt");
        QTest::newRow("other extension") << "/home/u/trace.cap"
                                         << "/home/u/"
                                         << "trace"
                                         << ".cap"
                                         << "/home/u/trace.PKT";
        QTest::newRow("no extension") << "/home/u/trace"
                                      << "/home/u/"
                                      << "trace"
                                      << ""
                                      << "/home/u/trace.PKT";
        // Only the last dot splits; the earlier one stays in the name.
        QTest::newRow("two dots") << "/tmp/a.b.pkt"
                                  << "/tmp/"
                                  << "a.b"
                                  << ".pkt"
                                  << "/tmp/a.b.PKT";
        // This dot stands before the last slash and belongs to the folder. Searching the whole
        // path for the last dot would give the extension ".d/trace".
        QTest::newRow("dot in the folder") << "/tmp/x.d/trace"
                                           << "/tmp/x.d/"
                                           << "trace"
                                           << ""
                                           << "/tmp/x.d/trace.PKT";
        QTest::newRow("bare name") << "trace"
                                   << ""
                                   << "trace"
                                   << ""
                                   << "trace.PKT";
        // A dot that opens the name starts no extension, so .PKT is added behind it and does not
        // replace ".trace".
        QTest::newRow("hidden file") << "/h/.trace"
                                     << "/h/"
                                     << ".trace"
                                     << ""
                                     << "/h/.trace.PKT";
    }
    void dosFnameSplitsAndRebuilds() {
        QFETCH(QString, path);
        QFETCH(QString, dir);
        QFETCH(QString, name);
        QFETCH(QString, ext);
        QFETCH(QString, asPkt);
        DOSFname file(path.toStdString());
        QCOMPARE(QString::fromStdString(file.directory()), dir);
        QCOMPARE(QString::fromStdString(file.name()), name);
        QCOMPARE(QString::fromStdString(file.extension()), ext);
        QCOMPARE(QString::fromStdString(file.drive()), QString());
        // This comes after the checks of the pieces because it changes the object. The new
        // extension brings its own dot, and its case is kept.
        file.setExtension(".PKT");
        QCOMPARE(QString::fromStdString(file.path()), asPkt);
    }

    void filterTextsBecomeNameFilters() {
        // The text is a list of description|pattern pairs. The bar at the end adds no empty
        // filter, and a pattern the description already names is not added twice.
        QCOMPARE(nameFiltersFrom(QStringLiteral("Pakscope Packet File (*.pkt)|*.pkt|")),
                 QStringList{QStringLiteral("Pakscope Packet File (*.pkt)")});
        // These descriptions name no pattern, so it is added in brackets, with the semicolons
        // turned into the blanks Qt expects.
        QCOMPARE(
            nameFiltersFrom(QStringLiteral("Settings|*.ini;*.txt|All|*|")),
            (QStringList{QStringLiteral("Settings (*.ini *.txt)"), QStringLiteral("All (*)")}));
        QVERIFY(nameFiltersFrom(QString()).isEmpty());
    }

    // Centred on the screen, wherever the window that opened it stands; its columns show a size
    // and a date whole.
    void fileDialogOpensCentredOnTheScreenWithWholeColumns_data() {
        QTest::addColumn<bool>("owned");
        QTest::newRow("owner off the screen's centre") << true;
        QTest::newRow("no owner") << false;
    }
    void fileDialogOpensCentredOnTheScreenWithWholeColumns() {
        QFETCH(bool, owned);
        QWidget owner;
        owner.setGeometry(30, 40, 700, 560);
        if (owned) {
            owner.show();
            QVERIFY(QTest::qWaitForWindowExposed(&owner));
        }
        TOpenSaveData data;
        data.filter = QStringLiteral("Pakscope Packet File (*.pkt)|*.pkt|");
        TMyFileSaveDialog dialog(owned ? &owner : nullptr, data, QStringLiteral("Save"));
        // Execute does not return until the dialog is closed, so the checks are queued beforehand
        // and run inside its event loop.
        QTimer::singleShot(0, &dialog, [&] {
            const QPoint centre = dialog.screen()->availableGeometry().center();
            const QRect frame = dialog.frameGeometry();
            QVERIFY(dialog.screen()->availableGeometry().contains(frame));
            // QRect::center() rounds to whole pixels, so the offsets in x and y may add up to 4.
            QVERIFY2((frame.center() - centre).manhattanLength() <= 4,
                     qPrintable(QStringLiteral("%1,%2 against %3,%4")
                                    .arg(frame.center().x())
                                    .arg(frame.center().y())
                                    .arg(centre.x())
                                    .arg(centre.y())));
            // "treeView" is the object name inside Qt's own file dialog; a native system dialog
            // would have no such child.
            auto* view = dialog.findChild<QTreeView*>(QStringLiteral("treeView"));
            QVERIFY(view);
            const QFontMetrics metrics(view->font());
            // Day, month, hour and minute all have two digits here, which makes the text a long
            // one for its format.
            const QString date = QLocale::system().toString(
                QDateTime(QDate(2026, 12, 28), QTime(23, 59, 59)), QLocale::ShortFormat);
            const QString size = QLocale::system().formattedDataSize(1023900);
            // In Qt's file system model, column 1 is the size and column 3 the date of the last
            // change.
            QVERIFY(view->header()->sectionSize(1) > metrics.horizontalAdvance(size));
            QVERIFY(view->header()->sectionSize(3) > metrics.horizontalAdvance(date));
            // The Name column takes what the window has beyond them.
            const int used = view->header()->length();
            QVERIFY(used <= view->viewport()->width());
            dialog.reject();
        });
        // The reject() in the timer ends the dialog, and Execute reports that as 2.
        QCOMPARE(dialog.Execute(), 2);
    }
};

TRACELET_WINDOW_TEST_MAIN(ControlsTest)
#include "tst_controls.moc"
