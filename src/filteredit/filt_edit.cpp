/*
 * Runs the dialog that edits one filter. build makes the controls and wires their signals, then
 * setUp fills them from the filter. From then on the controls hold the pending state, while the
 * protocol sheet and the offset dialog write into the filter before OK is pressed. OK and Add More
 * go through checksPass, then storeSteps copies the controls into the filter and finish closes the
 * dialog. reject puts back m_saved, which undoes whatever was already written. enablingRule is the
 * shared step that brings enabled states and the direction picture in line with the check boxes.
 */
#include "filteredit/filt_edit.h"

#include "controls/ansi_text.h"
#include "controls/cel_button.h"
#include "controls/color_selector.h"
#include "controls/dialog_runner.h"
#include "controls/dialog_units.h"
#include "controls/help_viewer.h"
#include "controls/message_box.h"
#include "filteredit/addr_err_dlg.h"
#include "filteredit/direction_cels.h"
#include "filteredit/filter_names.h"
#include "filteredit/offset_edit.h"
#include "filteredit/protocol_sheet.h"
#include "filters/filter_set.h"
#include "platform/preferences.h"
#include "protocols/ps_validator.h"
#include "protocols/taxode.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QEvent>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>

#include <sstream>

namespace {

// Indexed by the cel number that enablingRule computes, so the order must follow the cels of
// directionCels: 1 is address 1 to 2, 2 the way back, 3 both.
const char* const kDirectionNames[kDirectionCelCount] = {
    "no direction", "address 1 to address 2", "address 2 to address 1", "both directions"};

// A check box lying over the top edge of a blank group box: it paints its own background so the
// frame line does not run through its text, and is never narrower than its text.
void placeOverEdge(const DialogUnits& du, QCheckBox* box, int x, int y, int w, int h) {
    box->setAutoFillBackground(true);
    QRect r = du.rect(x, y, w, h);
    r.setWidth(std::max(r.width(), box->sizeHint().width()));
    box->setGeometry(r);
}

// Makes a new address of the validator's kind and reads the text into it. A null text skips the
// reading, which storeSteps uses to get a bare address of the chosen kind. The result is null when
// the validator's spec is not an address, so callers must test it before use.
std::unique_ptr<AddrSpec> addressFrom(const psValidator& validator, const QString& text) {
    std::unique_ptr<MediaSpec> spec = validator.newSpec();
    auto* address = dynamic_cast<AddrSpec*>(spec.get());
    if (!address)
        return nullptr;
    // The new owner takes the pointer before spec lets go of it, and nothing between the two lines
    // can throw, so the object is neither leaked nor deleted twice.
    std::unique_ptr<AddrSpec> result(address);
    static_cast<void>(spec.release()); // result owns it now
    if (!text.isNull()) {
        std::istringstream in(qtToAnsi(text.left(255)));
        result->read(in);
    }
    return result;
}

} // namespace

// m_filter is a reference, so the caller's filter must outlive the dialog. m_saved is copied in
// the initialiser list, before setUp can drop addresses from the filter, and so holds what reject
// has to restore.
FiltEdit::FiltEdit(QWidget* owner, Filter& filter, bool newFilter)
    : QDialog(owner), m_filter(filter), m_saved(filter), m_newFilter(newFilter) {
    setWindowTitle(tr("Filter Settings"));
    setObjectName(QStringLiteral("FiltEdit"));
    build();
    setUp();
}

FiltEdit::~FiltEdit() = default;

