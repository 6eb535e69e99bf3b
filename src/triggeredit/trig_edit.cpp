/*
 * Builds the trigger dialog, fills it from a working copy of the trigger and writes the user's
 * choices back to that copy. After loading, a click on a check box or a new delay runs updateRule,
 * which stores the choices and derives from the copy which controls are enabled. The shown date
 * and time reach the copy only on OK. Cancel undoes nothing in the copy; it just ends the dialog
 * with another result, and the caller decides whether to keep the copy.
 */
#include "triggeredit/trig_edit.h"

#include "controls/dialog_runner.h"
#include "controls/dialog_units.h"
#include "controls/list_layout_window.h"
#include "controls/message_box.h"
#include "filteredit/filt_list_view.h"
#include "filters/filter_set.h"
#include "triggeredit/action_edit.h"
#include "triggeredit/date_control.h"
#include "triggeredit/time_control.h"
#include "triggeredit/trigger_time.h"
#include "triggeredit/up_down.h"
#include "triggers/trigger.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>

// Both references are kept, not copied, so the trigger copy and the flag selector must outlive the
// dialog.
TrigEdit::TrigEdit(QWidget* parent, Trigger& workingCopy, const EnableFlag& flagSelector,
                   FiltDoc* filters)
    : QDialog(parent), m_trigger(workingCopy), m_flags(flagSelector) {
    setObjectName(QStringLiteral("TrigEdit"));
    build();
    // Loading needs the controls, so it follows build. A null filter set falls back to the
    // program's own; if that is null too, no list is created.
    setUp(filters ? filters : mainFilterSet());
}

TrigEdit::~TrigEdit() = default;

void TrigEdit::build() {
    const DialogUnits du(font());
    // Frames first, so the controls lie above them; then the controls in tab order.
    auto* eventFrame = new QGroupBox(tr("Trigger event"), this);
    du.place(eventFrame, 7, 4, 296, 134);
    auto* uponFrame = new QGroupBox(tr("Upon trigger event"), this);
    du.place(uponFrame, 7, 142, 296, 62);

    m_timeOn = new QCheckBox(tr("&Time:"), this);
    du.placeWide(m_timeOn, 14, 19, 42, 12);
    m_time = new TTimeControl(this, 110);
    du.place(m_time, 60, 18, 42, 14);
    m_timeUpDown = new TUpDown(this, 112);
    m_timeUpDown->setAccessibleName(tr("Step the time"));
    du.place(m_timeUpDown, 102, 18, 9, 14);
    m_date = new TDateControl(this, 111);
    du.place(m_date, 118, 18, 86, 14);
    m_dateUpDown = new TUpDown(this, 113);
    m_dateUpDown->setAccessibleName(tr("Step the date"));
    du.place(m_dateUpDown, 204, 18, 9, 14);
    m_now = new QPushButton(tr("No&w"), this);
    du.place(m_now, 246, 18, 50, 14);

    m_filtersOn = new QCheckBox(tr("&Filters:"), this);
    du.placeWide(m_filtersOn, 14, 39, 42, 12);
    // The filter list takes the place of the black frame 109.
    m_layout = new TListLayoutWindow(this);
    m_layout->setObjectName(QStringLiteral("control109"));
    du.place(m_layout, 60, 38, 236, 92);

    m_capture = new QCheckBox(tr("Start &capture"), this);
    du.placeWide(m_capture, 14, 157, 76, 12);
    // The stop trigger's delay: the capture goes on that long after the event, so the buffer
    // holds what followed it too.
    m_delayLabel = new QLabel(tr("&after"), this);
    du.placeWide(m_delayLabel, 92, 159, 20, 8);
    m_delay = new QSpinBox(this);
    m_delay->setObjectName(QStringLiteral("control115"));
    m_delay->setRange(0, Trigger::kMaxStopDelay);
    m_delay->setAccessibleName(tr("Seconds the capture goes on after the stop trigger"));
    m_delayLabel->setBuddy(m_delay);
    du.place(m_delay, 112, 156, 36, 14);
    m_delayUnit = new QLabel(tr("seconds"), this);
    du.placeWide(m_delayUnit, 150, 159, 20, 8);
    m_notify = new QCheckBox(tr("&Notify:"), this);
    du.placeWide(m_notify, 14, 179, 42, 12);
    m_setNotification = new QPushButton(tr("&Set Notification..."), this);
    du.placeWide(m_setNotification, 60, 178, 80, 14);
    m_transmit = new QCheckBox(tr("T&ransmit:"), this);
    du.placeWide(m_transmit, 190, 157, 60, 12);
    m_onePacket = new QRadioButton(tr("&One packet only"), this);
    du.placeWide(m_onePacket, 202, 171, 90, 12);
    m_initiateSend = new QRadioButton(tr("&Initiate send"), this);
    du.placeWide(m_initiateSend, 202, 185, 90, 12);
    auto* transmitGroup = new QButtonGroup(this);
    transmitGroup->addButton(m_onePacket);
    transmitGroup->addButton(m_initiateSend);

    m_buttons.create(this, du, 141, 211, 50, 56, helpTopic());
    // Push buttons in a QDialog are auto-default: with the focus on one, Enter would press it.
    // Switching that off keeps Enter from pressing these four.
    for (QPushButton* button : {m_now, m_setNotification, m_buttons.cancel, m_buttons.help})
        button->setAutoDefault(false);
    setFixedSize(du.x(310), du.y(232));

    connect(m_buttons.ok, &QPushButton::clicked, this, &TrigEdit::accept);
    connect(m_now, &QPushButton::clicked, this, &TrigEdit::now);
    connect(m_setNotification, &QPushButton::clicked, this, &TrigEdit::setNotification);
    connect(m_delay, &QSpinBox::valueChanged, this, &TrigEdit::updateRule);
    // Unlike toggled, clicked is not emitted by setChecked, so loading the boxes in setUp does not
    // write half-loaded values back to the trigger.
    for (QAbstractButton* box : std::initializer_list<QAbstractButton*>{
             m_timeOn, m_filtersOn, m_capture, m_notify, m_transmit, m_onePacket, m_initiateSend})
        connect(box, &QAbstractButton::clicked, this, &TrigEdit::updateRule);
    // A positive delta steps back, a negative one (the up arrow) forward; the edit gets the
    // focus first so that its caret keeps choosing the field.
    connect(m_timeUpDown, &TUpDown::deltaPos, this, [this](int delta) {
        m_time->setFocus();
        m_time->step(delta < 0);
    });
    connect(m_dateUpDown, &TUpDown::deltaPos, this, [this](int delta) {
        m_date->setFocus();
        m_date->step(delta < 0);
    });
}

