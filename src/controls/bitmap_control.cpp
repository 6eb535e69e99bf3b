/*
 * Loads a bitmap by the control's id and paints it centred over the button colour. The same id
 * tags the widget for look-up, and a missing bitmap leaves just the background.
 */
#include "controls/bitmap_control.h"

#include "controls/control_id.h"

#include <QPainter>

TBitmapControl::TBitmapControl(QWidget* parent, int id)
    : QWidget(parent), m_bitmap(loadBitmap(id)) {
    setControlId(this, id);
}

QPixmap TBitmapControl::loadBitmap(int id) {
    return QPixmap(QStringLiteral(":/bitmaps/%1.png").arg(id));
}

QSize TBitmapControl::sizeHint() const {
    // Without a bitmap the control still asks for a small square, so layouts keep room for it.
    return m_bitmap.isNull() ? QSize(32, 32) : m_bitmap.deviceIndependentSize().toSize();
}

QPoint TBitmapControl::bitmapOrigin() const {
    const QSize size = m_bitmap.deviceIndependentSize().toSize();
    // A width of 100 and a bitmap of 40 give x = 30. A control smaller than its bitmap gets a
    // negative origin, which crops both sides alike.
    return QPoint((width() - size.width()) / 2, (height() - size.height()) / 2);
}

void TBitmapControl::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), palette().button());
    painter.setClipRect(rect());
    if (!m_bitmap.isNull())
        painter.drawPixmap(bitmapOrigin(), m_bitmap);
}
