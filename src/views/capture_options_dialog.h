#pragma once
// TCaptureOptionsDialog (dialog 2103 "Capture Buffer Options"): what happens when the buffer is
// full, per-packet slicing and the buffer size, read from and written to the "Capture" section
// of the preference store. The capture document applies the stored values.

#include <QDialog>

#include <functional>

class QCheckBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QSpinBox;
class psCapView;

class TCaptureOptionsDialog : public QDialog {
    Q_OBJECT
  public:
    /// `view` (may be null) asks before a new buffer size throws unsaved packets away.
    explicit TCaptureOptionsDialog(QWidget* parent, psCapView* view = nullptr);

    /// Chooses the file of store-to-disk (button 107); false on cancel. The program asks with
    /// the open dialog; tests answer directly.
    std::function<bool(QString& path)> chooseQuickSaveFile;

    /// The rules as the Part names them; public so tests can see their effect directly.
    void groupRule();
    void fileRule();
    void sliceRule();
    void SetFile();

  public slots:
    void accept() override;

  private:
    struct Range {
        int low;
        int high;
    };
    /// False (after the range message, with the focus on the edit) when the enabled edit's
    /// value lies outside its range.
    bool checkRange(QWidget* edit, const QString& text, Range range);

    psCapView* m_view;
    QRadioButton* m_stop;
    QRadioButton* m_continuous;
    QGroupBox* m_whenFull;
    QRadioButton* m_discard;
    QRadioButton* m_overwrite;
    QRadioButton* m_store;
    QLabel* m_fileLabel;
    QPushButton* m_setFile;
    QLabel* m_useLabel;
    QSpinBox* m_maxFile;
    QLabel* m_megabytes;
    QCheckBox* m_slicing;
    QSpinBox* m_slice;
    QLineEdit* m_bufferSize;
};
