// The protocol sheet's two pages and the protocol description dialog.

#include "filteredit/addr_err_dlg.h"
#include "filteredit/protocol_info_dialog.h"
#include "filteredit/protocol_sheet.h"
#include "filters/filter.h"
#include "protocols/protocol_spec.h"
#include "support/dialog_script.h"
#include "support/qt_test_main.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTest>
#include <QTreeWidget>

#include <sstream>

namespace {

// The first node at the greatest depth of the protocol tree, and that depth.
void deepest(const TaxodeNode* node, int depth, const TaxodeNode*& best, int& bestDepth) {
    // Siblings are walked by the loop and children by recursion, so a null firstChild simply ends
    // that branch.
    for (; node; node = node->nextSibling) {
        // The strict comparison keeps the first node found at a given depth. Callers start
        // bestDepth at -1 so that the root, at depth 0, already counts as better and best is set
        // for a tree of one level.
        if (depth > bestDepth) {
            best = node;
            bestDepth = depth;
        }
        deepest(node->firstChild, depth + 1, best, bestDepth);
    }
}

// Goes through the text reader, so tests can give a protocol in the notation a filter uses, with a
// prefix ("0x0800") or without ("809b").
std::unique_ptr<ProtocolSpec> etherProto(const char* text) {
    auto spec = std::make_unique<EtherProto>(nullptr, 0x03);
    std::istringstream in(text);
    spec->read(in);
    return spec;
}

} // namespace

// Each sheet test hands the sheet a Filter by reference, works the pages as a user would and then
// looks at filter.protocol, which changes only when the sheet is accepted. The description tests
// need no filter and work from nodes of the taxode tree.
class ProtocolSheetTest : public QObject {
    Q_OBJECT

