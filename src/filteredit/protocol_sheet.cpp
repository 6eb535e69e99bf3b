/*
 * Builds the tabbed dialog that changes a filter's protocol. One page fills a tree from the
 * protocol database and hands over the selected node's id; the other takes a kind and a typed
 * value, with a validator that is replaced whenever the kind changes. Both pages hold a reference
 * to the same filter, which must outlive the sheet, and write to it only in takeData(). The
 * sheet's accept() calls that for the page in front, after checkData() where the value was typed,
 * so a bad value never reaches the filter.
 */
#include "filteredit/protocol_sheet.h"

#include "controls/ansi_text.h"
#include "controls/dialog_placement.h"
#include "controls/dialog_runner.h"
#include "controls/dialog_units.h"
#include "controls/help_viewer.h"
#include "controls/message_box.h"
#include "filteredit/addr_err_dlg.h"
#include "filteredit/protocol_info_dialog.h"
#include "filters/filter.h"
#include "protocols/ps_validator.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <functional>
#include <sstream>

namespace {

QIcon taxodeIcon(const QWidget* widget) {
    // One picture for every node, as the tree uses the image list's second image throughout.
    return widget->style()->standardIcon(QStyle::SP_FileIcon);
}

} // namespace

ProtocolEditTaxodePage::ProtocolEditTaxodePage(QWidget* parent, Filter& filter)
    : QWidget(parent), m_filter(filter) {
    const DialogUnits du(font());
    auto* group = new QGroupBox(tr("Taxode name"), this);
    du.place(group, 7, 3, 217, 31);
    m_fullName = new QLabel(this);
    m_fullName->setTextFormat(Qt::PlainText);
    m_fullName->setAccessibleName(tr("Taxode name"));
    du.place(m_fullName, 14, 14, 204, 16);
    m_tree = new QTreeWidget(this);
    m_tree->setHeaderHidden(true);
    m_tree->setRootIsDecorated(true);
    m_tree->setDragDropMode(QAbstractItemView::NoDragDrop);
    m_tree->setAccessibleName(tr("Protocols"));
    du.place(m_tree, 7, 39, 217, 127);
    m_describe = new QPushButton(tr("Protocol &Description..."), this);
    du.place(m_describe, 70, 172, 90, 14);
    setMinimumSize(du.x(231), du.y(193));
    // Connected before the constructor selects the filter's present protocol, so that this first
    // selection also fills in the full name.
    connect(m_tree, &QTreeWidget::currentItemChanged, this, [this] { selectionChanged(); });
    connect(m_describe, &QPushButton::clicked, this, [this] { describe(); });

    fill();
    // The kind test is what makes the cast below valid; a filter without a protocol, or with a
    // typed one, opens the tree with nothing selected.
    if (m_filter.protocol && m_filter.protocol->kind() == MediaSpec::kTaxode) {
        const TaxodeId id = static_cast<const TaxodeProto&>(*m_filter.protocol).id();
        if (QTreeWidgetItem* it = findItem(id)) {
            for (QTreeWidgetItem* up = it->parent(); up; up = up->parent())
                up->setExpanded(true);
            m_tree->setCurrentItem(it);
            m_tree->scrollToItem(it);
        }
    }
}

ProtocolEditTaxodePage::~ProtocolEditTaxodePage() = default;

void ProtocolEditTaxodePage::fill() {
    const QIcon icon = taxodeIcon(this);
    // Depth first: each node right after its parent, as the last child of the parent's item.
    std::function<void(const TaxodeNode*, QTreeWidgetItem*)> add = [&](const TaxodeNode* node,
                                                                       QTreeWidgetItem* parent) {
        // Siblings are walked in a loop and children by recursion. The guard ends a list of
        // siblings after 65536 nodes, so links that run in a circle cannot hold the loop forever.
        for (int guard = 0; node && guard < 65536; node = node->nextSibling, ++guard) {
            auto* it = parent ? new QTreeWidgetItem(parent) : new QTreeWidgetItem(m_tree);
            std::string name;
            // A node without a name still gets its item, with blank text, because its children
            // need a parent to hang from.
            if (taxodeName(node->id, name))
                it->setText(0, ansiToQt(name));
            // The id stored here is the only link from an item back to the database; searching,
            // describing and taking over the selection all read it.
            it->setData(0, Qt::UserRole, int(node->id));
            it->setIcon(0, icon);
            add(node->firstChild, it);
        }
    };
    add(taxodeRoot(), nullptr);
}

QTreeWidgetItem* ProtocolEditTaxodePage::findItem(TaxodeId id) const {
    std::function<QTreeWidgetItem*(QTreeWidgetItem*)> search =
        [&](QTreeWidgetItem* it) -> QTreeWidgetItem* {
        if (it->data(0, Qt::UserRole).toInt() == int(id))
            return it;
        for (int i = 0; i < it->childCount(); ++i) {
            if (QTreeWidgetItem* found = search(it->child(i)))
                return found;
        }
        return nullptr;
    };
    // The tree can have several top-level items, as the root's siblings are added beside it. If an
    // id occurred twice, the upper item would win.
    for (int i = 0; i < m_tree->topLevelItemCount(); ++i) {
        if (QTreeWidgetItem* found = search(m_tree->topLevelItem(i)))
            return found;
    }
    return nullptr;
}

