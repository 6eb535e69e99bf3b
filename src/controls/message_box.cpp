#include "controls/message_box.h"

#include "controls/dialog_runner.h"

#include <QApplication>

void showMessageBox(QWidget* owner, const QString& text, const QString& caption,
                    QMessageBox::Icon icon) {
    QMessageBox box(icon, caption.isEmpty() ? QApplication::applicationDisplayName() : caption,
                    text, QMessageBox::Ok, owner);
    runDialog(box);
}
