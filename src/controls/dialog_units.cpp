/*
 * Measures a font once, at construction, and sets widgets to template rectangles scaled by it.
 */
#include "controls/dialog_units.h"

#include <QFontMetrics>
#include <QWidget>

#include <algorithm>

DialogUnits::DialogUnits(const QFont& font) {
    const QFontMetrics metrics(font);
    static const QString kAlphabet =
        QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz");
    // Halves the average letter width, rounding up: an advance of 390 gives 15, then 8.
    m_baseX = std::max(1, (metrics.horizontalAdvance(kAlphabet) / 26 + 1) / 2);
    m_baseY = std::max(1, metrics.height());
}

void DialogUnits::place(QWidget* widget, int x0, int y0, int w, int h) const {
    widget->setGeometry(rect(x0, y0, w, h));
}

void DialogUnits::placeWide(QWidget* widget, int x0, int y0, int w, int h) const {
    QRect r = rect(x0, y0, w, h);
    // Only the width grows; neighbours are not moved.
    r.setWidth(std::max(r.width(), widget->sizeHint().width()));
    widget->setGeometry(r);
}
