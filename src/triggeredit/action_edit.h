#pragma once
// ActionEdit (dialog 2451, "Notification"): edits a trigger's two notification actions, the
// message box (on or off, and its text) and the sound (on or off, and which ".wav" file of the
// program directory). OK stores the controls into the actions; Cancel leaves them as they were.

#include "controls/dialog_buttons.h"
#include <QDialog>

class ActionMessage;
class ActionSound;
class QCheckBox;
class QComboBox;
class QPlainTextEdit;
class QPushButton;

class ActionEdit : public QDialog {
    Q_OBJECT
  public:
    static constexpr int kOk = 1;
    static constexpr int kCancel = 2;
    /// Characters of the message that OK keeps (a line break counts as two).
    static constexpr int kMaxMessage = 259;

    ActionEdit(QWidget* parent, ActionMessage& message, ActionSound& sound);

    /// The control with a template id (101, 102, 107, 108, 1, 2, 9).
    QWidget* control(int id) const;
    QComboBox* soundList() const { return m_soundList; }
    QPlainTextEdit* messageEdit() const { return m_messageEdit; }

    /// The ".wav" files of the current directory (the program directory) and of an installed
    /// program's share folder, names only, each once, sorted without regard to case.
    static QStringList soundFiles();
    /// The row the list starts on for a stored name: the name itself, else the first file that
    /// begins with it (searching from the second row round to the first), else "Trigger.wav" the
    /// same way, else the first row; -1 for an empty list.
    static int initialRow(const QStringList& files, const QString& stored);

  public slots:
    void reject() override;

  private:
    void build();
    void setUp();
    void store();
    void preview(int row);

    ActionMessage& m_message;
    ActionSound& m_sound;
    QCheckBox* m_messageOn = nullptr;        // 101
    QPlainTextEdit* m_messageEdit = nullptr; // 102
    QCheckBox* m_soundOn = nullptr;          // 107
    QComboBox* m_soundList = nullptr;        // 108
    DialogButtons m_buttons;                 // 1, 2, 9
};
