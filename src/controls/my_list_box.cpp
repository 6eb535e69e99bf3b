/*
 * Draws and drives a list whose rows are painted by derived classes. A delegate sends each row to
 * paintRequest, which calls drawItem and adds the focus frame; drawItemBackground and drawCheckBox
 * are there for that drawing to use. Stripe and grid settings start at defaults, are loaded by
 * setupHook and then follow preference notifications, a known key causing a repaint. Shortcut keys
 * reach the selection through command, while mouse and keyboard menu requests both pass
 * contextMenuRule before showMenuAt.
 */
#include "controls/my_list_box.h"

#include "platform/preferences.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QPainter>
#include <QScrollBar>
#include <QStyleOptionFocusRect>
#include <QStyledItemDelegate>

#include <cstring>

// Red sits in the lowest byte: 0xFF8000 gives red 0, green 128, blue 255. The top byte is ignored.
QColor colorFromRef(uint32_t ref) {
    return QColor(int(ref & 0xFF), int((ref >> 8) & 0xFF), int((ref >> 16) & 0xFF));
}

uint32_t refFromColor(const QColor& color) {
    return uint32_t(color.red()) | uint32_t(color.green()) << 8 | uint32_t(color.blue()) << 16;
}

namespace {
const char* const kDisplay = "Display";
// setupHook loads exactly these keys; a new one also needs its branch in readDisplayValue, or its
// value is not read.
const char* const kDisplayKeys[] = {"ShowStripes",    "StripeWidth",   "StripedColor",
                                    "UnstripedColor", "ShowGridLines", "GridColor"};
} // namespace

/// Hands every item to the list's own drawing; all items have the list's one height.
class TMyListBoxDelegate : public QStyledItemDelegate {
  public:
    explicit TMyListBoxDelegate(TMyListBox* list) : QStyledItemDelegate(list), m_list(list) {}
    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override {
        m_list->paintRequest(*painter, index.row(), option.rect,
                             option.state & QStyle::State_Selected,
                             option.state & QStyle::State_HasFocus);
    }
    QSize sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const override {
        return QSize(m_list->horizontalExtent(), m_list->itemHeight());
    }

  private:
    TMyListBox* m_list;
};

// The display values stay at their defaults until setupHook is called. That call cannot simply
// move in here: a virtual method called from a constructor does not reach a derived override.
TMyListBox::TMyListBox(QWidget* parent, int id) : QListWidget(parent), m_id(id) {
    setItemDelegate(new TMyListBoxDelegate(this));
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    setUniformItemSizes(true);
    setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setFrameShape(QFrame::NoFrame);
    setFont(fixedFont());
    // The items and the erase step below paint everything.
    viewport()->setAutoFillBackground(false);
}

TMyListBox::~TMyListBox() = default;

QFont TMyListBox::fixedFont() {
    QFont font = QApplication::font();
    const QString family = QString::fromStdString(FixedFontName());
    if (!family.isEmpty())
        font.setFamilies({family});
    font.setStyleHint(QFont::Monospace);
    font.setFixedPitch(true);
    font.setWeight(QFont::Normal);
    // A size outside 1 to 200 leaves the application font's size.
    if (const int size = FixedFontSize(); size > 0 && size <= 200)
        font.setPixelSize(size);
    return font;
}

void TMyListBox::setupHook() {
    RegisterPreferenceListener(this);
    for (const char* key : kDisplayKeys)
        readDisplayValue(key);
}

