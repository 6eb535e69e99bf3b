#pragma once
// What every window test program shares: its own temporary settings, cache, runtime and program
// folders (never the user's), Qt's offscreen platform, the C locale's digit grouping, and a few
// helpers to drive windows as a person would.

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>

#include <clocale>
#include <cstdlib>
#include <functional>

class WindowTestEnvironment {
  public:
    WindowTestEnvironment() : m_root(QDir::tempPath() + QStringLiteral("/tracelet-wtest-XXXXXX")) {
        const QString base = m_root.path();
        for (const char* sub : {"config", "data", "home", "system", "cache", "runtime"})
            QDir(base).mkpath(QString::fromLatin1(sub));
        // Qt refuses a runtime folder that others may read.
        QFile::setPermissions(base + QStringLiteral("/runtime"),
                              QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        set("XDG_CONFIG_HOME", base + QStringLiteral("/config"));
        set("XDG_DATA_HOME", base + QStringLiteral("/data"));
        set("XDG_CACHE_HOME", base + QStringLiteral("/cache"));
        set("XDG_RUNTIME_DIR", base + QStringLiteral("/runtime"));
        set("TRACELET_HOME", base + QStringLiteral("/home"));
        if (qgetenv("QT_QPA_PLATFORM").isEmpty())
            qputenv("QT_QPA_PLATFORM", "offscreen");
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, base + "/config");
        QSettings::setPath(QSettings::NativeFormat, QSettings::SystemScope, base + "/system");
        QDir::setCurrent(base + QStringLiteral("/home"));
    }
    QString path() const { return m_root.path(); }

  private:
    static void set(const char* name, const QString& value) {
        qputenv(name, QFile::encodeName(value));
    }
    QTemporaryDir m_root;
};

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

#define TRACELET_WINDOW_TEST_MAIN(TestClass)                                                       \
    int main(int argc, char** argv) {                                                              \
        WindowTestEnvironment environment;                                                         \
        QApplication application(argc, argv);                                                      \
        QApplication::setOrganizationName(QStringLiteral("Orvendel"));                             \
        QApplication::setApplicationName(QStringLiteral("Tracelet"));                              \
        std::setlocale(LC_ALL, "C");                                                               \
        TestClass test;                                                                            \
        return QTest::qExec(&test, argc, argv);                                                    \
    }
