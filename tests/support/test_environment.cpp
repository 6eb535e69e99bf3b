#include "support/test_environment.h"

#include <QDir>
#include <QFile>
#include <QSettings>

#include <cstdlib>

namespace {
void setFolder(const char* name, const QString& path) {
    setenv(name, QFile::encodeName(path).constData(), 1);
}
} // namespace

TestEnvironment::TestEnvironment()
    : m_root(QDir::tempPath() + QStringLiteral("/tracelet-test-XXXXXX")) {
    if (!m_root.isValid())
        return;
    const QString base = m_root.path();
    for (const char* sub : {"config", "data", "home", "system", "cache", "runtime"})
        QDir(base).mkpath(QString::fromLatin1(sub));
    // Qt refuses a runtime folder that others may read.
    QFile::setPermissions(base + QStringLiteral("/runtime"),
                          QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    setFolder("XDG_CONFIG_HOME", base + QStringLiteral("/config"));
    setFolder("XDG_DATA_HOME", base + QStringLiteral("/data"));
    setFolder("XDG_CACHE_HOME", base + QStringLiteral("/cache"));
    setFolder("XDG_RUNTIME_DIR", base + QStringLiteral("/runtime"));
    setFolder("TRACELET_HOME", base + QStringLiteral("/home"));
    // Without a platform plugin a window test aborts; no window is ever shown on a screen here.
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, base + "/config");
    QSettings::setPath(QSettings::NativeFormat, QSettings::SystemScope, base + "/system");
    QDir::setCurrent(base + QStringLiteral("/home"));
}