void TrigEdit::setUp(FiltDoc* filters) {
    setWindowTitle(QString::fromLocal8Bit(m_trigger.name().c_str()));

    m_layout->createHeader();
    if (filters) {
        m_list = new FiltListView(m_layout, TListLayoutWindow::kListId, *filters, m_flags);
        m_layout->attachList(m_list);
    }
    // "Attributes" is 80 pixels at the template's font (53 dialog units), "Filter" the rest.
    const DialogUnits du(font());
    const int attributesWidth = du.x(53);
    // The list's client width: its viewport is only sized once the dialog is shown.
    const int listWidth =
        m_list ? m_list->contentsRect().width() : m_layout->contentsRect().width();
    // The Filter column is never narrower than Attributes: with 80 pixels for Attributes, a list
    // of 300 gives it 220, while a list of 100 gives it 80 instead of 20.
    m_layout->addColumn(tr("Filter"), std::max(listWidth - attributesWidth, attributesWidth), 0);
    m_layout->addColumn(tr("Attributes"), attributesWidth, 1);

    m_timeOn->setChecked(m_trigger.timeTrigger());
    m_filtersOn->setChecked(m_trigger.filterTrigger());

    QDate date;
    QTime time;
    localTriggerTime(m_trigger.triggerTime(), date, time);
    m_date->setDate(date);
    m_time->setTime(time);

    m_capture->setChecked(m_trigger.startStopCapture());
    m_capture->setText(m_trigger.isStart() ? tr("Start &capture") : tr("Stop &capture"));
    m_notify->setChecked(m_trigger.notify());
    // A value that differs from the one held emits valueChanged and so runs updateRule, which
    // copies the check boxes into the trigger. They must be loaded before this line; with Notify
    // still unchecked, for instance, the trigger would lose its notify setting.
    m_delay->setValue(m_trigger.stopDelay());
    for (QWidget* w : std::initializer_list<QWidget*>{m_delayLabel, m_delay, m_delayUnit})
        w->setVisible(!m_trigger.isStart());

    // Triggers never send packets: the Transmit choice is shown, off and disabled.
    m_transmit->setEnabled(false);
    m_initiateSend->setChecked(false);
    m_initiateSend->setEnabled(false);
    m_onePacket->setChecked(false);
    m_onePacket->setEnabled(false);

    // Needed even after the delay was loaded: a stored delay of 0 equals the spin box's initial
    // value and emits nothing, so the enabled states would not be set.
    updateRule();
}

