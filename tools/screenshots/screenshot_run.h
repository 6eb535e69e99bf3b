#pragma once
// What the window renderers for the README share: a fresh user's settings (never the real
// one's) and saving one widget's picture.

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QSettings>
#include <QString>
#include <QTemporaryDir>
#include <QWidget>

#include <cstdio>
#include <cstdlib>

/// Points the preference store and the program directory at `home`; before the QApplication.
inline void useFreshUser(const QTemporaryDir& home) {
    setenv("XDG_CONFIG_HOME", QFile::encodeName(home.path()).constData(), 1);
    setenv("TRACELET_HOME", QFile::encodeName(home.path()).constData(), 1);
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, home.path());
}

/// Shows the widget, lets it lay itself out and writes its picture; says what it wrote.
inline bool saveScreenshot(QWidget& widget, const QString& path) {
    widget.show();
    QApplication::processEvents();
    const bool ok = widget.grab().save(path);
    std::printf("%s %s\n", ok ? "wrote" : "could not write", qPrintable(path));
    return ok;
}
