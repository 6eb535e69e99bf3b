// The offset filter dialog: showing rows, checking and storing them.

#include "filteredit/offset_edit.h"
#include "support/dialog_script.h"
#include "support/qt_test_main.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QTest>

namespace {

// Runs the offset filter dialog over a vector the test owns and checks what the fields show, which
// input is refused and what ends up in the vector. A test builds its rows, constructs OffsetEdit
// over them, edits fields by row index and finishes with accept() or reject(). The dialog stores
// through the vector it was given, so the vector is declared first and read again afterwards. The
// helper builds rows in their stored form, both as input and as the expected result.
OFilter row(const char* name, uint32_t offset, uint8_t value, uint8_t mask, bool active) {
    OFilter r;
    r.name = name;
    r.offset = offset;
    r.value = value;
    r.mask = mask;
    r.flags = active ? OFilter::kActive : 0;
    return r;
}

} // namespace

class OffsetEditTest : public QObject {
    Q_OBJECT

  private slots:
    void rowsShowInDecimalAndHex() {
        std::vector<OFilter> rows{row("TTL", 22, 8, 255, true)};
        OffsetEdit d(nullptr, rows);
        QVERIFY(d.activeBox(0)->isChecked());
        QCOMPARE(d.nameEdit(0)->text(), QStringLiteral("TTL"));
        QCOMPARE(d.offsetEdit(0)->text(), QStringLiteral("22"));
        QCOMPARE(d.valueEdit(0)->text(), QStringLiteral("0x8"));
        QCOMPARE(d.maskEdit(0)->text(), QStringLiteral("0xff"));
        // A row index past the end of the vector shows as blank and unticked, not as zeros.
        QVERIFY(d.nameEdit(1)->text().isEmpty() && !d.activeBox(1)->isChecked());
        // Rows are indexed from 0 but named from 1, so index 15 reads "Row 16".
        QCOMPARE(d.offsetEdit(15)->accessibleName(), QStringLiteral("Row 16 offset"));
    }

    // The longest value each number field holds shows whole: no part scrolled out of sight.
    void theNumberFieldsShowTheirLongestValues() {
        std::vector<OFilter> rows;
        OffsetEdit d(nullptr, rows);
        d.show();
        // Sizes and focus settle once the window is up; before that the pixel checks below would
        // measure an unfinished layout.
        QVERIFY(QTest::qWaitForWindowExposed(&d));
        const struct {
            QLineEdit* edit;
            const char* text;
        } fields[] = {{d.offsetEdit(0), "2048"},
                      {d.maskEdit(0), "0xFF"},
                      {d.valueEdit(0), "0xFF"},
                      {d.maskEdit(15), "0xff"}};
        for (const auto& field : fields) {
            const QString text = QString::fromLatin1(field.text);
            field.edit->setText(text);
            field.edit->setFocus();
            field.edit->end(false);
            // With the cursor after the last character, the first still lies inside the field.
            const int cursor =
                field.edit->inputMethodQuery(Qt::ImCursorRectangle).toRect().center().x();
            // Taking the text's width from the cursor position gives the place where the text
            // starts. With the cursor at 30, a text 26 pixels wide starts at 4 and passes; one 34
            // pixels wide starts at -4, scrolled out on the left, and fails.
            const int first = cursor - field.edit->fontMetrics().horizontalAdvance(text);
            QVERIFY2(first >= 2, qPrintable(QStringLiteral("%1: %2").arg(text).arg(first)));
            QVERIFY2(
                cursor < field.edit->width() - 2,
                qPrintable(
                    QStringLiteral("%1: %2 of %3").arg(text).arg(cursor).arg(field.edit->width())));
        }
        // The fields stay in one row, inside the dialog, in the order of their titles.
        QVERIFY(d.nameEdit(0)->geometry().right() < d.offsetEdit(0)->x());
        // The mask stands before the value on screen, the reverse of their order in row()'s
        // arguments.
        QVERIFY(d.offsetEdit(0)->geometry().right() < d.maskEdit(0)->x());
        QVERIFY(d.maskEdit(0)->geometry().right() < d.valueEdit(0)->x());
        QVERIFY(d.valueEdit(0)->geometry().right() < d.width());
    }

