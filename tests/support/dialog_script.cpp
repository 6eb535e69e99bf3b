/*
 * A script acts as the dialog runner from its construction to its destruction. run() shows each
 * dialog it is handed and passes it to the step at the front of a queue, which works it and
 * supplies the result. Each step is used once, in the order added.
 */
#include "support/dialog_script.h"

#include "controls/dialog_runner.h"

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QTest>

DialogScript::DialogScript() {
    setDialogRunner([this](QDialog& dialog) { return run(dialog); });
}

DialogScript::~DialogScript() {
    setDialogRunner(nullptr);
}

DialogScript& DialogScript::then(Step step) {
    m_steps.push_back(std::move(step));
    return *this;
}

DialogScript& DialogScript::thenMessage(QString* text, QString* title) {
    return then([text, title](QDialog& dialog) {
        auto* box = qobject_cast<QMessageBox*>(&dialog);
        if (text)
            *text = box ? box->text() : QString();
        if (title)
            *title = dialog.windowTitle();
        dialog.accept();
        return dialog.result();
    });
}

int DialogScript::run(QDialog& dialog) {
    seen << dialog.windowTitle();
    dialog.setResult(0);
    dialog.show();
    QApplication::processEvents();
    if (m_steps.empty()) {
        unexpected << dialog.windowTitle();
        dialog.reject();
        return dialog.result();
    }
    // Taken off the queue before it is called, so a step that opens another dialog re-enters run()
    // and meets the next step, not itself.
    Step step = std::move(m_steps.front());
    m_steps.pop_front();
    const int result = step(dialog);
    dialog.hide();
    return result;
}

int clickFor(QDialog& dialog, QAbstractButton* button) {
    QTest::mouseClick(button, Qt::LeftButton);
    return dialog.result();
}
