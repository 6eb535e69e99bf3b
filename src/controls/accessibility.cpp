/*
 * Replaces Qt's accessible interfaces for widgets that were marked through dynamic properties.
 * ExposeAsWindow and ExposeRange set the properties and install one factory for the process; when
 * Qt asks that factory for an interface, it reads the properties and picks a window role, a spin
 * box with its own range, or nothing. AccessibleValueWidget is the shared base for other controls
 * that are read as a single value.
 */
#include "controls/accessibility.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QLineEdit>
#include <QSpinBox>
#include <QVariant>

#include <algorithm>

namespace {

const char* const kWindowProperty = "traceletAccessibleWindow";
const char* const kLowProperty = "traceletAccessibleMinimum";
const char* const kHighProperty = "traceletAccessibleMaximum";

// A spin box read as Qt reads one (its value, its text through its edit field, which Qt keeps out
// of the tree), but with the range its arrows keep to.
class SpinBoxAccessible : public QAccessibleWidget,
                          public QAccessibleValueInterface,
                          public QAccessibleTextInterface,
                          public QAccessibleEditableTextInterface {
  public:
    explicit SpinBoxAccessible(QSpinBox* box) : QAccessibleWidget(box, QAccessible::SpinBox) {}
    QSpinBox* box() const { return static_cast<QSpinBox*>(widget()); }
    // Looked up on each call, as the edit field belongs to the spin box.
    QLineEdit* edit() const { return box()->findChild<QLineEdit*>(); }

    // Each cast moves the pointer to the right base of this multiply inherited object. The result
    // is a void pointer, so returning plain this would hand Qt the wrong part.
    void* interface_cast(QAccessible::InterfaceType type) override {
        if (type == QAccessible::ValueInterface)
            return static_cast<QAccessibleValueInterface*>(this);
        // The text interfaces are offered only when there is an edit field, which is why the text
        // methods below use edit() without a check.
        if (type == QAccessible::TextInterface && edit())
            return static_cast<QAccessibleTextInterface*>(this);
        if (type == QAccessible::EditableTextInterface && edit())
            return static_cast<QAccessibleEditableTextInterface*>(this);
        return QAccessibleWidget::interface_cast(type);
    }
    QString text(QAccessible::Text t) const override {
        if (t == QAccessible::Value)
            return box()->text();
        return QAccessibleWidget::text(t);
    }

    // The value, within the arrows' range.
    QVariant currentValue() const override { return box()->value(); }
    // With a range of 10 to 60, a request for 5 sets 10 and one for 99 sets 60.
    void setCurrentValue(const QVariant& value) override {
        box()->setValue(std::clamp(value.toInt(), low(), high()));
    }
    QVariant maximumValue() const override { return high(); }
    QVariant minimumValue() const override { return low(); }
    QVariant minimumStepSize() const override { return box()->singleStep(); }

    // The text, as the edit field holds it.
    void selection(int index, int* start, int* end) const override {
        *start = *end = 0;
        // A line edit has at most one selection, so index 0 is the only valid one; otherwise both
        // ends stay 0.
        if (index == 0 && edit()->hasSelectedText()) {
            *start = int(edit()->selectionStart());
            *end = *start + int(edit()->selectionLength());
        }
    }
    int selectionCount() const override { return edit()->hasSelectedText() ? 1 : 0; }
    void addSelection(int start, int end) override { setSelection(0, start, end); }
    void removeSelection(int index) override {
        if (index == 0)
            edit()->deselect();
    }
    void setSelection(int index, int start, int end) override {
        // QLineEdit wants a start and a length, while the interface passes two positions.
        if (index == 0)
            edit()->setSelection(start, end - start);
    }
    int cursorPosition() const override { return edit()->cursorPosition(); }
    void setCursorPosition(int position) override { edit()->setCursorPosition(position); }
    QString text(int start, int end) const override {
        const QString all = edit()->text();
        // Start is clamped first and end is then kept at or after it, so the length can't be
        // negative. For "120", a start of 5 and an end of 1 both become 3 and give an empty text.
        start = std::clamp(start, 0, int(all.size()));
        end = std::clamp(end, start, int(all.size()));
        return all.mid(start, end - start);
    }
    int characterCount() const override { return int(edit()->text().size()); }
    QRect characterRect(int offset) const override {
        const QString all = edit()->text();
        offset = std::clamp(offset, 0, int(all.size()));
        const QFontMetrics metrics = edit()->fontMetrics();
        // Right-aligned text is measured back from the right edge over the characters from offset
        // on; otherwise the width of the characters before offset is added to the left edge.
        const int x =
            edit()->alignment() & Qt::AlignRight
                ? edit()->width() - edit()->textMargins().right() - 2 -
                      metrics.horizontalAdvance(all.mid(offset))
                : edit()->textMargins().left() + 2 + metrics.horizontalAdvance(all.left(offset));
        // The position after the last character has no glyph, so it gets a width of one pixel.
        const int w = offset < all.size() ? metrics.horizontalAdvance(all.at(offset)) : 1;
        const QRect local(x, (edit()->height() - metrics.height()) / 2, w, metrics.height());
        return QRect(edit()->mapToGlobal(local.topLeft()), local.size());
    }
    int offsetAtPoint(const QPoint& point) const override {
        return edit()->cursorPositionAt(edit()->mapFromGlobal(point));
    }
    void scrollToSubstring(int, int) override {}
    // Reports no formatting: an empty run at offset and no attribute text.
    QString attributes(int offset, int* start, int* end) const override {
        *start = *end = offset;
        return QString();
    }
    void deleteText(int start, int end) override { replaceText(start, end, QString()); }
    void insertText(int offset, const QString& text) override { replaceText(offset, offset, text); }
    // Insertion and deletion also end here: inserting "0" at 2 into "12" replaces zero characters
    // and gives "120". The positions are clamped as in text().
    void replaceText(int start, int end, const QString& text) override {
        QString all = edit()->text();
        start = std::clamp(start, 0, int(all.size()));
        end = std::clamp(end, start, int(all.size()));
        edit()->setText(all.replace(start, end - start, text));
    }

  private:
    // Read from the property at each query, so a later ExposeRange call takes effect on an
    // interface that already exists.
    int low() const { return box()->property(kLowProperty).toInt(); }
    int high() const { return box()->property(kHighProperty).toInt(); }
};

// Asked once for each class of an object's hierarchy, the most derived first: the properties
// decide, whatever the class.
QAccessibleInterface* factory(const QString&, QObject* object) {
    // Null tells Qt that this factory has no answer, and it goes on looking elsewhere.
    if (!object || !object->isWidgetType())
        return nullptr;
    auto* widget = static_cast<QWidget*>(object);
    if (widget->property(kWindowProperty).toBool())
        return new QAccessibleWidget(widget, QAccessible::Window);
    // A valid maximum property is the sign that ExposeRange was called; testing validity instead
    // of the number lets 0 be a maximum.
    if (widget->property(kHighProperty).isValid())
        if (auto* box = qobject_cast<QSpinBox*>(widget))
            return new SpinBoxAccessible(box);
    return nullptr;
}

void installFactory() {
    // The static initialiser runs once, however many widgets are exposed. The comma expression
    // gives the void call a value to store.
    static const bool installed = (QAccessible::installFactory(factory), true);
    (void)installed;
}

} // namespace

void ExposeAsWindow(QWidget* window) {
    installFactory();
    window->setProperty(kWindowProperty, true);
}

void ExposeRange(QSpinBox* box, int low, int high) {
    installFactory();
    box->setProperty(kLowProperty, low);
    box->setProperty(kHighProperty, high);
}

// Adds the value interface to those Qt's widget class already offers; without this Qt would not
// find the value methods.
void* AccessibleValueWidget::interface_cast(QAccessible::InterfaceType type) {
    if (type == QAccessible::ValueInterface)
        return static_cast<QAccessibleValueInterface*>(this);
    return QAccessibleWidget::interface_cast(type);
}

QString AccessibleValueWidget::text(QAccessible::Text t) const {
    if (t == QAccessible::Value)
        return valueText();
    return QAccessibleWidget::text(t);
}
