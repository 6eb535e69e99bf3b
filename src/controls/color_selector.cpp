/*
 * Draws a row of colour cells, tracks the selected one and lets the user edit its colour in the
 * caller's table. Mouse, keyboard and screen reader input all go through select, which repaints
 * the affected cells and announces the change; editColor runs the colour dialog and writes the
 * result back. The accessible class and its factory present the strip as a slider over the cell
 * indexes.
 */
#include "controls/color_selector.h"

#include "controls/accessibility.h"
#include "controls/dialog_runner.h"
#include "controls/my_list_box.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QColorDialog>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QStyleOptionFocusRect>
#include <algorithm>
#include <qdrawutil.h>

namespace {

// What a screen reader says of the strip: the chosen colour by name and place, as a slider whose
// value is the cell (Left and Right move along it).
class ColorSelectorAccessible : public AccessibleValueWidget {
  public:
    explicit ColorSelectorAccessible(TColorSelector* strip)
        : AccessibleValueWidget(strip, QAccessible::Slider) {}
    TColorSelector* strip() const { return static_cast<TColorSelector*>(widget()); }
    QString valueText() const override { return strip()->valueText(); }
    QVariant currentValue() const override { return strip()->selection(); }
    // Values from a screen reader are held within the cells, so the ends of the slider are the
    // first and last cell.
    void setCurrentValue(const QVariant& value) override {
        strip()->choose(std::clamp(value.toInt(), 0, strip()->count() - 1));
    }
    QVariant maximumValue() const override { return strip()->count() - 1; }
};

QAccessibleInterface* colorSelectorFactory(const QString& className, QObject* object) {
    // Qt asks by class name, so the cast below is made only for this widget class.
    if (className == QLatin1String("TColorSelector") && object && object->isWidgetType())
        return new ColorSelectorAccessible(static_cast<TColorSelector*>(object));
    return nullptr;
}

} // namespace

QString TColorSelector::colorName(const QColor& color) {
    const int hue = color.hsvHue(); // -1 for greys
    const int saturation = color.hsvSaturation();
    const int value = color.value();
    // Brightness is tested before hue and saturation, because a nearly black colour has no hue
    // worth naming.
    if (value < 40)
        return QStringLiteral("black");
    if (hue < 0 || saturation < 40)
        return value > 215   ? QStringLiteral("white")
               : value > 150 ? QStringLiteral("light grey")
               : value > 90  ? QStringLiteral("grey")
                             : QStringLiteral("dark grey");
    // Adding 15 before dividing centres each sector on its hue: 20 gives 35 / 30 = 1, orange. The
    // modulo wraps the top end, so 350 gives 365 / 30 = 12, which becomes 0, red.
    static const char* const kHues[] = {"red",   "orange",    "yellow",  "yellow green",
                                        "green", "sea green", "cyan",    "sky blue",
                                        "blue",  "violet",    "magenta", "pink"};
    // Twelve sectors of 30 degrees, centred on the named hues.
    QString name = QString::fromLatin1(kHues[((hue + 15) / 30) % 12]);
    // Tested before saturation, so a colour that is both dim and pale is called dark, not light.
    if (value < 160)
        return QStringLiteral("dark ") + name;
    if (saturation < 120)
        return QStringLiteral("light ") + name;
    return name;
}

QString TColorSelector::valueText() const {
    // A selection outside the cells is allowed and means that none is chosen. It must be caught
    // before the table is indexed.
    if (m_selection < 0 || m_selection >= m_count)
        return QStringLiteral("none");
    return tr("%1, %2 of %3")
        .arg(colorName(colorFromRef(m_table ? m_table[m_selection] : 0)))
        .arg(m_selection + 1)
        .arg(m_count);
}

// The count is used as a divisor, so it is at least 1. The selection is stored as given, even
// outside the cells. Both tables are kept as pointers, not copied, so they must outlive the
// widget.
TColorSelector::TColorSelector(QWidget* parent, uint32_t* table, int count, uint32_t* custom,
                               int selection)
    : QWidget(parent), m_table(table), m_count(count > 0 ? count : 1), m_custom(custom),
      m_selection(selection) {
    setFocusPolicy(Qt::StrongFocus);
    setAttribute(Qt::WA_OpaquePaintEvent);
    // Installs the factory for the whole process when the first strip is created, and not again
    // for later ones.
    static const bool installed = (QAccessible::installFactory(colorSelectorFactory), true);
    (void)installed;
    setAccessibleName(tr("Color"));
}

int TColorSelector::indexAt(int x) const {
    const int w = std::max(width(), 1);
    // The product is formed in 64 bits so that it can't overflow. With 16 cells in 330 pixels, x =
    // 100 gives 1600 / 330 = 4.
    int index = int(int64_t(m_count) * x / w);
    if (x < 0)
        index = 0;
    return std::clamp(index, 0, m_count - 1);
}

