#pragma once
// AddrErrDlg (dialog 2505): why a typed address or protocol value was refused, with examples.

#include <QDialog>

class QLabel;
class psValidator;

class AddrErrDlg : public QDialog {
    Q_OBJECT
  public:
    AddrErrDlg(QWidget* owner, const QString& text, const QString& message,
               const QString& examples);

    QString messageText() const;
    QString examplesText() const;

  private:
    QLabel* m_message;  // 101
    QLabel* m_examples; // 102
};

/// The validator's error report for the text it last checked, run modally.
void showValidatorError(const psValidator& validator, QWidget* owner);
