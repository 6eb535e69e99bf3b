#pragma once
// TrigEdit (dialog 2450): edits a working copy of one trigger: its time and date, whether its
// filters count, what it does when it fires and, through the embedded filter list, which filters
// belong to it. The filter marks change the filters at once; everything else reaches the copy,
// which EditTrigger commits when the dialog ends with OK.

#include "controls/dialog_buttons.h"
#include <QDialog>

class QLabel;
class QSpinBox;

class EnableFlag;
class FiltDoc;
class FiltListView;
class QCheckBox;
class QGroupBox;
class QPushButton;
class QRadioButton;
class TDateControl;
class TListLayoutWindow;
class TTimeControl;
class TUpDown;
class Trigger;

class TrigEdit : public QDialog {
    Q_OBJECT
  public:
    static constexpr int kOk = 1;
    static constexpr int kCancel = 2;
    /// The help pages of the Trigger Start and Trigger Stop commands.
    static constexpr int kStartHelpTopic = 1204;
    static constexpr int kStopHelpTopic = 1203;

    /// `filters` is the filter set the list shows (the program's by default); without one the
    /// list stays empty.
    TrigEdit(QWidget* parent, Trigger& workingCopy, const EnableFlag& flagSelector,
             FiltDoc* filters = nullptr);
    ~TrigEdit() override;

    /// The control with a template id (101..114, 1, 2, 9; 109 is the filter list's window).
    QWidget* control(int id) const;
    TTimeControl* timeControl() const { return m_time; }
    TDateControl* dateControl() const { return m_date; }
    TUpDown* timeUpDown() const { return m_timeUpDown; }
    TUpDown* dateUpDown() const { return m_dateUpDown; }
    /// The embedded filter list; null without a filter set.
    FiltListView* filterList() const { return m_list; }
    TListLayoutWindow* listWindow() const { return m_layout; }
    /// The page Help opens: the command that edits this trigger.
    int helpTopic() const;

  public slots:
    /// OK: the shown date and time become the copy's trigger time, then the dialog closes.
    void accept() override;
    void reject() override;

  private:
    void build();
    void setUp(FiltDoc* filters);
    void updateRule();
    void setNotification();
    void now();

    Trigger& m_trigger;
    const EnableFlag& m_flags;

    QCheckBox* m_timeOn = nullptr;         // 107
    TTimeControl* m_time = nullptr;        // 110
    TUpDown* m_timeUpDown = nullptr;       // 112
    TDateControl* m_date = nullptr;        // 111
    TUpDown* m_dateUpDown = nullptr;       // 113
    QPushButton* m_now = nullptr;          // 114
    QCheckBox* m_filtersOn = nullptr;      // 108
    TListLayoutWindow* m_layout = nullptr; // over 109
    FiltListView* m_list = nullptr;        // 201
    QCheckBox* m_capture = nullptr;        // 101
    QLabel* m_delayLabel = nullptr;        // stop trigger only
    QSpinBox* m_delay = nullptr;           // 115, stop trigger only
    QLabel* m_delayUnit = nullptr;
    QCheckBox* m_notify = nullptr;            // 102
    QPushButton* m_setNotification = nullptr; // 104
    QCheckBox* m_transmit = nullptr;          // 103
    QRadioButton* m_onePacket = nullptr;      // 105
    QRadioButton* m_initiateSend = nullptr;   // 106
    DialogButtons m_buttons;                  // 1, 2, 9
};
