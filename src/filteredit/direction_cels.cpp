/*
 * Paints the four direction pictures side by side into one strip, 64 pixels to a cel. The cel
 * number is a pair of bits: 1 draws the arrow from address 1 to 2, 2 draws the arrow back, and cel
 * 3 has both.
 */
#include "filteredit/direction_cels.h"

#include <QPainter>
#include <QPalette>
#include <QPolygon>

namespace {

void drawStation(QPainter& p, int x, const QString& label) {
    const QRect box(x, 9, 14, 14);
    p.setPen(Qt::black);
    p.setBrush(Qt::white);
    p.drawRect(box);
    p.drawText(box, Qt::AlignCenter, label);
}

// An arrow along y from x0 to x1, with its head at x1.
void drawArrow(QPainter& p, int x0, int x1, int y) {
    p.setPen(QPen(Qt::black, 1));
    p.drawLine(x0, y, x1, y);
    // The base of the head lies behind the tip: drawn from 20 to 43 it is at 39, from 43 to 20 at
    // 24.
    const int d = x1 > x0 ? -4 : 4;
    p.setBrush(Qt::black);
    p.drawPolygon(QPolygon({QPoint(x1, y), QPoint(x1 + d, y - 3), QPoint(x1 + d, y + 3)}));
}

} // namespace

QPixmap directionCels(const QPalette& palette) {
    QPixmap strip(256, 32);
    strip.fill(palette.color(QPalette::Button));
    QPainter p(&strip);
    QFont font = p.font();
    font.setPixelSize(10);
    font.setBold(true);
    p.setFont(font);
    for (int cel = 0; cel < kDirectionCelCount; ++cel) {
        const int x = cel * 64;
        drawStation(p, x + 3, QStringLiteral("1"));
        drawStation(p, x + 46, QStringLiteral("2"));
        if (cel == 0) {
            p.setPen(QPen(Qt::darkGray, 1, Qt::DotLine));
            p.drawLine(x + 20, 16, x + 43, 16);
        }
        // In cel 3 the arrows move to 12 and 20, so their heads cover 9 to 15 and 17 to 23 and do
        // not touch.
        if (cel & 1)
            drawArrow(p, x + 20, x + 43, cel == 3 ? 12 : 16);
        if (cel & 2)
            drawArrow(p, x + 43, x + 20, cel == 3 ? 20 : 16);
    }
    return strip;
}
