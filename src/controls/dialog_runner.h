#pragma once
// Every modal dialog of the filter windows (their message boxes, colour and file choosers
// included) runs through here, so that tests can drive each one as a person would instead of
// blocking in a nested event loop.

#include <functional>

class QDialog;

/// Runs the dialog modally and returns its result code (the runner in use decides how).
int runDialog(QDialog& dialog);

/// Replaces the runner (tests); an empty function goes back to QDialog::exec.
using DialogRunner = std::function<int(QDialog&)>;
void setDialogRunner(DialogRunner runner);
