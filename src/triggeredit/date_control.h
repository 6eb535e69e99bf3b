#pragma once
// TDateControl: the trigger dialog's date as "March 5, 1998". A step moves it by one day and
// selects the whole text.

#include "triggeredit/step_edit.h"

#include <QDate>

class TDateControl : public StepEdit {
    Q_OBJECT
  public:
    TDateControl(QWidget* parent, int id, QDate initial = QDate::currentDate());

    /// The first and last days a trigger time (signed 32-bit seconds since 1970) holds in every
    /// time zone: stepping stops there instead of wrapping to a time long past.
    static QDate firstDate();
    static QDate lastDate();

    QDate date() const { return m_date; }
    /// Holds the date (kept within firstDate .. lastDate) and shows it.
    void setDate(QDate date);
    /// The text the control shows for a date.
    static QString dateText(QDate date);

    void step(bool forward) override;
    void redisplay() override;

  private:
    QDate m_date;
};
