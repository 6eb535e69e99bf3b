#pragma once
// Between a trigger time (signed 32-bit seconds since 1970 UTC) and the local date and time of
// day the trigger dialog shows.

#include <QDate>
#include <QTime>

#include <cstdint>

/// The local date and time of day of a trigger time.
void localTriggerTime(int32_t time, QDate& date, QTime& timeOfDay);
/// The trigger time of a local date and time of day, the system deciding whether summer time
/// applies; kept within the 32-bit range.
int32_t triggerTimeOf(QDate date, QTime timeOfDay);
