#pragma once
// What a screen reader is told of controls whose Qt defaults say too little: a top-level window
// that Qt would call a "filler", and a spin box whose arrows keep a narrower range than the one
// it accepts while typing (so that OK can name the range). Qt makes a widget's accessible
// interface once, at the first change it announces (a title, a name): call these before those.

#include <QAccessibleWidget>

class QSpinBox;
class QWidget;

/// A control a screen reader reads as one value from 0 (a gauge, a strip of choices): the value
/// interface and the Value text are given here, the figures by the control's own interface.
class AccessibleValueWidget : public QAccessibleWidget, public QAccessibleValueInterface {
  public:
    AccessibleValueWidget(QWidget* widget, QAccessible::Role role)
        : QAccessibleWidget(widget, role) {}
    void* interface_cast(QAccessible::InterfaceType type) override;
    QString text(QAccessible::Text t) const override;
    QVariant minimumValue() const override { return 0; }
    QVariant minimumStepSize() const override { return 1; }

  protected:
    /// The value as it is read out.
    virtual QString valueText() const = 0;
};

/// The top-level `window` is announced as a window (Qt's default for a plain widget is a filler
/// or a label).
void ExposeAsWindow(QWidget* window);

/// The spin box reports `low` to `high` as its range, whatever it accepts while typing.
void ExposeRange(QSpinBox* box, int low, int high);