QString ProtocolEditTaxodePage::fullNameText() const {
    return m_fullName->text();
}

// Also reached when no item is current, in which case the label keeps its text.
void ProtocolEditTaxodePage::selectionChanged() {
    QTreeWidgetItem* it = m_tree->currentItem();
    if (!it)
        return;
    std::string full;
    if (taxodeFullName(TaxodeId(it->data(0, Qt::UserRole).toInt()), full))
        m_fullName->setText(ansiToQt(full));
}

void ProtocolEditTaxodePage::describe() {
    QTreeWidgetItem* it = m_tree->currentItem();
    if (!it)
        return;
    // With a single id the dialog shows no Next button, only Close.
    ProtocolInfoDialog dialog(this, {TaxodeId(it->data(0, Qt::UserRole).toInt())});
    runDialog(dialog);
}

void ProtocolEditTaxodePage::takeData() {
    QTreeWidgetItem* it = m_tree->currentItem();
    // Qt keeps the current item apart from the selection, so an item can be current without being
    // selected. Such an item does not count as a choice, and the filter keeps the protocol it had.
    if (!it || !it->isSelected())
        return;
    const auto id = uint16_t(it->data(0, Qt::UserRole).toInt());
    m_filter.setProtocol(std::make_unique<TaxodeProto>(TaxodeProto::fromId(id, 0x03)));
}

ProtocolEditProtocolPage::ProtocolEditProtocolPage(QWidget* parent, Filter& filter)
    : QWidget(parent), m_filter(filter) {
    const DialogUnits du(font());
    auto* kindLabel = new QLabel(tr("&Kind:"), this);
    kindLabel->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    du.place(kindLabel, 14, 42, 40, 13);
    m_kind = new QComboBox(this);
    m_kind->setAccessibleName(tr("Protocol kind"));
    du.place(m_kind, 56, 42, 118, 13);
    kindLabel->setBuddy(m_kind);
    auto* valueLabel = new QLabel(tr("&Protocol:"), this);
    valueLabel->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    du.place(valueLabel, 14, 59, 40, 13);
    m_value = new QLineEdit(this);
    m_value->setMaxLength(255);
    m_value->setAccessibleName(tr("Protocol value"));
    du.place(m_value, 56, 59, 118, 13);
    valueLabel->setBuddy(m_value);
    auto* nameTable = new QPushButton(tr("&Name Table..."), this);
    du.place(nameTable, 85, 76, 60, 14);
    m_examplesBox = new QGroupBox(tr("Examples"), this);
    du.place(m_examplesBox, 56, 92, 118, 50);
    m_examples = new QLabel(this);
    m_examples->setTextFormat(Qt::PlainText);
    m_examples->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    m_examples->setAccessibleName(tr("Examples"));
    du.place(m_examples, 62, 103, 100, 36);
    setMinimumSize(du.x(231), du.y(193));

    // The order matters: an item's index is the protocol kind, both when the filter's kind is
    // shown and when kindRule() asks for a validator.
    m_kind->addItems({tr("Ethernet Protocol"), tr("802.2 LSAP Value"), tr("802.2 SNAP Id")});
    const ProtocolSpec* protocol = m_filter.protocol.get();
    if (protocol && protocol->kind() != MediaSpec::kTaxode) {
        // The text goes in before kindRule() runs, so that the rule judges the filter's own value
        // and not an empty edit.
        m_value->setText(ansiToQt(protocol->text()).left(255));
        m_kind->setCurrentIndex(std::clamp(protocol->kind(), 0, 2));
    } else {
        m_kind->setCurrentIndex(0);
    }
    // Called directly because the signal is not connected yet, and because choosing index 0 when
    // it is already current would send no signal. Without this call there would be no validator
    // for checkData() and takeData() to use.
    kindRule();
    connect(m_kind, &QComboBox::currentIndexChanged, this, [this] { kindRule(); });
}

// Defined here because the header only declares psValidator, and destroying the unique_ptr needs
// the complete type.
ProtocolEditProtocolPage::~ProtocolEditProtocolPage() = default;

void ProtocolEditProtocolPage::kindRule() {
    m_validator = validatorForKind(m_kind->currentIndex());
    // A value that also fits the new kind survives the change; anything else is replaced by that
    // kind's empty template.
    if (!m_validator->IsValid(qtToAnsi(m_value->text())))
        m_value->setText(QString::fromLatin1(m_validator->emptyTemplate()));
    // The validator stays suspended between checks, and checkData() lifts this for its own test.
    // The test above therefore has to come first.
    m_validator->suspend(true);
    QString examples = QString::fromLatin1(m_validator->examples());
    examples.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    m_examples->setText(examples);
    m_examples->setAccessibleDescription(examples);
    fitExamples();
}

