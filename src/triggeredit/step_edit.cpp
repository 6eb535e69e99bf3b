#include "triggeredit/step_edit.h"

#include <QKeyEvent>
#include <QMouseEvent>

namespace {

// Keys that move the caret or the selection, or copy: the edit handles them itself.
bool isNavigation(QKeyEvent* event) {
    static const QKeySequence::StandardKey kKeys[] = {
        QKeySequence::MoveToNextChar,     QKeySequence::MoveToPreviousChar,
        QKeySequence::MoveToNextWord,     QKeySequence::MoveToPreviousWord,
        QKeySequence::MoveToStartOfLine,  QKeySequence::MoveToEndOfLine,
        QKeySequence::MoveToStartOfBlock, QKeySequence::MoveToEndOfBlock,
        QKeySequence::SelectNextChar,     QKeySequence::SelectPreviousChar,
        QKeySequence::SelectNextWord,     QKeySequence::SelectPreviousWord,
        QKeySequence::SelectStartOfLine,  QKeySequence::SelectEndOfLine,
        QKeySequence::SelectStartOfBlock, QKeySequence::SelectEndOfBlock,
        QKeySequence::SelectAll,          QKeySequence::Copy};
    for (QKeySequence::StandardKey key : kKeys)
        if (event->matches(key))
            return true;
    return event->key() == Qt::Key_Home || event->key() == Qt::Key_End;
}

} // namespace

StepEdit::StepEdit(QWidget* parent, int id) : QLineEdit(parent), m_id(id) {
    // Not QLineEdit's read-only mode, which hides the caret: the caret chooses the stepped field.
    // Whatever still reaches the text through the edit's own handling is put back at once.
    setContextMenuPolicy(Qt::NoContextMenu);
    setAcceptDrops(false);
    setDragEnabled(false);
    setAttribute(Qt::WA_InputMethodEnabled, false);
    connect(this, &QLineEdit::textEdited, this, [this] { redisplay(); });
}

void StepEdit::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Up || event->key() == Qt::Key_Down) {
        step(event->key() == Qt::Key_Up);
        event->accept();
    } else if (isNavigation(event)) {
        QLineEdit::keyPressEvent(event);
    } else {
        // Enter, Escape and the rest go on to the dialog; typing changes nothing.
        event->ignore();
    }
}

void StepEdit::inputMethodEvent(QInputMethodEvent* event) {
    event->ignore();
}

void StepEdit::mouseReleaseEvent(QMouseEvent* event) {
    // The middle button would paste the X11 selection.
    if (event->button() == Qt::MiddleButton) {
        event->accept();
        return;
    }
    QLineEdit::mouseReleaseEvent(event);
}
