#pragma once
// LayoutDialog: a dialog that places its controls again when it is resized (proportionally, or
// anchored to its right and bottom edges), and that Escape closes only when it has a Cancel
// control (id 2). The capture panel and the filters window are such dialogs shown as windows.

#include <QDialog>
#include <QRect>

#include <vector>

class LayoutDialog : public QDialog {
    Q_OBJECT
  public:
    explicit LayoutDialog(QWidget* parent = nullptr, Qt::WindowFlags flags = {});

    /// Ties the control's left and right edges to their present percentages of the dialog's
    /// width and, when its centre lies in the lower half, its bottom to the dialog's bottom.
    virtual void placeProportional(QWidget* control, bool flag = false);
    /// Keeps the control's right and bottom edges at their present distances from the dialog's
    /// (stretching it); left and top stay.
    virtual void anchorRightBottom(QWidget* control);
    /// Keeps the control's right edge at its present distance from the dialog's right edge.
    virtual void anchorRight(QWidget* control);

    /// Lays the constrained controls out for the present size.
    void relayout();

  public slots:
    /// Closes as Cancel only when the dialog has a control with id 2.
    void reject() override;

  protected:
    void resizeEvent(QResizeEvent* event) override;

  private:
    enum class Rule { Proportional, RightBottom, Right };
    struct Constraint {
        QWidget* control;
        Rule rule;
        int leftPercent = 0;
        int rightPercent = 0;
        bool keepBottom = false;
        int rightDistance = 0;
        int bottomDistance = 0;
        QRect original{};
    };
    /// The area controls are measured in: the dialog's rectangle shrunk by 4 pixels a side.
    QRect layoutArea() const;
    std::vector<Constraint> m_constraints;
};
