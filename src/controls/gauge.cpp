#include "controls/gauge.h"

#include <QPainter>
#include <QStyleOptionFrame>

#include <algorithm>

namespace {
constexpr int kInset = 2;
}

TGauge::TGauge(QWidget* parent, int minimum, int maximum)
    : QWidget(parent), m_min(minimum), m_max(maximum), m_value(minimum) {
    setMinimumHeight(12);
}

void TGauge::setRange(int minimum, int maximum) {
    m_min = minimum;
    m_max = std::max(minimum, maximum);
    m_value = std::clamp(m_value, m_min, m_max);
    update();
}

void TGauge::setValue(int value) {
    value = std::clamp(value, m_min, m_max);
    if (value == m_value)
        return;
    m_value = value;
    update();
}

void TGauge::setBarColor(const QColor& color) {
    if (color == m_color)
        return;
    m_color = color;
    update();
}

int TGauge::filledWidth() const {
    const int inner = std::max(0, width() - 2 * kInset);
    if (m_max == m_min)
        return 0;
    return int(int64_t(inner) * (m_value - m_min) / (m_max - m_min));
}

void TGauge::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    const QRect all = rect();
    painter.fillRect(all, palette().base());
    // A sunken frame like the edit fields around it.
    painter.setPen(palette().color(QPalette::Mid));
    painter.drawRect(all.adjusted(0, 0, -1, -1));
    const QRect bar(kInset, kInset, filledWidth(), std::max(0, height() - 2 * kInset));
    if (bar.width() > 0)
        painter.fillRect(bar, m_color);
}