// Keys are compared by content, as a notified key need not be a pointer from kDisplayKeys. False
// means the key does not affect the drawing, so preferenceChanged asks for no repaint.
bool TMyListBox::readDisplayValue(const char* key) {
    if (!std::strcmp(key, "ShowStripes"))
        m_showStripes = GetPrefInt(kDisplay, key, 0) != 0;
    else if (!std::strcmp(key, "StripeWidth"))
        m_stripeWidth = GetPrefInt(kDisplay, key, 1);
    else if (!std::strcmp(key, "StripedColor"))
        m_stripedColor = colorFromRef(GetPrefColor(kDisplay, key, 0xC0C0C0));
    else if (!std::strcmp(key, "UnstripedColor"))
        m_unstripedColor = colorFromRef(GetPrefColor(kDisplay, key, 0xFFFFFF));
    else if (!std::strcmp(key, "ShowGridLines"))
        m_showGridLines = GetPrefInt(kDisplay, key, 1) != 0;
    else if (!std::strcmp(key, "GridColor"))
        m_gridColor = colorFromRef(GetPrefColor(kDisplay, key, 0x808080));
    else
        return false;
    return true;
}

void TMyListBox::notify(int32_t code, void* argument) {
    preferenceChanged(code, PreferenceKey(argument));
}

void TMyListBox::preferenceChanged(int32_t code, const char* key) {
    if (code != PreferenceChanged || !key)
        return;
    if (readDisplayValue(key)) {
        ++m_preferenceRepaints;
        viewport()->update();
    }
}

QRect TMyListBox::checkBoxRect(const QRect& r) const {
    return QRect(r.left() + 2, r.top() + 2, 11, 11);
}

void TMyListBox::drawCheckBox(QPainter& painter, QPoint topLeft, int state) {
    const int x = topLeft.x(), y = topLeft.y();
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, false);
    // A disabled list's boxes are drawn in the disabled colours, as a disabled check box is.
    const bool enabled = QWidget::isEnabled();
    const QColor fill = !enabled           ? palette().color(QPalette::Disabled, QPalette::Window)
                        : state == kGreyed ? QColor(0xC0, 0xC0, 0xC0)
                                           : QColor(Qt::white);
    painter.fillRect(QRect(x, y, 11, 11), fill);
    painter.setPen(QColor(0x80, 0x80, 0x80));
    painter.drawRect(QRect(x, y, 10, 10)); // outline of the 11-pixel square
    painter.restore();
    if (state == kChecked || state == kGreyed) {
        // Three strokes (x+2,y+4)-(x+4,y+6)-(x+9,y+1), each one pixel lower, end points excluded.
        static const int kMark[7][2] = {{2, 4}, {3, 5}, {4, 6}, {5, 5}, {6, 4}, {7, 3}, {8, 2}};
        painter.save();
        painter.setRenderHint(QPainter::Antialiasing, false);
        painter.setPen(enabled ? QColor(Qt::black)
                               : palette().color(QPalette::Disabled, QPalette::Text));
        for (int stroke = 0; stroke < 3; ++stroke)
            for (const auto& p : kMark)
                painter.drawPoint(x + p[0], y + p[1] + stroke);
        painter.restore();
    }
}

QColor TMyListBox::backgroundColor(int index) const {
    // The palette gives a disabled list its disabled base; stripes are not drawn then.
    if (!m_showStripes || !QWidget::isEnabled())
        return palette().color(QPalette::Base);
    // With width 2, rows 0 and 1 stay plain, rows 2 and 3 are striped, and rows 4 and 5 are plain
    // again. The test for a positive width also keeps the division valid; a width of 0 gives no
    // stripes.
    if (m_stripeWidth > 0 && (index / m_stripeWidth) % 2 == 1)
        return m_stripedColor;
    return m_unstripedColor;
}

void TMyListBox::drawItemBackground(QPainter& painter, int index, const QRect& r, bool selected) {
    const QColor background = backgroundColor(index);
    if (selected) {
        // The row is filled in three parts so that the highlight covers just the text area. For a
        // row from 0 to 99 with text from 20 to 79, the strips are 0 to 19 and 80 to 99; when the
        // text area is the whole row, both are empty.
        const QRect text = textArea(r);
        painter.fillRect(QRect(r.left(), r.top(), text.left() - r.left(), r.height()), background);
        painter.fillRect(QRect(text.right() + 1, r.top(), r.right() - text.right(), r.height()),
                         background);
        painter.fillRect(text, palette().color(QPalette::Highlight));
        painter.setPen(palette().color(QPalette::HighlightedText));
    } else {
        QColor text = palette().color(QPalette::Text);
        if (text == background)
            text = Qt::black;
        painter.setPen(text);
        painter.fillRect(r, background);
    }
}

