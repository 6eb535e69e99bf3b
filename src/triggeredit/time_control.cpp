/*
 * Holds a time of day as seconds since midnight and shows it as three two-digit fields; the caret
 * or selection picks the one a step changes.
 */
#include "triggeredit/time_control.h"

namespace {
constexpr int kDay = 24 * 60 * 60;
}

TTimeControl::TTimeControl(QWidget* parent, int id, QTime initial) : StepEdit(parent, id) {
    setAccessibleName(tr("Trigger time"));
    setTime(initial);
}

QTime TTimeControl::time() const {
    return QTime(0, 0).addSecs(m_seconds);
}

void TTimeControl::setTime(QTime time) {
    m_seconds = time.isValid() ? time.msecsSinceStartOfDay() / 1000 : 0;
    redisplay();
}

void TTimeControl::redisplay() {
    setText(QString::asprintf("%2.2d:%2.2d:%2.2d", m_seconds / 3600, m_seconds / 60 % 60,
                              m_seconds % 60));
}

void TTimeControl::step(bool forward) {
    // With no selection the caret is where the selection starts.
    const int p = hasSelectedText() ? selectionStart() : cursorPosition();
    const int amount = p < 3 ? 3600 : p < 6 ? 60 : 1;
    const int field = p < 3 ? 0 : p < 6 ? 3 : 6;
    // The remainder can be negative, hence the added kDay: 00:00:00 one second back gives -1, then
    // 86399, shown as 23:59:59.
    m_seconds = ((m_seconds + (forward ? amount : -amount)) % kDay + kDay) % kDay;
    redisplay();
    // setText dropped the selection; selecting the field again lets a repeated step hit the same
    // one.
    setSelection(field, 2);
}
