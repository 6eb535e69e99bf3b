#include "triggeredit/trigger_time.h"

#include <algorithm>
#include <cstdint>
#include <ctime>
#include <limits>

void localTriggerTime(int32_t time, QDate& date, QTime& timeOfDay) {
    const std::time_t t = time;
    std::tm local{};
    if (!localtime_r(&t, &local)) {
        date = QDate(1970, 1, 1);
        timeOfDay = QTime(0, 0);
        return;
    }
    date = QDate(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday);
    // A leap second shows as the last second of its minute.
    timeOfDay = QTime(local.tm_hour, local.tm_min, std::min(local.tm_sec, 59));
}

int32_t triggerTimeOf(QDate date, QTime timeOfDay) {
    std::tm local{};
    local.tm_hour = timeOfDay.hour();
    local.tm_min = timeOfDay.minute();
    local.tm_sec = timeOfDay.second();
    local.tm_mday = date.day();
    local.tm_mon = date.month() - 1;
    local.tm_year = date.year() - 1900;
    // Not 0 ("no summer time"): that would move every summer trigger time an hour later each
    // time the dialog is closed with OK.
    local.tm_isdst = -1;
    std::time_t t = std::mktime(&local);
    // Back through the local broken-down time, as the dialog has always done: a time that does
    // not exist on the clock (the hour skipped when summer time begins) settles on a real one.
    std::tm again{};
    if (t != std::time_t(-1) && localtime_r(&t, &again))
        t = std::mktime(&again);
    constexpr auto lo = std::numeric_limits<int32_t>::min();
    constexpr auto hi = std::numeric_limits<int32_t>::max();
    return int32_t(std::clamp<int64_t>(int64_t(t), lo, hi));
}