    void rowsAreCompactedReadAndCapped() {
        std::vector<OFilter> rows;
        OffsetEdit d(nullptr, rows);
        d.show();
        // Row 1: capped offset, a three-digit hex value; row 3: only the check box.
        d.nameEdit(0)->setText("First");
        // 2000 lies within the 0 to 2048 that the range message allows, yet it is stored as 1518
        // and the dialog still closes with kOk.
        QTest::keyClicks(d.offsetEdit(0), "2000");
        // This is stored as 0x1f: the first two digits count and the third is dropped. Keeping the
        // low byte instead would give 0xff.
        d.valueEdit(0)->setText("0x1ff");
        d.maskEdit(0)->setText("");
        d.activeBox(0)->setChecked(true);
        // Index 1 stays blank and is left out on storing, so this row moves up to rows[1]. Its
        // tick alone is enough to keep it.
        d.activeBox(2)->setChecked(true);
        d.accept();
        QCOMPARE(d.result(), int(OffsetEdit::kOk));
        QCOMPARE(rows.size(), size_t(2));
        QCOMPARE(rows[0], row("First", 1518, 0x1f, 0, true));
        QCOMPARE(rows[1], row("", 0, 0, 0, true));
    }

    void typingInAnOffsetTakesOnlyDigitsAndSigns() {
        std::vector<OFilter> rows;
        OffsetEdit d(nullptr, rows);
        // Key clicks reach the field one character at a time: "1" stays, "a" is dropped, "2" and
        // "-" stay. Since a minus can be typed, a negative offset has to be caught at accept().
        QTest::keyClicks(d.offsetEdit(0), "1a2-");
        QCOMPARE(d.offsetEdit(0)->text(), QStringLiteral("12-"));
    }

    void badNumbersKeepTheDialogOpen_data() {
        QTest::addColumn<int>("column"); // 0 offset, 1 value, 2 mask
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("message");
        QTest::newRow("offset above 2048") << 0 << "2049"
                                           << "Value is not in the range 0 to 2048.";
        QTest::newRow("negative offset") << 0 << "-1"
                                         << "Value is not in the range 0 to 2048.";
        QTest::newRow("value not hex") << 1 << "0xg1"
                                       << "Not a valid hex number";
        QTest::newRow("mask with blank") << 2 << "f f"
                                         << "Not a valid hex number";
    }
    void badNumbersKeepTheDialogOpen() {
        QFETCH(int, column);
        QFETCH(QString, text);
        QFETCH(QString, message);
        // The valid row at index 0 is there to show that one bad row elsewhere stops the whole
        // store.
        std::vector<OFilter> rows{row("Kept", 5, 1, 2, true)};
        OffsetEdit d(nullptr, rows);
        d.show();
        QLineEdit* edit = column == 0   ? d.offsetEdit(3)
                          : column == 1 ? d.valueEdit(3)
                                        : d.maskEdit(3);
        edit->setText(text);
        QString shown;
        DialogScript script;
        // The message comes up inside accept(), so its answer must be queued before that call.
        script.thenMessage(&shown);
        d.accept();
        QCOMPARE(shown, message);
        // The result is still the 0 a new dialog starts with, because accept() returned without
        // finishing it.
        QCOMPARE(d.result(), 0);
        QCOMPARE(d.focusWidget(), edit);
        QCOMPARE(rows.size(), size_t(1));
        QCOMPARE(rows[0].name, std::string("Kept"));
    }

    void moreThanSixteenRowsKeepsTheFirstSixteen() {
        std::vector<OFilter> rows;
        for (int i = 0; i < 20; ++i)
            rows.push_back(row(("r" + std::to_string(i)).c_str(), uint32_t(i), 0, 0xff, false));
        // There are fields for sixteen rows only, so accepting even without an edit removes r16 to
        // r19 from the caller's vector.
        OffsetEdit d(nullptr, rows);
        QCOMPARE(d.nameEdit(15)->text(), QStringLiteral("r15"));
        d.accept();
        QCOMPARE(rows.size(), size_t(16));
        QCOMPARE(rows.back().name, std::string("r15"));
    }

    void cancelChangesNothing() {
        std::vector<OFilter> rows{row("TTL", 22, 8, 255, true)};
        OffsetEdit d(nullptr, rows);
        // The edit lives in the field alone until accept(), so reject() has nothing to undo.
        d.nameEdit(0)->setText("Other");
        d.reject();
        QCOMPARE(d.result(), int(OffsetEdit::kCancel));
        QCOMPARE(rows[0].name, std::string("TTL"));
    }

    void hexValidatorRule_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("valid");
        QTest::newRow("empty") << "" << true;
        QTest::newRow("prefixed") << "0x1F" << true;
        QTest::newRow("upper X") << "0Xff" << true;
        QTest::newRow("bare") << "ff" << true;
        // Both the zero before the x and the digits after it may be missing.
        QTest::newRow("x only") << "x" << true;
        QTest::newRow("two zeros") << "00x1" << false;
        QTest::newRow("dollar") << "$ff" << false;
        QTest::newRow("letter") << "0xfg" << false;
    }
    void hexValidatorRule() {
        QFETCH(QString, text);
        QFETCH(bool, valid);
        QCOMPARE(HexValidator::isValidText(text), valid);
    }
};

TRACELET_WINDOW_TEST_MAIN(OffsetEditTest)
#include "tst_offset_edit.moc"