// Cells have a whole-pixel width and the remainder is split between both ends: 330 pixels for 16
// cells give cells of 20 and a margin of 5, so cell 4 starts at 85.
QRect TColorSelector::cellRect(int i) const {
    const int c = width() / m_count;
    const int margin = (width() - m_count * c) / 2;
    return QRect(margin + i * c, 0, c, height());
}

// Expects an index already within the cells; the callers clamp it. Choosing the selected cell
// again neither repaints nor announces anything.
void TColorSelector::select(int index) {
    if (index == m_selection)
        return;
    const int old = m_selection;
    m_selection = index;
    // The former selection may have been none, and then there is no old cell to repaint.
    if (old >= 0 && old < m_count)
        update(cellRect(old));
    update(cellRect(index));
    // Sent after m_selection has changed, so a reader that asks back gets the new cell.
    QAccessibleValueChangeEvent event(this, m_selection);
    QAccessible::updateAccessibility(&event);
}

void TColorSelector::choose(int index) {
    select(std::clamp(index, 0, m_count - 1));
}

void TColorSelector::paintEvent(QPaintEvent* event) {
    QPainter painter(this);
    painter.fillRect(event->rect(), palette().color(QPalette::Button));
    for (int i = 0; i < m_count; ++i) {
        QRect cell = cellRect(i);
        if (i == m_selection) {
            const QColor frames[3] = {Qt::black, Qt::white, Qt::black};
            // Three one-pixel frames, each drawn just inside the last, keep the selection visible
            // against light and dark colours alike.
            for (const QColor& frame : frames) {
                painter.setPen(frame);
                painter.drawRect(cell.adjusted(0, 0, -1, -1));
                cell.adjust(1, 1, -1, -1);
            }
        } else {
            cell.adjust(1, 1, -1, -1);
            // One pixel of gap and two of panel match the three frames of a selected cell, so the
            // colour area keeps its size when the selection moves.
            qDrawShadePanel(&painter, cell, palette(), true, 2);
            cell.adjust(2, 2, -2, -2);
        }
        // Without a table each cell shows colour value 0.
        painter.fillRect(cell, colorFromRef(m_table ? m_table[i] : 0));
    }
    if (hasFocus() && m_selection >= 0 && m_selection < m_count) {
        QStyleOptionFocusRect focus;
        focus.initFrom(this);
        // The focus frame reaches one pixel into the neighbouring cells, and is cut off at the
        // ends of the widget.
        focus.rect = cellRect(m_selection).adjusted(-1, 0, 1, 0) & rect();
        style()->drawPrimitive(QStyle::PE_FrameFocusRect, &focus, &painter, this);
    }
}

void TColorSelector::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton)
        select(indexAt(event->position().toPoint().x()));
}

void TColorSelector::mouseDoubleClickEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton)
        return;
    const int index = indexAt(event->position().toPoint().x());
    select(index);
    editColor(index);
}

void TColorSelector::keyPressEvent(QKeyEvent* event) {
    // Keyboard users move along the strip and edit a colour with Enter or Space.
    switch (event->key()) {
    case Qt::Key_Left:
        // From a selection of -1 either arrow key lands on cell 0; at the ends of the strip the
        // selection stays put.
        select(std::max(m_selection - 1, 0));
        break;
    case Qt::Key_Right:
        select(std::min(m_selection + 1, m_count - 1));
        break;
    case Qt::Key_Space:
        if (m_selection >= 0 && m_selection < m_count)
            editColor(m_selection);
        break;
    default:
        // Other keys go to the base class, which leaves them unaccepted so that the parent can
        // handle them.
        QWidget::keyPressEvent(event);
        return;
    }
    // Repaints the whole strip, since the focus frame extends past the cells that select has
    // marked for repainting.
    update();
}

// The index must lie within the cells, as it is used on the table unchecked.
void TColorSelector::editColor(int index) {
    if (!m_table)
        return;
    QColorDialog dialog(colorFromRef(m_table[index]), this);
    dialog.setOption(QColorDialog::DontUseNativeDialog);
    // QColorDialog keeps its custom colours for the whole process, so the caller's are loaded
    // before the dialog runs. The array must hold 16 entries.
    if (m_custom) {
        for (int i = 0; i < 16; ++i)
            QColorDialog::setCustomColor(i, colorFromRef(m_custom[i]));
    }
    // Cancelling leaves both the table and the caller's custom colours as they were.
    if (runDialog(dialog) != QDialog::Accepted)
        return;
    if (m_custom) {
        for (int i = 0; i < 16; ++i)
            m_custom[i] = refFromColor(QColorDialog::customColor(i));
    }
    // Falls back to the colour currently shown when the dialog reports no valid selected one.
    m_table[index] = refFromColor(dialog.selectedColor().isValid() ? dialog.selectedColor()
                                                                   : dialog.currentColor());
    update(cellRect(index));
    // The index is unchanged, but the spoken text contains the colour's name, so readers are told
    // to fetch it again.
    QAccessibleValueChangeEvent event(this, m_selection);
    QAccessible::updateAccessibility(&event);
    // Emitted last, so a listener that reads the table finds the new colour.
    emit colorChanged(index);
}
