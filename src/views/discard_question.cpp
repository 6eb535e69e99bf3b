/*
 * Asks what to do with unsaved packets and turns the pressed button into a DiscardAnswer; saving
 * or discarding is left to the caller.
 */
#include "views/discard_question.h"

#include "controls/dialog_runner.h"

#include <QAbstractButton>
#include <QMessageBox>

DiscardAnswer askDiscardPackets(QWidget* owner, uint32_t count) {
    const QString text = count == 1 ? QStringLiteral("Discard 1 unsaved packet?")
                                    : QStringLiteral("Discard %1 unsaved packets?").arg(count);
    QMessageBox box(QMessageBox::Warning, QStringLiteral("Tracelet"), text,
                    QMessageBox::Save | QMessageBox::Discard | QMessageBox::Cancel, owner);
    box.setObjectName(QStringLiteral("DiscardQuestion"));
    box.setDefaultButton(QMessageBox::Save);
    box.setEscapeButton(QMessageBox::Cancel);
    // Alt+S and Alt+D answer from the keyboard, as in the desktop's own save questions.
    box.button(QMessageBox::Save)->setText(QStringLiteral("&Save"));
    box.button(QMessageBox::Discard)->setText(QStringLiteral("&Discard"));
    // Any result other than Save or Discard, Escape included, becomes Cancel, so that packets are
    // given up only on an explicit answer.
    switch (runDialog(box)) {
    case QMessageBox::Save:
        return DiscardAnswer::Save;
    case QMessageBox::Discard:
        return DiscardAnswer::Discard;
    default:
        return DiscardAnswer::Cancel;
    }
}
