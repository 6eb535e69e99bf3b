#pragma once
// TGauge: the capture buffer's usage bar, a solid horizontal bar drawn by the gauge itself (not
// the desktop's progress bar, whose style would ignore the colour) with no text.

#include <QColor>
#include <QWidget>

class TGauge : public QWidget {
    Q_OBJECT
  public:
    TGauge(QWidget* parent, int minimum = 0, int maximum = 1000);

    void setRange(int minimum, int maximum);
    void setValue(int value);
    void setBarColor(const QColor& color);
    int value() const { return m_value; }
    int minimum() const { return m_min; }
    int maximum() const { return m_max; }
    /// The value in per cent of the range, rounded: what a screen reader reads.
    int percent() const;
    QColor barColor() const { return m_color; }
    /// Width in pixels of the filled part for the current size and value.
    int filledWidth() const;

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    int m_min;
    int m_max;
    int m_value;
    QColor m_color = QColor(0, 0, 255);
};