  private slots:
    void protocolPageTextIsCheckedAtOk_data() {
        // The number serves both as the index in the kind list and as the expected protocol
        // kind(), so the list's order must match the kind values: 0 Ethernet, 1 LSAP, 2 SNAP.
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("accepted");
        QTest::newRow("Ethernet word") << 0 << "hello" << false;
        // Read as hex even without a prefix: 10000 is 0x10000, one more than two bytes hold.
        QTest::newRow("Ethernet above 0xffff") << 0 << "10000" << false;
        QTest::newRow("LSAP letters") << 1 << "zz" << false;
        // A SNAP protocol takes five parts, as in the accepted row below.
        QTest::newRow("SNAP four parts") << 2 << "08-00-07-80" << false;
        QTest::newRow("Ethernet") << 0 << "0x80-9b" << true;
        QTest::newRow("LSAP") << 1 << "$e0" << true;
        QTest::newRow("SNAP") << 2 << "08:00:07:*:9b" << true;
    }
    void protocolPageTextIsCheckedAtOk() {
        QFETCH(int, kind);
        QFETCH(QString, text);
        QFETCH(bool, accepted);
        Filter filter("Typed");
        filter.setProtocol(etherProto("0x0800"));
        // The text is saved before the sheet opens, to show later that a refused OK left the
        // protocol alone.
        const std::string before = filter.protocol->text();
        TProtocolEditPropertySheet sheet(nullptr, filter, false);
        sheet.show();
        ProtocolEditProtocolPage* page = sheet.protocolPage();
        page->kindList()->setCurrentIndex(kind);
        page->valueEdit()->setText(text);
        DialogScript script;
        QString said;
        if (!accepted)
            script.then([&](QDialog& box) {
                // Read while the box is open, since its text is compared only after the click has
                // returned.
                said = static_cast<AddrErrDlg&>(box).messageText();
                return 1;
            });
        // Clicking the real button also checks that OK is wired to the page's check, which calling
        // accept() would skip.
        QPushButton* ok = sheet.findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok);
        QTest::mouseClick(ok, Qt::LeftButton);
        QCOMPARE(sheet.result(), accepted ? int(TProtocolEditPropertySheet::kOk) : 0);
        QCOMPARE(sheet.isVisible(), !accepted);
        // An accepted text queues no answer, so a box that opens in that case is reported here.
        QVERIFY(script.unexpected.isEmpty());
        if (accepted) {
            QCOMPARE(filter.protocol->kind(), kind);
        } else {
            QCOMPARE(script.seen, QStringList({"Error"}));
            QVERIFY2(said.startsWith(QLatin1Char('"') + text + QStringLiteral("\" must be")),
                     qPrintable(said));
            // Nothing was taken: the filter keeps its protocol, the edit its text.
            QCOMPARE(filter.protocol->text(), before);
            QCOMPARE(page->valueEdit()->text(), text);
        }
    }

    void deepTaxodeOpensWithAncestorsExpanded() {
        const TaxodeNode* node = nullptr;
        int depth = -1;
        deepest(taxodeRoot(), 0, node, depth);
        // At least two levels are needed, or the ancestor loop below would prove little about
        // expanding a whole path.
        QVERIFY(node && depth >= 2);
        Filter filter("Deep");
        filter.setProtocol(std::make_unique<TaxodeProto>(TaxodeProto::fromId(node->id)));
        TProtocolEditPropertySheet sheet(nullptr, filter, true);
        QCOMPARE(sheet.windowTitle(), QStringLiteral("Edit Protocol"));
        QCOMPARE(sheet.tabs()->tabText(0), QStringLiteral("Taxode"));
        QCOMPARE(sheet.tabs()->currentWidget(), sheet.taxodePage());
        QTreeWidgetItem* item = sheet.taxodePage()->tree()->currentItem();
        QVERIFY(item && item->isSelected());
        QCOMPARE(item->data(0, Qt::UserRole).toInt(), int(node->id));
        int ancestors = 0;
        // The root level has depth 0, so a node's depth equals its number of parents: a node at
        // depth 3 must count three expanded items. A different count would mean the widget's
        // levels do not mirror the tree's.
        for (QTreeWidgetItem* up = item->parent(); up; up = up->parent(), ++ancestors)
            QVERIFY(up->isExpanded());
        QCOMPARE(ancestors, depth);
        std::string full;
        QVERIFY(taxodeFullName(node->id, full));
        QCOMPARE(sheet.taxodePage()->fullNameText(), QString::fromStdString(full));
    }

    void noProtocolShowsNoSelectionAndOkKeepsNone() {
        Filter filter("None");
        TProtocolEditPropertySheet sheet(nullptr, filter, true);
        QTreeWidget* tree = sheet.taxodePage()->tree();
        QVERIFY(tree->selectedItems().isEmpty());
        QVERIFY(tree->topLevelItemCount() >= 2); // 802.3 and Ethernet Type 2
        // Having no protocol is a valid state: OK without a selection closes the sheet and leaves
        // the pointer null.
        sheet.accept();
        QCOMPARE(sheet.result(), int(TProtocolEditPropertySheet::kOk));
        QVERIFY(!filter.protocol);
    }

    void etherTypeOpensProtocolPageAndTaxodePageDecides() {
        Filter filter("Ether");
        filter.setProtocol(etherProto("809b"));
        TProtocolEditPropertySheet sheet(nullptr, filter, false);
        ProtocolEditProtocolPage* page = sheet.protocolPage();
        QCOMPARE(sheet.tabs()->currentWidget(), page);
        QCOMPARE(page->kindList()->currentIndex(), 0);
        // The field shows the protocol's own spelling, not the input: "809b" comes back as
        // "80-9b".
        QCOMPARE(page->valueEdit()->text(), QStringLiteral("80-9b"));
        QCOMPARE(page->examplesText(), QStringLiteral("$809b\n809b\n0x80-9b\n0x80-*\n*-9b"));

        sheet.tabs()->setCurrentWidget(sheet.taxodePage());
        QTreeWidget* tree = sheet.taxodePage()->tree();
        tree->setCurrentItem(tree->topLevelItem(1));
        sheet.accept();
        // The page in front at accept() decides. The protocol page still holds 80-9b, but the
        // chosen tree item replaces it.
        QCOMPARE(filter.protocol->kind(), int(MediaSpec::kTaxode));
        // The cast relies on the kind check just above, which leaves the test when it fails.
        QCOMPARE(int(static_cast<TaxodeProto&>(*filter.protocol).id()),
                 tree->topLevelItem(1)->data(0, Qt::UserRole).toInt());
        QCOMPARE(int(filter.protocol->mask()), 3);
    }

    void theSheetOpensCentredOnTheScreenNotOverItsOwner() {
        QWidget owner;
        owner.setGeometry(20, 20, 600, 500); // off the screen's centre
        owner.show();
        QVERIFY(QTest::qWaitForWindowExposed(&owner));
        Filter filter("Placed");
        TProtocolEditPropertySheet sheet(&owner, filter, true);
        sheet.show();
        QVERIFY(QTest::qWaitForWindowExposed(&sheet));
        // On a 1920 by 1080 screen the centre is (959, 539) and the owner's is (319, 269). A sheet
        // centred on its owner would be off by 640 + 270 = 910, far over the limit of 4.
        const QPoint offset =
            sheet.frameGeometry().center() - owner.screen()->availableGeometry().center();
        QVERIFY2(offset.manhattanLength() <= 4,
                 qPrintable(QStringLiteral("%1,%2").arg(offset.x()).arg(offset.y())));
    }

    // Every example of every kind shows whole, inside its box.
    void theExamplesBoxShowsEveryExample() {
        Filter filter("Examples");
        TProtocolEditPropertySheet sheet(nullptr, filter, false);
        sheet.show();
        ProtocolEditProtocolPage* page = sheet.protocolPage();
        QLabel* label = page->examplesLabel();
        // The box is looked up from the label's parent because the label is not inside the box as
        // a child. The two geometries compared below must therefore be in the same parent's
        // coordinates.
        auto* box = label->parentWidget()->findChild<QGroupBox*>();
        QVERIFY(box);
        for (int kind = 0; kind < page->kindList()->count(); ++kind) {
            page->kindList()->setCurrentIndex(kind);
            const QStringList lines = page->examplesText().split(QLatin1Char('\n'));
            const QFontMetrics metrics = label->fontMetrics();
            int widest = 0;
            for (const QString& line : lines)
                widest = std::max(widest, metrics.horizontalAdvance(line));
            const QRect text = label->contentsRect();
            // Ethernet's five examples at a line spacing of 15 pixels, for instance, need a height
            // of 75.
            QVERIFY2(text.height() >= lines.size() * metrics.lineSpacing(),
                     qPrintable(page->kindList()->currentText()));
            QVERIFY(text.width() >= widest);
            QVERIFY(box->geometry().contains(label->geometry()));
        }
    }

    void kindChangeReplacesWhatDoesNotFit() {
        Filter filter("Lsap");
        filter.setProtocol(etherProto("809b"));
        TProtocolEditPropertySheet sheet(nullptr, filter, false);
        ProtocolEditProtocolPage* page = sheet.protocolPage();
        // An LSAP has one part, so the two-part 80-9b cannot carry over and the field falls back
        // to 0x00.
        page->kindList()->setCurrentIndex(1);
        QCOMPARE(page->valueEdit()->text(), QStringLiteral("0x00"));
        QCOMPARE(page->examplesText(), QStringLiteral("0xe0\n$e0\ne0"));
        page->valueEdit()->setText("e0");
        sheet.accept();
        QCOMPARE(filter.protocol->kind(), int(MediaSpec::kLsapProto));
        QCOMPARE(int(filter.protocol->part(0)), 0xe0);
    }

    void descriptionOfOneProtocol() {
        const TaxodeNode* node = nullptr;
        int depth = -1;
        deepest(taxodeRoot(), 0, node, depth);
        ProtocolInfoDialog dialog(nullptr, {node->id});
        // Without this the check on the Next button would pass for the wrong reason, as a child of
        // a hidden window is never visible.
        dialog.show();
        QVERIFY(!dialog.nextButton()->isVisible());
        QVERIFY(dialog.closeButton()->isDefault());
        QCOMPARE(dialog.windowTitle(), QStringLiteral("Protocol Description"));
        std::string full, description;
        QVERIFY(taxodeFullName(node->id, full));
        QCOMPARE(dialog.fullNameText(), QString::fromStdString(full));
        // The nearest description up the tree when the node has none of its own.
        if (taxodeDescription(node->id, description))
            QVERIFY(!dialog.descriptionText().isEmpty());
    }

    void descriptionsStepWithNext() {
        const TaxodeNode* root = taxodeRoot();
        // The second list runs parallel to the first and holds packet numbers counted from 0, so 4
        // and 9 give the titles "Packet #5" and "Packet #10". Without that list the title is
        // "Protocol Description".
        ProtocolInfoDialog dialog(nullptr, {root->id, root->nextSibling->id}, {4, 9});
        dialog.show();
        QVERIFY(dialog.nextButton()->isVisible() && dialog.nextButton()->isDefault());
        QCOMPARE(dialog.windowTitle(), QStringLiteral("Packet #5"));
        QTest::mouseClick(dialog.nextButton(), Qt::LeftButton);
        QCOMPARE(dialog.shownEntry(), 1);
        QCOMPARE(dialog.windowTitle(), QStringLiteral("Packet #10"));
        // On the last entry there is nowhere to go on to, so Next disappears and Close takes over
        // as the default button.
        QVERIFY(!dialog.nextButton()->isVisible());
        QVERIFY(dialog.closeButton()->isDefault());
    }

    void describeButtonRunsTheDialogOnTheSelection() {
        Filter filter("Describe");
        TProtocolEditPropertySheet sheet(nullptr, filter, true);
        sheet.show();
        QTreeWidget* tree = sheet.taxodePage()->tree();
        tree->setCurrentItem(tree->topLevelItem(0));
        DialogScript script;
        // Queued before the click, because the description dialog runs inside the click and has to
        // be closed from here for it to return.
        script.then([](QDialog& d) {
            d.accept();
            return d.result();
        });
        // Searched by type alone, so this relies on the describe button being the first push
        // button found on the taxode page.
        auto* describe = sheet.taxodePage()->findChild<QPushButton*>();
        QVERIFY(describe);
        QTest::mouseClick(describe, Qt::LeftButton);
        QCOMPARE(script.seen, QStringList({"Protocol Description"}));
    }
};

TRACELET_WINDOW_TEST_MAIN(ProtocolSheetTest)
#include "tst_protocol_sheet.moc"
