#pragma once
// StepEdit: the base of the trigger dialog's time and date edits. Its text changes only by
// stepping (the up and down arrows, or the dialog's up-down controls) or when the dialog sets a
// value: typing, pasting and dropping change nothing, while the caret still moves so that the
// user can pick the field that a step changes.

#include <QLineEdit>

class StepEdit : public QLineEdit {
    Q_OBJECT
  public:
    StepEdit(QWidget* parent, int id);

    int id() const { return m_id; }
    /// One step: forward (later) when `forward`, else back.
    virtual void step(bool forward) = 0;
    /// Shows the held value.
    virtual void redisplay() = 0;

  protected:
    void keyPressEvent(QKeyEvent* event) override;
    void inputMethodEvent(QInputMethodEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

  private:
    int m_id;
};
