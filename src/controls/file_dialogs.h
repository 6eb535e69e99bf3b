#pragma once
// The program's file dialogs: the desktop-neutral Qt file dialogs, centred on the screen of the
// window that opened them when they first show. Filter texts keep the program's "Name
// (*.ext)|*.ext|" form.

#include <QFileDialog>
#include <QString>
#include <QStringList>

/// What a file dialog starts from and, after it ran, what the user chose.
struct TOpenSaveData {
    QString filter;   // "Description|pattern|..." pairs
    QString fileName; // initial, then chosen (full path)
    QString initialDir;
    QString defaultExt;  // without the dot; empty for none
    int filterIndex = 1; // 1-based: the filter chosen
    bool overwritePrompt = false;
    bool fileMustExist = false;
    int error = 0;
};

/// Turns "Pakscope Packet File (*.pkt)|*.pkt|" into Qt name filters.
QStringList nameFiltersFrom(const QString& pipeText);

/// Widens the detail view's Size, Type and Date Modified columns to their longest texts (the
/// dialog widens with them) and lets the Name column take the rest.
void fitFileColumns(QFileDialog& dialog);

class TMyFileDialog : public QFileDialog {
    Q_OBJECT
  public:
    /// Runs the dialog: 1 when the user confirms (data then holds the name and the filter
    /// index), 2 otherwise.
    int Execute();

  protected:
    TMyFileDialog(QWidget* parent, TOpenSaveData& data, const QString& title, AcceptMode mode);
    void showEvent(QShowEvent* event) override;

  private:
    void centreOnOwner();
    TOpenSaveData& m_data;
    bool m_centred = false;
};

class TMyFileOpenDialog : public TMyFileDialog {
    Q_OBJECT
  public:
    TMyFileOpenDialog(QWidget* parent, TOpenSaveData& data, const QString& title = QString());
};

class TMyFileSaveDialog : public TMyFileDialog {
    Q_OBJECT
  public:
    TMyFileSaveDialog(QWidget* parent, TOpenSaveData& data, const QString& title = QString());
};
