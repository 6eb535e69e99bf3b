#include "triggeredit/edit_trigger.h"

#include "controls/dialog_runner.h"
#include "filters/filter_set.h"
#include "filters/flag_accessor.h"
#include "triggeredit/trig_edit.h"
#include "triggers/trigger.h"

bool EditTrigger(Trigger& trigger, QWidget* parent) {
    Trigger workingCopy = trigger;
    int result = TrigEdit::kCancel;
    {
        TrigEdit dialog(parent, workingCopy, *trigger.flagSelector());
        result = runDialog(dialog);
    }
    const bool committed = result == TrigEdit::kOk;
    if (committed) {
        trigger = workingCopy;
        trigger.SaveToPreferences();
    }
    // The stop code goes before the announcement: the capture document rebuilds the stop
    // program on it, and a program built with the old code would only notify where the user has
    // just asked for the capture to stop (or stop it where only a notice was asked for).
    if (!trigger.isStart())
        trigStopFlag().setCode(trigger.startStopCapture() ? TrigStopFlag::kStopKind
                                                          : TrigStopFlag::kNotifyKind);
    if (committed) {
        if (FiltDoc* filters = mainFilterSet())
            trigger.isStart() ? filters->startTriggerChanged() : filters->stopTriggerChanged();
    }
    return committed;
}
