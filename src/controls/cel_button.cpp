/*
 * Paints one picture out of a horizontal strip, centred in the button, with a focus frame on top.
 * setCel changes the picture, and a paint count is kept along the way.
 */
#include "controls/cel_button.h"

#include <QPainter>
#include <QStyleOptionFocusRect>

// The cel count divides the strip's width, so anything below 1 is taken as 1.
CelButton::CelButton(QWidget* parent, int id, const QPixmap& strip, int cels)
    : QAbstractButton(parent), m_id(id), m_strip(strip), m_cels(cels > 0 ? cels : 1) {
    setFocusPolicy(Qt::StrongFocus);
    // Qt no longer clears the background for this widget, so paintEvent has to fill the whole
    // rectangle itself.
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void CelButton::setCel(int i) {
    if (i == m_cel)
        return;
    m_cel = i;
    // Paints at once instead of queueing, so quick successive changes are not merged into one.
    repaint();
}

QSize CelButton::sizeHint() const {
    return QSize(m_strip.width() / m_cels, m_strip.height());
}

void CelButton::paintEvent(QPaintEvent*) {
    ++m_paints;
    QPainter painter(this);
    // The strip's top-left pixel colours the area around the cel, so the picture blends into the
    // button.
    const QImage corner = m_strip.copy(0, 0, 1, 1).toImage();
    painter.fillRect(rect(), corner.isNull() ? palette().color(QPalette::Button)
                                             : QColor(corner.pixel(0, 0)));
    const int celWidth = m_strip.width() / m_cels;
    const int celHeight = m_strip.height();
    const QPoint at((width() - celWidth) / 2, (height() - celHeight) / 2);
    // With cels 20 pixels wide, cel 2 is cut from the strip starting at x = 40.
    painter.drawPixmap(at, m_strip, QRect(m_cel * celWidth, 0, celWidth, celHeight));
    if (hasFocus()) {
        QStyleOptionFocusRect focus;
        focus.initFrom(this);
        focus.rect = rect().adjusted(1, 1, -1, -1);
        style()->drawPrimitive(QStyle::PE_FrameFocusRect, &focus, &painter, this);
    }
}
