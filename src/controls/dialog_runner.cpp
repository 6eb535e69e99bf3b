#include "controls/dialog_runner.h"

#include <QDialog>

namespace {
DialogRunner& installedRunner() {
    static DialogRunner runner;
    return runner;
}
} // namespace

int runDialog(QDialog& dialog) {
    // A copy: the runner may install another one while it drives a nested dialog.
    const DialogRunner runner = installedRunner();
    return runner ? runner(dialog) : dialog.exec();
}

void setDialogRunner(DialogRunner runner) {
    installedRunner() = std::move(runner);
}
