/*
 * Stacks two arrow buttons and turns a click into a signed deltaPos signal, -1 for up and 1 for
 * down; the receiver does the stepping.
 */
#include "triggeredit/up_down.h"

#include <QToolButton>

namespace {
QToolButton* arrowButton(QWidget* parent, Qt::ArrowType arrow, const QString& name) {
    auto* button = new QToolButton(parent);
    button->setArrowType(arrow);
    // Holding an arrow down repeats clicked, and with it the step.
    button->setAutoRepeat(true);
    // The edit beside it keeps the focus, so the caret still tells which field steps.
    button->setFocusPolicy(Qt::NoFocus);
    button->setAccessibleName(name);
    return button;
}
} // namespace

TUpDown::TUpDown(QWidget* parent, int id) : QWidget(parent), m_id(id) {
    m_up = arrowButton(this, Qt::UpArrow, tr("Later"));
    m_down = arrowButton(this, Qt::DownArrow, tr("Earlier"));
    connect(m_up, &QToolButton::clicked, this, [this] { emit deltaPos(-1); });
    connect(m_down, &QToolButton::clicked, this, [this] { emit deltaPos(1); });
}

void TUpDown::resizeEvent(QResizeEvent*) {
    const int half = height() / 2;
    m_up->setGeometry(0, 0, width(), half);
    // The lower arrow takes the odd pixel: a height of 21 gives 10 and 11.
    m_down->setGeometry(0, half, width(), height() - half);
}
