#pragma once
// What the view tests share beyond the window test entry point: a few helpers to drive windows
// as a person would.

#include "support/qt_test_main.h"

#include <QElapsedTimer>
#include <QSettings>

#include <functional>

/// Lets posted refreshes and timers run for a moment.
inline void settle(int ms = 0) {
    QCoreApplication::processEvents(QEventLoop::AllEvents);
    if (ms > 0)
        QTest::qWait(ms);
    QCoreApplication::processEvents(QEventLoop::AllEvents);
}

/// Processes events until the condition holds, for at most `ms`.
inline bool settleUntil(const std::function<bool()>& condition, int ms = 5000) {
    QElapsedTimer timer;
    timer.start();
    while (!condition()) {
        if (timer.elapsed() > ms)
            return false;
        QTest::qWait(5);
    }
    return true;
}

/// Removes a whole section of the preference store, as on a fresh account.
inline void clearPreferenceSection(const char* section) {
    QSettings disk(QSettings::NativeFormat, QSettings::UserScope, "Orvendel", "Tracelet");
    disk.remove(QStringLiteral("3.0/") + QString::fromLatin1(section));
    disk.sync();
}
