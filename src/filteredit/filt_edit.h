#pragma once
// FiltEdit (dialog 2501, "Filter Settings"): edits one filter in place; Cancel puts back what
// the filter was when the dialog was made.

#include "controls/dialog_buttons.h"
#include "filters/filter.h"

#include <QDialog>

#include <memory>

class CelButton;
class QButtonGroup;
class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class TColorSelector;
class psValidator;

class FiltEdit : public QDialog {
    Q_OBJECT
  public:
    /// Result codes of a run.
    static constexpr int kOk = 1;
    static constexpr int kCancel = 2;
    static constexpr int kAddMore = 126;

    FiltEdit(QWidget* owner, Filter& filter, bool newFilter);
    ~FiltEdit() override;

    /// The control with a template id (101..126, 1, 2, 9), for tests and accessibility checks.
    QWidget* control(int id) const;
    CelButton* directionPicture() const { return m_direction; }
    TColorSelector* colorSelector() const { return m_colors; }
    const Filter& filter() const { return m_filter; }

  public slots:
    void reject() override;

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    void build();
    void setUp();
    void kindChanged();
    void enablingRule();
    void addressCheckRule();
    void directionPictureRule();
    void protocolTextRule();
    void protocolRule();
    void offsetRule();
    /// Steps 1 and 2 of the OK rule (and the name check); true when the filter may be stored.
    bool checksPass();
    bool strictCheck(QLineEdit* edit, psValidator& validator);
    /// Whether the edit's text is a valid address, without saying anything.
    static bool quietlyValid(QLineEdit* edit, psValidator& validator);
    /// Why the filter as ticked matches every packet, empty when it does not.
    QString matchesEverythingReason() const;
    /// Says that the filter matches every packet and asks whether to keep it; true when it does
    /// not match everything or the user keeps it.
    bool keepsMatchingEverything();
    void storeSteps();
    void finish(int code);

    Filter& m_filter;
    Filter m_saved;
    bool m_newFilter;
    std::unique_ptr<psValidator> m_validator1;
    std::unique_ptr<psValidator> m_validator2;
    QWidget* m_lastFocus = nullptr;

    QLineEdit* m_name = nullptr;             // 101
    QCheckBox* m_addressOn = nullptr;        // 102
    QGroupBox* m_address1Box = nullptr;      // 103
    QRadioButton* m_address1 = nullptr;      // 104
    QLineEdit* m_address1Edit = nullptr;     // 105
    QRadioButton* m_address1Any = nullptr;   // 106
    QLabel* m_typeLabel = nullptr;           // 107
    QComboBox* m_kind = nullptr;             // 108
    CelButton* m_direction = nullptr;        // 109
    QCheckBox* m_oneToTwo = nullptr;         // 110
    QCheckBox* m_twoToOne = nullptr;         // 111
    QGroupBox* m_address2Box = nullptr;      // 112
    QRadioButton* m_address2 = nullptr;      // 113
    QLineEdit* m_address2Edit = nullptr;     // 114
    QRadioButton* m_address2Any = nullptr;   // 115
    QCheckBox* m_protocolOn = nullptr;       // 116
    QPushButton* m_protocolButton = nullptr; // 117
    QLabel* m_protocolText = nullptr;        // 118
    QCheckBox* m_offsetOn = nullptr;         // 119
    QPushButton* m_offsetButton = nullptr;   // 120
    QCheckBox* m_errorOn = nullptr;          // 121
    QCheckBox* m_crcAlign = nullptr;         // 122
    QCheckBox* m_runtOversize = nullptr;     // 123
    TColorSelector* m_colors = nullptr;      // over 124
    QPushButton* m_nameTable = nullptr;      // 125
    QPushButton* m_addMore = nullptr;        // 126
    DialogButtons m_buttons;                 // 1, 2, 9
};
