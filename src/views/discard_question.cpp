#include "views/discard_question.h"

#include "controls/dialog_runner.h"

#include <QMessageBox>

DiscardAnswer askDiscardPackets(QWidget* owner, uint32_t count) {
    const QString text = count == 1 ? QStringLiteral("Discard 1 unsaved packet?")
                                    : QStringLiteral("Discard %1 unsaved packets?").arg(count);
    QMessageBox box(QMessageBox::Warning, QStringLiteral("Tracelet"), text,
                    QMessageBox::Save | QMessageBox::Discard | QMessageBox::Cancel, owner);
    box.setObjectName(QStringLiteral("DiscardQuestion"));
    box.setDefaultButton(QMessageBox::Save);
    box.setEscapeButton(QMessageBox::Cancel);
    switch (runDialog(box)) {
    case QMessageBox::Save:
        return DiscardAnswer::Save;
    case QMessageBox::Discard:
        return DiscardAnswer::Discard;
    default:
        return DiscardAnswer::Cancel;
    }
}
