/*
 * Builds the modal box that says why a typed value was refused: the value in quotes with the
 * reason after it, then a group of examples. showValidatorError fills it from the validator's last
 * check, so it has to run after the failed check and before the validator checks another text.
 */
#include "filteredit/addr_err_dlg.h"

#include "controls/ansi_text.h"
#include "controls/dialog_runner.h"
#include "protocols/ps_validator.h"

#include <QDialogButtonBox>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

AddrErrDlg::AddrErrDlg(QWidget* owner, const QString& text, const QString& message,
                       const QString& examples)
    : QDialog(owner) {
    setWindowTitle(tr("Error"));
    setObjectName(QStringLiteral("AddrErrDlg"));
    auto* layout = new QVBoxLayout(this);
    m_message = new QLabel(QLatin1Char('"') + text + QStringLiteral("\" ") + message, this);
    m_message->setObjectName(QStringLiteral("text101"));
    m_message->setWordWrap(true);
    // The label quotes what the user typed; as plain text, angle brackets in it are shown and not
    // taken for rich text.
    m_message->setTextFormat(Qt::PlainText);
    // A wrapping label can shrink to a narrow column, so it is kept at least 50 average characters
    // wide.
    m_message->setMinimumWidth(m_message->fontMetrics().averageCharWidth() * 50);
    layout->addWidget(m_message);
    auto* group = new QGroupBox(tr("Examples"), this);
    auto* groupLayout = new QVBoxLayout(group);
    QString lines = examples;
    // A line feed alone breaks a line in plain text, so the carriage return of each pair is
    // dropped.
    lines.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    m_examples = new QLabel(lines, group);
    m_examples->setObjectName(QStringLiteral("text102"));
    m_examples->setTextFormat(Qt::PlainText);
    groupLayout->addWidget(m_examples);
    layout->addWidget(group);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok, this);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    layout->addWidget(buttons);
    setAccessibleName(windowTitle());
    setAccessibleDescription(m_message->text());
}

QString AddrErrDlg::messageText() const {
    return m_message->text();
}

QString AddrErrDlg::examplesText() const {
    return m_examples->text();
}

void showValidatorError(const psValidator& validator, QWidget* owner) {
    // Shown without an owner window in the original; owned here so it stays above the dialog.
    AddrErrDlg dialog(owner, ansiToQt(validator.text()), QString::fromLatin1(validator.message()),
                      QString::fromLatin1(validator.examples()));
    runDialog(dialog);
}