// The controls go into the trigger first, then the trigger's answers set the enabled states, so
// the order matters. Disabling a box leaves its check mark, so the choice is still stored and
// shows again when the box is enabled.
void TrigEdit::updateRule() {
    m_trigger.setTimeTrigger(m_timeOn->isChecked());
    m_trigger.setFilterTrigger(m_filtersOn->isChecked());
    m_trigger.setStartStopCapture(m_capture->isChecked());
    m_trigger.setNotify(m_notify->isChecked());
    if (!m_trigger.isStart())
        m_trigger.setStopDelay(m_delay->value());

    const bool time = m_trigger.timeTrigger();
    for (QWidget* w :
         std::initializer_list<QWidget*>{m_time, m_timeUpDown, m_date, m_dateUpDown, m_now})
        w->setEnabled(time);
    m_layout->setEnabled(m_trigger.filterTrigger());
    const bool condition = m_trigger.hasCondition();
    m_capture->setEnabled(condition);
    m_notify->setEnabled(condition);
    m_setNotification->setEnabled(condition && m_trigger.notify());
    // The delay needs both a condition and the capture action; unticking capture disables the spin
    // box but keeps its number.
    const bool delay = condition && m_trigger.startStopCapture();
    for (QWidget* w : std::initializer_list<QWidget*>{m_delayLabel, m_delay, m_delayUnit})
        w->setEnabled(delay);
}

void TrigEdit::setNotification() {
    // The nested dialog edits the copy's own actions by reference. Its result needs no check,
    // since Cancel leaves them as they were.
    ActionEdit dialog(this, m_trigger.message(), m_trigger.sound());
    runDialog(dialog);
    updateRule();
    // The store gets the working copy even if this dialog is cancelled later; the trigger itself
    // keeps its own values until it is next saved.
    m_trigger.SaveToPreferences();
}

// Changes just the two controls; the trigger copy gets the new moment in accept.
void TrigEdit::now() {
    m_time->setTime(QTime::currentTime());
    m_date->setDate(QDate::currentDate());
}

// Also called from build for the Help button, before setUp has run, so it relies on the trigger
// alone. A name other than kStopName gives the start page.
int TrigEdit::helpTopic() const {
    return m_trigger.name() == Trigger::kStopName ? kStopHelpTopic : kStartHelpTopic;
}

// The time is stored even when the time box is unticked. The other choices need no copying here,
// because updateRule has kept them current.
void TrigEdit::accept() {
    m_trigger.setTriggerTime(triggerTimeOf(m_date->date(), m_time->time()));
    done(kOk);
}

// Overridden because QDialog's own reject would end with 0, not kCancel. Escape arrives here too.
void TrigEdit::reject() {
    done(kCancel);
}

QWidget* TrigEdit::control(int id) const {
    switch (id) {
    case 101:
        return m_capture;
    case 102:
        return m_notify;
    case 103:
        return m_transmit;
    case 104:
        return m_setNotification;
    case 105:
        return m_onePacket;
    case 106:
        return m_initiateSend;
    case 107:
        return m_timeOn;
    case 108:
        return m_filtersOn;
    case 109:
        return m_layout;
    case 110:
        return m_time;
    case 111:
        return m_date;
    case 112:
        return m_timeUpDown;
    case 113:
        return m_dateUpDown;
    case 114:
        return m_now;
    case 115:
        return m_delay;
    default:
        return m_buttons.byId(id);
    }
}
