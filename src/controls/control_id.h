#pragma once
// Control ids: every control of the program's dialogs and panels carries the id its dialog
// resource gives it, so the code (and the tests) find controls by id as the program always has.

class QWidget;

/// Tags `widget` with `id`.
void setControlId(QWidget* widget, int id);
/// The id of `widget`, or 0 when it has none.
int controlId(const QWidget* widget);
/// The first widget under `root` (or `root` itself) with `id`, or null.
QWidget* findControl(const QWidget* root, int id);

/// Typed look-up: findControl cast to T (null when missing or of another type).
template <typename T> T* control(const QWidget* root, int id);

#include <QWidget>

template <typename T> T* control(const QWidget* root, int id) {
    return qobject_cast<T*>(findControl(root, id));
}
