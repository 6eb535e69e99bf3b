#include "support/qt_test_main.h"

#include "protocols/taxode.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>

#include <cstdlib>
#include <memory>

int runWindowTest(QObject& test, int argc, char** argv) {
    QTemporaryDir root(QDir::tempPath() + QStringLiteral("/tracelet-wtest-XXXXXX"));
    if (!root.isValid())
        return 2;
    const QString base = root.path();
    for (const char* sub : {"config", "data", "home", "system", "runtime"})
        QDir(base).mkpath(QString::fromLatin1(sub));
    QFile::setPermissions(base + "/runtime",
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    setenv("XDG_RUNTIME_DIR", QFile::encodeName(base + "/runtime").constData(), 1);
    setenv("XDG_CONFIG_HOME", QFile::encodeName(base + "/config").constData(), 1);
    setenv("XDG_DATA_HOME", QFile::encodeName(base + "/data").constData(), 1);
    setenv("TRACELET_HOME", QFile::encodeName(base + "/home").constData(), 1);
    // Without a platform plugin a Qt test aborts; windows are never shown on a screen here.
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, base + "/config");
    QSettings::setPath(QSettings::NativeFormat, QSettings::SystemScope, base + "/system");
    QDir::setCurrent(base + "/home");

    QApplication app(argc, argv);
    if (!loadTaxodes())
        return 3;
    return QTest::qExec(&test, argc, argv);
}
