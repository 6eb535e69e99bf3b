#pragma once
// EditTrigger: the flow behind the Trigger Start and Trigger Stop commands.

#include <QWidget>

class Trigger;

/// Runs the trigger dialog over a working copy of the trigger, owned by `parent`. With OK the
/// copy becomes the trigger, is saved to the store and the filter set announces the change
/// (2005 or 2006) and counts as changed. For the stop trigger the stop-trigger filter code is set
/// from it whatever the dialog returned. True when the edit was committed.
bool EditTrigger(Trigger& trigger, QWidget* parent);