// The template's box holds four lines of the dialog font; a kind may have five examples (or a
// larger font fewer lines): the box grows to show them all.
void ProtocolEditProtocolPage::fitExamples() {
    // Sizes only ever grow: each maximum starts from the present geometry, so after a kind with
    // long examples the box stays large when a shorter one is chosen.
    const QSize needed = m_examples->sizeHint();
    QRect label = m_examples->geometry();
    label.setWidth(std::max(label.width(), needed.width()));
    label.setHeight(std::max(label.height(), needed.height()));
    m_examples->setGeometry(label);
    QRect box = m_examplesBox->geometry();
    const int margin = DialogUnits(font()).y(3);
    // Three vertical dialog units are left between label and box, at the right as well as at the
    // bottom.
    box.setRight(std::max(box.right(), label.right() + margin));
    box.setBottom(std::max(box.bottom(), label.bottom() + margin));
    m_examplesBox->setGeometry(box);
}

QString ProtocolEditProtocolPage::examplesText() const {
    return m_examples->text();
}

// The outcome is kept in a variable rather than returned at once, so that the validator is
// suspended again whether the text passed or not. The error is shown before that, while the
// validator is still in force.
bool ProtocolEditProtocolPage::checkData() {
    // Read unchecked, a typing mistake would become wildcards: a filter that keeps every frame.
    m_validator->suspend(false);
    const bool valid = m_validator->IsValid(qtToAnsi(m_value->text().left(255)));
    if (!valid)
        showValidatorError(*m_validator, window());
    m_validator->suspend(true);
    if (!valid)
        m_value->setFocus(Qt::OtherFocusReason);
    return valid;
}

void ProtocolEditProtocolPage::takeData() {
    // The validator makes an empty specifier of its own kind, so the kind chosen in the list needs
    // no second look here. If it is not a protocol specifier, it is freed on return and the filter
    // stays unchanged.
    std::unique_ptr<MediaSpec> spec = m_validator->newSpec();
    auto* protocol = dynamic_cast<ProtocolSpec*>(spec.get());
    if (!protocol)
        return;
    // Ownership moves in two steps because the cast gives only a raw pointer. Both pointers own
    // the object until the release below, so nothing that could return or throw may come between
    // them.
    std::unique_ptr<ProtocolSpec> result(protocol);
    static_cast<void>(spec.release()); // result owns it now
    // Cut to the same 255 characters as in checkData(), so the text read is the text that was
    // checked.
    std::istringstream in(qtToAnsi(m_value->text().left(255)));
    result->read(in);
    m_filter.setProtocol(std::move(result));
}

TProtocolEditPropertySheet::TProtocolEditPropertySheet(QWidget* owner, Filter& filter,
                                                       bool taxodePage)
    : QDialog(owner) {
    setWindowTitle(tr("Edit Protocol"));
    setObjectName(QStringLiteral("TProtocolEditPropertySheet"));
    auto* layout = new QVBoxLayout(this);
    m_tabs = new QTabWidget(this);
    m_taxode = new ProtocolEditTaxodePage(m_tabs, filter);
    m_protocol = new ProtocolEditProtocolPage(m_tabs, filter);
    m_tabs->addTab(m_taxode, tr("Taxode"));
    m_tabs->addTab(m_protocol, tr("Protocol"));
    // The cast gives both branches a common type; the two page classes are related only through
    // QWidget.
    m_tabs->setCurrentWidget(taxodePage ? static_cast<QWidget*>(m_taxode) : m_protocol);
    layout->addWidget(m_tabs);
    auto* buttons = new QDialogButtonBox(
        QDialogButtonBox::Ok | QDialogButtonBox::Cancel | QDialogButtonBox::Help, this);
    connect(buttons, &QDialogButtonBox::accepted, this, &TProtocolEditPropertySheet::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &TProtocolEditPropertySheet::reject);
    connect(buttons, &QDialogButtonBox::helpRequested, this,
            [this] { ShowHelpTopic(this, help_page::ProtocolFilter); });
    layout->addWidget(buttons);
}

// Placing waits until the dialog is shown, when the layout has given it its size.
void TProtocolEditPropertySheet::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    centreOnOwnersScreen(this, parentWidget());
}

// Only the typed page can refuse; the sheet then stays open for a correction. On the Taxode page
// OK closes the sheet even when no node is selected, with the protocol unchanged.
void TProtocolEditPropertySheet::accept() {
    if (m_tabs->currentWidget() == m_taxode) {
        m_taxode->takeData();
    } else {
        if (!m_protocol->checkData())
            return;
        m_protocol->takeData();
    }
    done(kOk);
}

// There is nothing to undo, since the pages have not yet written to the filter.
void TProtocolEditPropertySheet::reject() {
    done(kCancel);
}
