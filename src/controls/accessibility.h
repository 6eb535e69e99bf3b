#pragma once
// What a screen reader is told of controls whose Qt defaults say too little: a top-level window
// that Qt would call a "filler", and a spin box whose arrows keep a narrower range than the one
// it accepts while typing (so that OK can name the range). Qt makes a widget's accessible
// interface once, at the first change it announces (a title, a name): call these before those.

class QSpinBox;
class QWidget;

/// The top-level `window` is announced as a window (Qt's default for a plain widget is a filler
/// or a label).
void ExposeAsWindow(QWidget* window);

/// The spin box reports `low` to `high` as its range, whatever it accepts while typing.
void ExposeRange(QSpinBox* box, int low, int high);
