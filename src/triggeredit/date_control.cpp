/*
 * Keeps one day and shows it as English text. The constructor and each step go through setDate,
 * which limits the day and then redraws, so the text and the held day stay in agreement.
 */
#include "triggeredit/date_control.h"

#include <algorithm>

namespace {
// English month names whatever the desktop's language, as the dialog's other texts are.
const char* const kMonths[12] = {"January",   "February", "March",    "April",
                                 "May",       "June",     "July",     "August",
                                 "September", "October",  "November", "December"};
} // namespace

TDateControl::TDateControl(QWidget* parent, int id, QDate initial) : StepEdit(parent, id) {
    setAccessibleName(tr("Trigger date"));
    setDate(initial);
}

QDate TDateControl::firstDate() {
    return QDate(1901, 12, 15);
}

QDate TDateControl::lastDate() {
    return QDate(2038, 1, 17);
}

void TDateControl::setDate(QDate date) {
    // An invalid date becomes today. The clamp below makes a step past either end stay put:
    // January 17, 2038 plus one day is January 17 again.
    if (!date.isValid())
        date = QDate::currentDate();
    m_date = std::clamp(date, firstDate(), lastDate());
    redisplay();
}

QString TDateControl::dateText(QDate date) {
    return QStringLiteral("%1 %2, %3")
        .arg(QLatin1String(kMonths[date.month() - 1]))
        .arg(date.day())
        .arg(date.year(), 4, 10, QLatin1Char('0'));
}

void TDateControl::redisplay() {
    setText(dateText(m_date));
}

void TDateControl::step(bool forward) {
    setDate(m_date.addDays(forward ? 1 : -1));
    selectAll();
}