void TMyListBox::paintRequest(QPainter& painter, int row, const QRect& rect, bool selected,
                              bool focus) {
    // drawItem is free to change the pen, font or clip; the view goes on using this painter for
    // other rows, so its state is put back.
    painter.save();
    drawItem(painter, row, rect, selected);
    painter.restore();
    if (focus && hasFocus()) {
        QStyleOptionFocusRect option;
        option.initFrom(this);
        option.rect = textArea(rect);
        option.backgroundColor = palette().color(selected ? QPalette::Highlight : QPalette::Base);
        style()->drawPrimitive(QStyle::PE_FrameFocusRect, &option, &painter, this);
    }
}

int TMyListBox::itemUnder(QPoint viewportPoint) const {
    QListWidgetItem* it = itemAt(viewportPoint);
    if (!it)
        return -1;
    const int r = row(it);
    if (r < 0 || r >= count() || !visualItemRect(it).contains(viewportPoint))
        return -1;
    return r;
}

// A linear search. dataOf gives null for an item without stored data, so searching for null finds
// the first such row.
int TMyListBox::rowForData(const void* data) const {
    for (int r = 0; r < count(); ++r) {
        if (dataOf(r) == data)
            return r;
    }
    return -1;
}

void* TMyListBox::dataOf(int r) const {
    const QListWidgetItem* it = item(r);
    return it ? reinterpret_cast<void*>(it->data(Qt::UserRole).value<quintptr>()) : nullptr;
}

QListWidgetItem* TMyListBox::insertWithData(int r, const QString& text, void* data) {
    auto* it = new QListWidgetItem(text);
    // The pointer is kept as an integer, and the list does not delete what it points to. It is
    // stored before the insertion, so code reacting to the new row already finds it.
    it->setData(Qt::UserRole, QVariant::fromValue(reinterpret_cast<quintptr>(data)));
    insertItem(r, it);
    return it;
}

// An empty list disables all three commands. With 3 of 3 rows selected, select all is off and the
// other two are on; with none of 3 selected, only select all is on.
bool TMyListBox::commandEnabled(int id) const {
    const int selected = int(selectedItems().size());
    switch (id) {
    case kCmdSelectAll:
        return selected < count();
    case kCmdDeselectAll:
    case kCmdInvertSelection:
        return selected > 0;
    default:
        return false;
    }
}

// Rows without an item are skipped. Signals are not blocked, so slots on itemSelectionChanged can
// run between rows.
void TMyListBox::setSelectionQuietly(const std::vector<int>& rows, bool selected) {
    for (int r : rows) {
        if (QListWidgetItem* it = item(r))
            it->setSelected(selected);
    }
}

bool TMyListBox::command(int id) {
    if (!commandEnabled(id))
        return false;
    // Redrawing waits until the whole selection has changed.
    setUpdatesEnabled(false);
    switch (id) {
    case kCmdSelectAll:
        selectAll();
        break;
    case kCmdDeselectAll:
        clearSelection();
        break;
    case kCmdInvertSelection: {
        // The old selection must be noted before selectAll overwrites it. With rows 0 to 3, of
        // which 1 and 2 are selected, all four become selected, then 1 and 2 are cleared, leaving
        // 0 and 3.
        std::vector<int> was;
        for (int r = 0; r < count(); ++r)
            if (item(r)->isSelected())
                was.push_back(r);
        selectAll();
        setSelectionQuietly(was, false);
        break;
    }
    default:
        break;
    }
    setUpdatesEnabled(true);
    viewport()->update();
    return true;
}