void FiltEdit::build() {
    // Each position below goes through du, which is built from the dialog's font, so the numbers
    // are not pixels.
    const DialogUnits du(font());
    // Frames first, so the controls lie above them; then the controls in tab order.
    // The blank frames' titles are the check boxes over their edges: they take their names.
    auto* addressFrame = new QGroupBox(QStringLiteral(" "), this);
    addressFrame->setAccessibleName(tr("Address filter"));
    du.place(addressFrame, 7, 27, 316, 76);
    m_address1Box = new QGroupBox(tr("Address 1"), this);
    du.place(m_address1Box, 14, 41, 101, 48);
    m_address2Box = new QGroupBox(tr("Address 2"), this);
    du.place(m_address2Box, 215, 41, 101, 48);
    auto* protocolFrame = new QGroupBox(QStringLiteral(" "), this);
    protocolFrame->setAccessibleName(tr("Protocol filter"));
    du.place(protocolFrame, 7, 108, 316, 34);
    auto* offsetFrame = new QGroupBox(QStringLiteral(" "), this);
    offsetFrame->setAccessibleName(tr("Offset filter"));
    du.place(offsetFrame, 7, 148, 152, 41);
    auto* errorFrame = new QGroupBox(QStringLiteral(" "), this);
    errorFrame->setAccessibleName(tr("Error filter"));
    du.place(errorFrame, 167, 148, 156, 41);
    auto* colorFrame = new QGroupBox(tr("Color"), this);
    du.place(colorFrame, 7, 193, 316, 33);

    auto* nameLabel = new QLabel(tr("&Filter:"), this);
    nameLabel->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    du.place(nameLabel, 1, 7, 23, 12);
    m_name = new QLineEdit(QStringLiteral("Untitled"), this);
    m_name->setMaxLength(255);
    m_name->setAccessibleName(tr("Filter name"));
    du.place(m_name, 27, 7, 140, 14);
    nameLabel->setBuddy(m_name);

    m_addressOn = new QCheckBox(tr("&Address filter"), this);
    placeOverEdge(du, m_addressOn, 14, 25, 57, 12);
    m_address1 = new QRadioButton(this);
    m_address1->setAccessibleName(tr("Address 1 as typed"));
    du.place(m_address1, 19, 55, 10, 12);
    m_address1Edit = new QLineEdit(this);
    m_address1Edit->setMaxLength(255);
    m_address1Edit->setAccessibleName(tr("Address 1"));
    du.place(m_address1Edit, 31, 54, 77, 13);
    m_address1Any = new QRadioButton(tr("Any address"), this);
    m_address1Any->setAccessibleName(tr("Address 1: any address"));
    du.placeWide(m_address1Any, 19, 71, 56, 12);
    // The four radio buttons share one parent and would exclude one another. A button group for
    // each address keeps the two choices independent.
    auto* group1 = new QButtonGroup(this);
    group1->addButton(m_address1);
    group1->addButton(m_address1Any);

    m_typeLabel = new QLabel(tr("&Type:"), this);
    m_typeLabel->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    du.place(m_typeLabel, 117, 38, 21, 12);
    m_kind = new QComboBox(this);
    m_kind->setAccessibleName(tr("Address type"));
    du.place(m_kind, 141, 38, 56, 13);
    m_typeLabel->setBuddy(m_kind);
    m_direction = new CelButton(this, 109, directionCels(palette()), kDirectionCelCount);
    du.place(m_direction, 144, 53, 47, 21);
    m_oneToTwo = new QCheckBox(tr("Address &1 to address 2"), this);
    du.placeWide(m_oneToTwo, 122, 75, 90, 12);
    m_twoToOne = new QCheckBox(tr("Address &2 to address 1"), this);
    du.placeWide(m_twoToOne, 122, 87, 90, 12);

    m_address2 = new QRadioButton(this);
    m_address2->setAccessibleName(tr("Address 2 as typed"));
    du.place(m_address2, 220, 55, 10, 12);
    m_address2Edit = new QLineEdit(this);
    m_address2Edit->setMaxLength(255);
    m_address2Edit->setAccessibleName(tr("Address 2"));
    du.place(m_address2Edit, 232, 54, 77, 13);
    m_address2Any = new QRadioButton(tr("Any address"), this);
    m_address2Any->setAccessibleName(tr("Address 2: any address"));
    du.placeWide(m_address2Any, 220, 71, 56, 12);
    auto* group2 = new QButtonGroup(this);
    group2->addButton(m_address2);
    group2->addButton(m_address2Any);

    m_protocolOn = new QCheckBox(tr("&Protocol filter"), this);
    placeOverEdge(du, m_protocolOn, 14, 106, 55, 12);
    m_protocolButton = new QPushButton(tr("P&rotocol..."), this);
    du.place(m_protocolButton, 26, 121, 60, 14);
    m_protocolText = new QLabel(this);
    m_protocolText->setTextFormat(Qt::PlainText);
    m_protocolText->setAccessibleName(tr("Chosen protocol"));
    du.place(m_protocolText, 93, 121, 211, 14);

    m_offsetOn = new QCheckBox(tr("&Offset filter"), this);
    placeOverEdge(du, m_offsetOn, 14, 146, 51, 12);
    m_offsetButton = new QPushButton(tr("O&ffset Filter..."), this);
    du.placeWide(m_offsetButton, 26, 164, 60, 14);

    m_errorOn = new QCheckBox(tr("&Error filter"), this);
    placeOverEdge(du, m_errorOn, 173, 146, 47, 12);
    m_crcAlign = new QCheckBox(tr("CRC && frame alignment errors"), this);
    du.placeWide(m_crcAlign, 186, 160, 115, 12);
    m_runtOversize = new QCheckBox(tr("Runt && oversize packets"), this);
    du.placeWide(m_runtOversize, 186, 172, 115, 12);

    m_colors = new TColorSelector(this, FilterColorTable().data(), 16, CustomColorTable().data(),
                                  m_filter.colour);
    m_colors->setAccessibleName(tr("Filter color"));
    du.place(m_colors, 11, 206, 240, 12);

    m_nameTable = new QPushButton(tr("&Name Table ..."), this);
    du.place(m_nameTable, 7, 233, 60, 14);
    // Tracelet keeps no name table: the button is kept for the dialog's ids, never shown.
    m_nameTable->hide();
    m_addMore = new QPushButton(tr("Add &More..."), this);
    du.place(m_addMore, 71, 233, 60, 14);
    m_buttons.create(this, du, 135, 233, 60, 64, help_page::FilterSettings);
    setFixedSize(du.x(330), du.y(254));

    // OK and Add More do the same checks and the same storing. Only the result code differs:
    // FiltListView::add opens a dialog for a further filter when it gets kAddMore. When a check
    // fails nothing is stored and the dialog stays open.
    connect(m_buttons.ok, &QPushButton::clicked, this, [this] {
        if (checksPass()) {
            storeSteps();
            finish(kOk);
        }
    });
    connect(m_addMore, &QPushButton::clicked, this, [this] {
        if (checksPass()) {
            storeSteps();
            finish(kAddMore);
        }
    });
    // This signal also comes when the index is changed by code, which is why setUp blocks it while
    // it selects the filter's kind.
    connect(m_kind, &QComboBox::currentIndexChanged, this, [this] { kindChanged(); });
    // clicked comes from the user's click and not from setChecked or toggle, so setUp and the
    // rules can change the boxes without setting off the rules again.
    connect(m_addressOn, &QCheckBox::clicked, this, [this] { addressCheckRule(); });
    connect(m_direction, &CelButton::clicked, this, [this] { directionPictureRule(); });
    for (QCheckBox* box : {m_oneToTwo, m_twoToOne, m_protocolOn, m_offsetOn, m_errorOn})
        connect(box, &QCheckBox::clicked, this, [this] { enablingRule(); });
    connect(m_protocolButton, &QPushButton::clicked, this, [this] { protocolRule(); });
    connect(m_offsetButton, &QPushButton::clicked, this, [this] { offsetRule(); });
    // Typing an address selects it; passing through the field with Tab leaves the choice alone.
    connect(m_address1Edit, &QLineEdit::textEdited, this, [this] { m_address1->setChecked(true); });
    connect(m_address2Edit, &QLineEdit::textEdited, this, [this] { m_address2->setChecked(true); });
    // The edits report focus changes to eventFilter, since QLineEdit has no signal for gaining
    // focus.
    m_address1Edit->installEventFilter(this);
    m_address2Edit->installEventFilter(this);
}

