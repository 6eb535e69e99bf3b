/*
 * Keeps controls in place relative to the dialog's edges as its size changes. Each placing call
 * records a constraint from the control's geometry at that moment, and every resize replays the
 * constraints in the order they were added. So a control must have its intended geometry, and the
 * dialog its matching size, before the call. The list holds plain pointers, so a control must live
 * as long as layouts can run.
 */
#include "controls/layout_dialog.h"

#include "controls/control_id.h"

#include <QResizeEvent>

namespace {
constexpr int kMargin = 4;
}

LayoutDialog::LayoutDialog(QWidget* parent, Qt::WindowFlags flags) : QDialog(parent, flags) {}

QRect LayoutDialog::layoutArea() const {
    return rect().adjusted(kMargin, kMargin, -kMargin, -kMargin);
}

void LayoutDialog::placeProportional(QWidget* control, bool) {
    const QRect area = layoutArea();
    const QRect g = control->geometry();
    Constraint c{control, Rule::Proportional};
    // Keeps the divisions below from dividing by zero in a dialog no wider than its margins.
    const int width = std::max(1, area.width());
    c.leftPercent = (g.left() - area.left()) * 100 / width;
    // QRect's right() is the last pixel inside, hence the + 1. In an area 400 wide starting at 4,
    // a control from 104 to 203 gets 25 and 50 per cent.
    c.rightPercent = (g.right() + 1 - area.left()) * 100 / width;
    c.keepBottom = g.center().y() > rect().height() / 2;
    c.bottomDistance = area.bottom() - g.bottom();
    c.original = g;
    m_constraints.push_back(c);
}

void LayoutDialog::anchorRightBottom(QWidget* control) {
    const QRect area = layoutArea();
    const QRect g = control->geometry();
    Constraint c{control, Rule::RightBottom};
    c.rightDistance = area.right() - g.right();
    c.bottomDistance = area.bottom() - g.bottom();
    c.original = g;
    m_constraints.push_back(c);
}

void LayoutDialog::anchorRight(QWidget* control) {
    const QRect g = control->geometry();
    Constraint c{control, Rule::Right};
    // Measured against the dialog's own rectangle, not the shrunk one.
    c.rightDistance = rect().right() - g.right();
    c.original = g;
    m_constraints.push_back(c);
}

void LayoutDialog::relayout() {
    const QRect area = layoutArea();
    for (const Constraint& c : m_constraints) {
        QRect g = c.control->geometry();
        switch (c.rule) {
        case Rule::Proportional: {
            const int left = area.left() + area.width() * c.leftPercent / 100;
            // At an area width of 600 those 25 and 50 per cent give 154 and 304, a control 150
            // wide.
            const int right = area.left() + area.width() * c.rightPercent / 100;
            g.setLeft(left);
            g.setWidth(std::max(1, right - left));
            // moveBottom shifts the control without changing its height.
            if (c.keepBottom)
                g.moveBottom(area.bottom() - c.bottomDistance);
            break;
        }
        case Rule::RightBottom:
            g.setRight(area.right() - c.rightDistance);
            g.setBottom(area.bottom() - c.bottomDistance);
            break;
        case Rule::Right:
            // moveRight keeps the width, so the control slides, whereas setRight above stretches
            // it.
            g.moveRight(rect().right() - c.rightDistance);
            break;
        }
        c.control->setGeometry(g);
    }
}

void LayoutDialog::reject() {
    // Without a Cancel control Escape does nothing: such dialogs are windows, not questions.
    if (findControl(this, 2))
        QDialog::reject();
}

void LayoutDialog::resizeEvent(QResizeEvent* event) {
    QDialog::resizeEvent(event);
    relayout();
}
