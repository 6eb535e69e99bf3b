/*
 * Stores a number on a widget as a dynamic property and finds widgets by it, searching the root
 * first and then all its descendants.
 */
#include "controls/control_id.h"

#include <QVariant>
#include <QWidget>

namespace {
constexpr const char* kProperty = "controlId";
}

void setControlId(QWidget* widget, int id) {
    widget->setProperty(kProperty, id);
}

int controlId(const QWidget* widget) {
    // An untagged widget also reads as 0, so a search for id 0 matches the first widget without a
    // tag.
    return widget ? widget->property(kProperty).toInt() : 0;
}

QWidget* findControl(const QWidget* root, int id) {
    if (!root)
        return nullptr;
    if (controlId(root) == id)
        return const_cast<QWidget*>(root);
    for (QWidget* child : root->findChildren<QWidget*>()) {
        if (controlId(child) == id)
            return child;
    }
    return nullptr;
}