QWidget* FiltEdit::control(int id) const {
    switch (id) {
    case 101:
        return m_name;
    case 102:
        return m_addressOn;
    case 103:
        return m_address1Box;
    case 104:
        return m_address1;
    case 105:
        return m_address1Edit;
    case 106:
        return m_address1Any;
    case 107:
        return m_typeLabel;
    case 108:
        return m_kind;
    case 109:
        return m_direction;
    case 110:
        return m_oneToTwo;
    case 111:
        return m_twoToOne;
    case 112:
        return m_address2Box;
    case 113:
        return m_address2;
    case 114:
        return m_address2Edit;
    case 115:
        return m_address2Any;
    case 116:
        return m_protocolOn;
    case 117:
        return m_protocolButton;
    case 118:
        return m_protocolText;
    case 119:
        return m_offsetOn;
    case 120:
        return m_offsetButton;
    case 121:
        return m_errorOn;
    case 122:
        return m_crcAlign;
    case 123:
        return m_runtOversize;
    case 124:
        return m_colors;
    case 125:
        return m_nameTable;
    case 126:
        return m_addMore;
    default:
        // Ids outside the switch, those of the standard buttons among them, are looked up in the
        // button set.
        return m_buttons.byId(id);
    }
}

// Fills the controls from the filter. The order matters: the kind is read before wildcard
// addresses are dropped, the edits get their text before kindChanged checks it, and the boxes are
// set before enablingRule reads them. It changes the filter itself by dropping those addresses,
// which is one reason why reject restores a copy.
void FiltEdit::setUp() {
    Filter& f = m_filter;
    m_name->setText(ansiToQt(f.name));
    m_addressOn->setChecked(f.flags.addressOn);
    // The first items added to an empty combo box select row 0, so kindChanged already runs here
    // for Ethernet while the edits are empty. The call further down renews the validators for the
    // filter's own kind.
    m_kind->addItems({tr("Ethernet"), tr("AppleTalk"), tr("IP"), tr("DECnet")});

    // The kind comes from address 1, else address 2, wildcard-only addresses included.
    int kind = MediaSpec::kEthernet;
    // This has to come before the resets below. storeSteps saves "any IP address" as an IP address
    // with mask 0; if that were dropped first, the dialog would open on Ethernet.
    if (f.address1)
        kind = f.address1->kind();
    else if (f.address2)
        kind = f.address2->kind();
    // The combo box lists just the kinds from Ethernet to DECnet, and its index is worked out from
    // the kind. Another kind would give an index that has no row.
    if (kind < MediaSpec::kEthernet || kind > MediaSpec::kDECnet)
        kind = MediaSpec::kEthernet;
    // An address with no specified byte stands for any address.
    if (f.address1 && f.address1->mask() == 0)
        f.address1.reset();
    if (f.address2 && f.address2->mask() == 0)
        f.address2.reset();

    if (f.address1)
        m_address1Edit->setText(ansiToQt(f.address1->text()).left(255));
    (f.address1 ? m_address1 : m_address1Any)->setChecked(true);
    if (f.address2)
        m_address2Edit->setText(ansiToQt(f.address2->text()).left(255));
    (f.address2 ? m_address2 : m_address2Any)->setChecked(true);
    m_oneToTwo->setChecked(f.flags.oneToTwo);
    m_twoToOne->setChecked(f.flags.twoToOne);

    {
        // With the signal blocked, kindChanged does not run from here. The direct call below runs
        // it once, also when the index was 0 already and no signal would have come.
        const QSignalBlocker quiet(m_kind);
        m_kind->setCurrentIndex(kind - MediaSpec::kEthernet);
    }
    // The edits must hold their addresses by now: kindChanged keeps a text that is valid for the
    // kind and replaces one that is not.
    kindChanged();
    protocolTextRule();
    m_offsetOn->setChecked(f.flags.offsetOn);
    m_protocolOn->setChecked(f.flags.protocolOn);
    m_errorOn->setChecked(f.flags.errorOn);
    m_crcAlign->setChecked(f.flags.crcAlign);
    m_runtOversize->setChecked(f.flags.runtOversize);
    // Add More asks for another new filter, which has no meaning while an existing one is edited.
    m_addMore->setVisible(m_newFilter);
    enablingRule();
}

