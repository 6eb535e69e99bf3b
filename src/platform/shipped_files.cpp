/*
 * Each call looks at the disk afresh and caches nothing, so the answers follow the current
 * directory and the executable's location.
 */
#include "platform/shipped_files.h"

#include "platform/program_directory.h"

#include <QDir>
#include <QFileInfo>

std::string InstalledShareFolder() {
    const QString bin = QString::fromStdString(executableFolder());
    if (bin.isEmpty())
        return {};
    // The ".." is folded as text: /usr/bin gives /usr/share/tracelet.
    const QString share = QDir::cleanPath(bin + QStringLiteral("/../share/tracelet"));
    return QFileInfo(share).isDir() ? share.toStdString() : std::string();
}

std::string ShippedFile(const std::string& name) {
    const QString own = QDir::current().absoluteFilePath(QString::fromStdString(name));
    if (QFileInfo::exists(own))
        return own.toStdString();
    if (const std::string share = InstalledShareFolder(); !share.empty()) {
        const QString shipped =
            QDir(QString::fromStdString(share)).absoluteFilePath(QString::fromStdString(name));
        if (QFileInfo::exists(shipped))
            return shipped.toStdString();
    }
    // Neither copy exists, so this path names a missing file and the caller's open can fail.
    return own.toStdString();
}
