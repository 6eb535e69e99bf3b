#pragma once
// Where the protocol sheet and the file dialogs open: centred on the screen, as they always have,
// on the screen that holds the window that opened them (so that on a desktop of several screens
// they do not open on another screen than the program's).

class QWidget;

/// Moves `dialog` so that its centre lies on the centre of the free area of `owner`'s screen (the
/// dialog's own screen when there is no owner or it is hidden), kept inside that area.
void centreOnOwnersScreen(QWidget* dialog, const QWidget* owner);