// Gives both edits a new validator for the chosen kind. Each validator belongs to its edit, since
// strictCheck and quietlyValid switch its suspended state and showValidatorError reads its last
// result.
void FiltEdit::kindChanged() {
    // The rows stand in the order of the kind constants, starting at Ethernet: row 2, IP, is
    // kEthernet + 2. A row added or moved in setUp must keep this match.
    const int kind = m_kind->currentIndex() + MediaSpec::kEthernet;
    const auto renew = [kind](QLineEdit* edit, std::unique_ptr<psValidator>& validator) {
        validator = validatorForKind(kind);
        // A text that is also valid for the new kind stays. Anything else, such as an address of
        // the former kind, gives way to the empty template of the new one. The check comes before
        // the validator is suspended.
        if (!validator->IsValid(qtToAnsi(edit->text())))
            edit->setText(QString::fromLatin1(validator->emptyTemplate()));
        // Nothing typed is refused while typing; OK and Add More check strictly.
        validator->suspend(true);
    };
    renew(m_address1Edit, m_validator1);
    renew(m_address2Edit, m_validator2);
}

// Works out enabled states and the direction picture from the check boxes alone and changes no
// tick, so it can be called at any time. Whoever changes a box by code has to call it afterwards,
// because the clicked signal does not come then.
void FiltEdit::enablingRule() {
    QWidget* focus = focusWidget();
    m_nameTable->setEnabled(focus == m_address1Edit || focus == m_address2Edit ||
                            focus == m_nameTable);
    const bool address = m_addressOn->isChecked();
    for (QWidget* w : std::initializer_list<QWidget*>{
             m_typeLabel, m_kind, m_address1Box, m_address2Box, m_address1, m_address1Any,
             m_address2, m_address2Any, m_address1Edit, m_address2Edit, m_oneToTwo, m_twoToOne})
        w->setEnabled(address);
    // The two direction boxes count as bits: address 1 to 2 is 1, the way back is 2, both make 3.
    // With the address filter off the picture shows 0, though the disabled boxes keep their ticks.
    const int cel =
        address ? (m_oneToTwo->isChecked() ? 1 : 0) + (m_twoToOne->isChecked() ? 2 : 0) : 0;
    m_direction->setCel(cel);
    // A screen reader cannot read the picture, so its name changes along with the cel.
    m_direction->setAccessibleName(tr("Direction: %1").arg(QLatin1String(kDirectionNames[cel])));
    m_protocolButton->setEnabled(m_protocolOn->isChecked());
    m_protocolText->setEnabled(m_protocolOn->isChecked());
    m_offsetButton->setEnabled(m_offsetOn->isChecked());
    m_crcAlign->setEnabled(m_errorOn->isChecked());
    m_runtOversize->setEnabled(m_errorOn->isChecked());
}