bool TMyListBox::contextMenuRule(QPoint& globalPoint, bool fromKeyboard) {
    if (fromKeyboard) {
        QListWidgetItem* caret = currentItem();
        if (!caret)
            return false;
        // Scrolling comes first because the rectangle below is in viewport coordinates and moves
        // with it.
        scrollToItem(caret);
        const QRect rect = visualItemRect(caret);
        if (!rect.isValid())
            return false;
        const QPoint centre = textArea(rect).center();
        if (!viewport()->rect().contains(centre))
            return false;
        globalPoint = viewport()->mapToGlobal(centre);
        return true;
    }
    const QPoint local = mapFromGlobal(globalPoint);
    if (!rect().contains(local))
        return false;
    // Row lookup needs viewport coordinates, while the test above used the whole list widget. A
    // point on no row leaves the selection alone but still allows the menu.
    const int r = itemUnder(viewport()->mapFromGlobal(globalPoint));
    if (r >= 0) {
        setFocus(Qt::MouseFocusReason);
        QListWidgetItem* it = item(r);
        // A request on a selected row keeps the whole selection; on an unselected row, that row
        // becomes the only selected one.
        if (!it->isSelected()) {
            clearSelection();
            it->setSelected(true);
        }
        // NoUpdate moves the caret without touching the selection just settled.
        setCurrentItem(it, QItemSelectionModel::NoUpdate);
    }
    return true;
}

void TMyListBox::showMenuAt(QPoint globalPoint) {
    if (!m_menu)
        return;
    emit contextMenuAboutToShow();
    // popup, not exec: the menu must not run a nested loop that would block a test.
    m_menu->popup(globalPoint);
}

void TMyListBox::contextMenuEvent(QContextMenuEvent* event) {
    QPoint point = event->globalPos();
    if (contextMenuRule(point, event->reason() == QContextMenuEvent::Keyboard))
        showMenuAt(point);
    // Accepted even when no menu came up, so the request does not travel on to the parent.
    event->accept();
}

void TMyListBox::keyPressEvent(QKeyEvent* event) {
    // Shift+F10 asks for the context menu from the keyboard, as the Menu key does.
    if (event->key() == Qt::Key_F10 && event->modifiers() == Qt::ShiftModifier) {
        QPoint point;
        if (contextMenuRule(point, true))
            showMenuAt(point);
        event->accept();
        return;
    }
    if (event->matches(QKeySequence::SelectAll)) {
        command(kCmdSelectAll);
        event->accept();
        return;
    }
    if (event->key() == Qt::Key_D && event->modifiers() == Qt::ControlModifier) {
        command(kCmdDeselectAll);
        event->accept();
        return;
    }
    QListWidget::keyPressEvent(event);
}

void TMyListBox::paintEvent(QPaintEvent* event) {
    {
        // Only the area below the last item is erased; the items paint the rest.
        QPainter painter(viewport());
        int top = 0;
        if (count() > 0)
            top = visualItemRect(item(count() - 1)).bottom() + 1;
        // With the last item ending at 47 in a viewport 100 high, top is 48 and the fill is 99 + 1
        // - 48 = 52 pixels high. An empty list has top 0 and is erased whole.
        const QRect client = viewport()->rect();
        // When the last item's bottom lies above the client area there is nothing to erase.
        if (top >= client.top() && top <= client.bottom())
            painter.fillRect(QRect(0, top, client.width(), client.bottom() + 1 - top),
                             palette().color(QPalette::Base));
    }
    // The block above has ended its painter by now; the base class opens its own on the same
    // viewport, and two at once are not allowed.
    QListWidget::paintEvent(event);
}

void TMyListBox::setHorizontalExtent(int width) {
    if (width == m_extent)
        return;
    m_extent = width;
    // The rows' size hints contain the extent, so they must be laid out anew for the scroll range
    // to follow.
    doItemsLayout();
    viewport()->update();
}

// A font 20 pixels high gives 22; one of 12 gives 14, raised to 16.
int TMyListBox::itemHeight() const {
    // The font's own line height, never less than the check box square needs.
    return std::max(fontMetrics().height() + 2, 16);
}
