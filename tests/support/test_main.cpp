// Test entry point: every run gets fresh per-user and machine-wide settings folders and a fresh
// program directory, so tests never touch the real user's settings or home.

#include <QDir>
#include <QSettings>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstdlib>

int main(int argc, char** argv) {
    QTemporaryDir root(QDir::tempPath() + QStringLiteral("/tracelet-test-XXXXXX"));
    if (!root.isValid())
        return 2;
    const QString base = root.path();
    for (const char* sub : {"config", "data", "home", "system"})
        QDir(base).mkpath(QString::fromLatin1(sub));
    setenv("XDG_CONFIG_HOME", QFile::encodeName(base + "/config").constData(), 1);
    setenv("XDG_DATA_HOME", QFile::encodeName(base + "/data").constData(), 1);
    setenv("TRACELET_HOME", QFile::encodeName(base + "/home").constData(), 1);
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, base + "/config");
    QSettings::setPath(QSettings::NativeFormat, QSettings::SystemScope, base + "/system");
    QDir::setCurrent(base + "/home");

    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