// Turning the address filter on ticks both directions, whatever was ticked before. Turning it off
// leaves the ticks as they are and only disables the boxes.
void FiltEdit::addressCheckRule() {
    if (m_addressOn->isChecked()) {
        m_oneToTwo->setChecked(true);
        m_twoToOne->setChecked(true);
    }
    enablingRule();
}

// A click on the picture counts the two boxes up as a binary number: none, 1 to 2, 2 to 1, both,
// none again. Address 1 to 2 is the low bit and flips each time; when it falls back to unticked,
// the other box flips as the carry. From both, the first toggle leaves 2 to 1 and the carry then
// clears that as well.
void FiltEdit::directionPictureRule() {
    if (m_addressOn->isChecked()) {
        m_oneToTwo->toggle();
        if (!m_oneToTwo->isChecked())
            m_twoToOne->toggle();
    }
    enablingRule();
}

// Only watches the focus of the two address edits. The event goes on to the base class, so the
// edits still handle it themselves.
bool FiltEdit::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_address1Edit || watched == m_address2Edit) {
        if (event->type() == QEvent::FocusIn) {
            m_lastFocus = static_cast<QWidget*>(watched);
            enablingRule();
        } else if (event->type() == QEvent::FocusOut) {
            enablingRule();
        }
    }
    return QDialog::eventFilter(watched, event);
}

// Shows the chosen protocol in the label. A taxode protocol is known by its id, so its full name
// is looked up; other kinds supply their own text. The cast to TaxodeProto rests on kind() having
// answered kTaxode.
void FiltEdit::protocolTextRule() {
    const ProtocolSpec* protocol = m_filter.protocol.get();
    if (!protocol) {
        m_protocolText->clear();
    } else if (protocol->kind() != MediaSpec::kTaxode) {
        m_protocolText->setText(ansiToQt(protocol->text()));
    } else {
        std::string full;
        if (taxodeFullName(static_cast<const TaxodeProto*>(protocol)->id(), full))
            m_protocolText->setText(ansiToQt(full));
    }
    // The label's accessible name is fixed in build, so the protocol itself is given as the
    // description.
    m_protocolText->setAccessibleDescription(m_protocolText->text());
}

// The sheet works on m_filter directly, so a copy is taken first and put back for any result but
// kOk. An accepted sheet can still be undone by cancelling this dialog.
void FiltEdit::protocolRule() {
    const Filter copy(m_filter);
    // With no protocol chosen yet the sheet is treated as for a taxode protocol.
    const bool taxodePage = !m_filter.protocol || m_filter.protocol->kind() == MediaSpec::kTaxode;
    TProtocolEditPropertySheet sheet(this, m_filter, taxodePage);
    if (runDialog(sheet) == TProtocolEditPropertySheet::kOk)
        protocolTextRule();
    else
        m_filter = copy;
}

