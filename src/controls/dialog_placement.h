#pragma once
// Where the program's dialogs open: centred over the window that opened them, so that the eye
// does not have to look for them on a large screen.

class QWidget;

/// Moves `dialog` so that its centre lies on the centre of `owner`'s window (the screen's when
/// there is no owner or it is hidden), kept inside the screen's free area.
void centreOverOwner(QWidget* dialog, const QWidget* owner);
