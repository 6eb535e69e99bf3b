/*
 * Draws a value within a range as a filled bar and reports it to assistive technology as a
 * percentage. The setters change the state and ask for a repaint, and paintEvent takes the bar's
 * length from filledWidth(). The accessible object keeps no value of its own: it asks the gauge
 * for percent() each time.
 */
#include "controls/gauge.h"

#include "controls/accessibility.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QPainter>
#include <QStyleOptionFrame>

#include <algorithm>

namespace {
// The frame takes the outermost pixel, so an inset of 2 leaves one pixel of background between it
// and the bar.
constexpr int kInset = 2;

// What a screen reader gets of the gauge: a progress bar with its value, in per cent of the range.
class GaugeAccessible : public AccessibleValueWidget {
  public:
    explicit GaugeAccessible(TGauge* gauge)
        : AccessibleValueWidget(gauge, QAccessible::ProgressBar) {}
    TGauge* gauge() const { return static_cast<TGauge*>(widget()); }
    QString valueText() const override {
        return QString::number(gauge()->percent()) + QStringLiteral(" %");
    }
    QVariant currentValue() const override { return gauge()->percent(); }
    // Does nothing, so assistive technology can read the gauge but not set it.
    void setCurrentValue(const QVariant&) override {}
    QVariant maximumValue() const override { return 100; }
};

QAccessibleInterface* gaugeFactory(const QString& className, QObject* object) {
    if (className == QLatin1String("TGauge") && object && object->isWidgetType())
        return new GaugeAccessible(static_cast<TGauge*>(object));
    // Null tells Qt that this factory does not handle the class, so it goes on looking.
    return nullptr;
}

} // namespace

TGauge::TGauge(QWidget* parent, int minimum, int maximum)
    : QWidget(parent), m_min(minimum), m_max(maximum), m_value(minimum) {
    // The static's initialiser runs once, so later gauges do not install the factory again.
    static const bool installed = (QAccessible::installFactory(gaugeFactory), true);
    (void)installed;
    setMinimumHeight(12);
}

int TGauge::percent() const {
    // Adding half the range rounds to the nearest per cent: 125 in 0 to 1000 gives (12500 + 500) /
    // 1000 = 13. An empty range gives 0 instead of dividing by zero.
    return m_max > m_min
               ? int((int64_t(m_value - m_min) * 100 + (m_max - m_min) / 2) / (m_max - m_min))
               : 0;
}

void TGauge::setRange(int minimum, int maximum) {
    m_min = minimum;
    // A maximum below the minimum collapses the range to the minimum, which also keeps the clamp's
    // bounds in order.
    m_max = std::max(minimum, maximum);
    m_value = std::clamp(m_value, m_min, m_max);
    update();
}

void TGauge::setValue(int value) {
    value = std::clamp(value, m_min, m_max);
    if (value == m_value)
        return;
    const int before = percent();
    m_value = value;
    update();
    // Announces only a changed percentage: in 0 to 1000, going from 500 to 504 repaints but stays
    // at 50, while 505 rounds to 51 and is reported.
    if (percent() != before) {
        QAccessibleValueChangeEvent event(this, percent());
        QAccessible::updateAccessibility(&event);
    }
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
    // Rounds down, so the bar is full only at the maximum. A gauge 200 pixels wide has 196 inside;
    // 250 in 0 to 1000 fills 49.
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