void FiltEdit::offsetRule() {
    // The offset dialog gets a copy of the rows, so a cancelled run needs no undoing, unlike the
    // protocol sheet.
    std::vector<OFilter> rows = m_filter.offsets;
    OffsetEdit dialog(this, rows);
    if (runDialog(dialog) == OffsetEdit::kOk)
        m_filter.offsets = rows;
}

// Checks the text with the validator switched to strict, reports a failure and puts the focus on
// the edit. The report comes before the validator is suspended again, while it still holds the
// failed check. The focus is set last, after the error box has closed. The validator is suspended
// again on both outcomes, as kindChanged left it.
bool FiltEdit::strictCheck(QLineEdit* edit, psValidator& validator) {
    validator.suspend(false);
    const bool valid = validator.IsValid(qtToAnsi(edit->text()));
    if (!valid)
        showValidatorError(validator, this);
    validator.suspend(true);
    if (!valid)
        edit->setFocus(Qt::OtherFocusReason);
    return valid;
}

// Makes the same check as strictCheck without the box or the change of focus. storeSteps uses it
// for an address that the filter does not use at present.
bool FiltEdit::quietlyValid(QLineEdit* edit, psValidator& validator) {
    validator.suspend(false);
    const bool valid = validator.IsValid(qtToAnsi(edit->text()));
    validator.suspend(true);
    return valid;
}

// Runs the checks one after the other and stops at the first that fails, with one message for it.
// It writes nothing to the filter, so after a refusal the user can go on editing or cancel.
bool FiltEdit::checksPass() {
    if (!m_addressOn->isChecked() && !m_protocolOn->isChecked() && !m_offsetOn->isChecked() &&
        !m_errorOn->isChecked()) {
        showMessageBox(this, tr("The filter doesn't have any attributes."), tr("Invalid Filter"),
                       QMessageBox::Critical);
        return false;
    }
    // A name the filter file cannot give back would be lost or changed at the next start.
    const std::string name = qtToAnsi(m_name->text().left(255));
    if (!nameReadsBack(name)) {
        showMessageBox(this, ansiToQt(unreadableNameMessage(name)), tr("Invalid Filter"),
                       QMessageBox::Critical);
        m_name->setFocus(Qt::OtherFocusReason);
        return false;
    }
    // The filter file treats names that differ only in letter case as one: a second would be lost.
    if (const FiltDoc* set = m_filter.owner ? m_filter.owner : mainFilterSet()) {
        // A filter that has no owner is compared with the main set.
        for (size_t i = 0; i < set->count(); ++i) {
            const Filter* other = set->filter(i);
            // Removed filters are still counted by the set, so they are passed over. An edited
            // filter must not clash with itself. It is recognised by its saved name and not by its
            // address, because FiltListView::edit hands this dialog a copy that is not in the set.
            if (other->flags.removed || (!m_newFilter && other->name == m_saved.name))
                continue;
            if (sameFilterName(other->name, name)) {
                showMessageBox(this,
                               tr("A filter named \"%1\" already exists. Filter names must differ "
                                  "in more than letter case.")
                                   .arg(ansiToQt(other->name)),
                               tr("Invalid Filter"), QMessageBox::Critical);
                m_name->setFocus(Qt::OtherFocusReason);
                return false;
            }
        }
    }
    // Only an address the filter uses is checked: text left behind a chosen "Any" or with the
    // address filter off is not kept, so it cannot block OK.
    const bool addressOn = m_addressOn->isChecked();
    if (addressOn && m_address1->isChecked() && !strictCheck(m_address1Edit, *m_validator1))
        return false;
    if (addressOn && m_address2->isChecked() && !strictCheck(m_address2Edit, *m_validator2))
        return false;
    // The question comes last, so the user is asked to keep the filter only when nothing else
    // stands in the way of storing it.
    return keepsMatchingEverything();
}

