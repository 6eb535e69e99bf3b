#pragma once
// Places controls by the dialog units of the dialog templates: a quarter of the font's average
// character width across, an eighth of its height down, so the layouts scale with the font.

#include <QFont>
#include <QRect>

class QWidget;

class DialogUnits {
  public:
    explicit DialogUnits(const QFont& font);
    int x(int units) const { return (units * m_baseX + 2) / 4; }
    int y(int units) const { return (units * m_baseY + 4) / 8; }
    QRect rect(int x0, int y0, int w, int h) const { return QRect(x(x0), y(y0), x(w), y(h)); }
    /// Puts the widget at the template rectangle.
    void place(QWidget* widget, int x0, int y0, int w, int h) const;
    /// The same, widened to the widget's text when the font needs more room.
    void placeWide(QWidget* widget, int x0, int y0, int w, int h) const;

  private:
    int m_baseX;
    int m_baseY;
};
