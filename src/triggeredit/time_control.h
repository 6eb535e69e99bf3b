#pragma once
// TTimeControl: the trigger dialog's time of day as "hh:mm:ss". A step changes the field the
// caret is in (hours, minutes or seconds) and carries into the next field and across midnight;
// only the time of day is kept, so the date beside it never changes with it.

#include "triggeredit/step_edit.h"

#include <QTime>

class TTimeControl : public StepEdit {
    Q_OBJECT
  public:
    TTimeControl(QWidget* parent, int id, QTime initial = QTime::currentTime());

    QTime time() const;
    /// Holds the time of day (to the second) and shows it.
    void setTime(QTime time);

    void step(bool forward) override;
    void redisplay() override;

  private:
    int m_seconds = 0; // since midnight, 0 .. 86399
};