QString FiltEdit::matchesEverythingReason() const {
    // Address and offset conditions always narrow the filter; an error filter without a kind and
    // a protocol filter without a protocol do not.
    if (m_addressOn->isChecked() || m_offsetOn->isChecked())
        return {};
    const bool errorAll =
        m_errorOn->isChecked() && !m_crcAlign->isChecked() && !m_runtOversize->isChecked();
    const bool protocolAll = m_protocolOn->isChecked() && !m_filter.protocol;
    // One enabled part that narrows is enough. With CRC errors ticked and a protocol filter
    // without a protocol, the filter still matches only some packets, so no reason is given.
    if ((m_errorOn->isChecked() && !errorAll) || (m_protocolOn->isChecked() && !protocolAll))
        return {};
    // Both reasons can hold at once and are then joined in one sentence. With no filter part
    // enabled the list would stay empty, but checksPass has refused that case before.
    QStringList reasons;
    if (protocolAll)
        reasons << tr("its protocol filter has no protocol chosen");
    if (errorAll)
        reasons << tr("its error filter has no error kind ticked");
    return reasons.join(tr(" and "));
}

bool FiltEdit::keepsMatchingEverything() {
    const QString reason = matchesEverythingReason();
    if (reason.isEmpty())
        return true;
    QMessageBox box(QMessageBox::Question, tr("Filter Matches Every Packet"),
                    tr("This filter matches every packet: %1.\n\nKeep it as it is?").arg(reason),
                    QMessageBox::Yes | QMessageBox::No, this);
    box.setObjectName(QStringLiteral("MatchesEverything"));
    // No is the default, so pressing Enter without reading leads back to the dialog and not to a
    // filter that matches everything.
    box.setDefaultButton(QMessageBox::No);
    fitTitle(box);
    return runDialog(box) == QMessageBox::Yes;
}

// Copies the controls into the filter. It must follow a successful checksPass, since the addresses
// in use are read here without another check. Protocol and offsets are missing here because their
// own dialogs have already put them into the filter.
void FiltEdit::storeSteps() {
    Filter& f = m_filter;
    const std::string name = qtToAnsi(m_name->text().left(255));
    // A rename that only changes letter case is a rename too.
    if (name != f.name) {
        // The flag is set along with the name: FiltListView looks at it to decide whether the item
        // may need a new place in its sorted list.
        f.name = name;
        f.flags.nameChanged = 1;
    }
    // Stored before the addresses, whose conditions below read it.
    f.flags.addressOn = m_addressOn->isChecked();
    // An address the filter does not use is kept only when it reads back as typed.
    f.address1.reset();
    // With the address filter off, a half-typed address is dropped while a complete one is kept
    // for when the filter is turned on again. With it on, checksPass has already accepted the
    // text.
    if (m_address1->isChecked() &&
        (f.flags.addressOn || quietlyValid(m_address1Edit, *m_validator1)))
        f.address1 = addressFrom(*m_validator1, m_address1Edit->text());
    f.address2.reset();
    if (m_address2->isChecked() &&
        (f.flags.addressOn || quietlyValid(m_address2Edit, *m_validator2)))
        f.address2 = addressFrom(*m_validator2, m_address2Edit->text());
    f.flags.oneToTwo = m_oneToTwo->isChecked();
    f.flags.twoToOne = m_twoToOne->isChecked();
    // With "Any address" on both sides the kind would be lost, as nothing else in the filter
    // stores it. For IP, address 1 becomes an IP address with mask 0; setUp reads the kind from it
    // and then shows "Any address" again.
    if (f.flags.addressOn && !f.address1 && !f.address2) {
        // Any address of the chosen kind: every byte a wildcard.
        f.address1 = addressFrom(*m_validator1, QString());
        if (f.address1)
            f.address1->setMask(0);
    }
    f.flags.protocolOn = m_protocolOn->isChecked();
    f.flags.offsetOn = m_offsetOn->isChecked();
    f.flags.errorOn = m_errorOn->isChecked();
    f.flags.crcAlign = m_crcAlign->isChecked();
    f.flags.runtOversize = m_runtOversize->isChecked();
    f.colour = m_colors->selection();
}

void FiltEdit::finish(int code) {
    done(code);
}

// Escape and closing the window also end up here, so they restore the filter just as Cancel does.
void FiltEdit::reject() {
    // Undoes the protocol sheet, the offset dialog and the addresses dropped at set-up.
    m_filter = m_saved;
    // QDialog::reject would return 0; callers of this dialog get its own kCancel code.
    done(kCancel);
}
