#include "platform/program_directory.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

#include <cstdlib>
#include <sys/stat.h>
#include <unistd.h>

namespace {

QString executableFolder() {
    char path[4096];
    const ssize_t n = ::readlink("/proc/self/exe", path, sizeof path - 1);
    if (n <= 0)
        return {};
    path[n] = '\0';
    return QFileInfo(QString::fromLocal8Bit(path)).absolutePath();
}

// An installed program keeps its shipped files (sounds, readme, help) in <prefix>/share/tracelet;
// a per-user folder starts as a copy of them so relative names resolve as in a build tree.
void seedFrom(const QString& shareFolder, const QString& target) {
    QDir share(shareFolder);
    if (!share.exists())
        return;
    for (const QFileInfo& file : share.entryInfoList(QDir::Files)) {
        const QString copy = target + QLatin1Char('/') + file.fileName();
        if (!QFileInfo::exists(copy))
            QFile::copy(file.absoluteFilePath(), copy);
    }
}

} // namespace

std::string findProgramDirectory() {
    if (const char* home = std::getenv("TRACELET_HOME"); home && *home)
        return QDir::cleanPath(QString::fromLocal8Bit(home)).toStdString();
    const QString exeFolder = executableFolder();
    if (!exeFolder.isEmpty() && isSafeProgramFolder(exeFolder.toStdString()))
        return exeFolder.toStdString();
    QString dataHome = QString::fromLocal8Bit(qgetenv("XDG_DATA_HOME"));
    if (dataHome.isEmpty())
        dataHome = QDir::homePath() + QStringLiteral("/.local/share");
    const QString folder = dataHome + QStringLiteral("/Orvendel/Tracelet");
    QDir().mkpath(folder);
    seedFrom(exeFolder + QStringLiteral("/../share/tracelet"), folder);
    return folder.toStdString();
}

bool isSafeProgramFolder(const std::string& folder) {
    struct stat st;
    if (folder.empty() || ::stat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
        return false;
    if (st.st_uid != ::geteuid() && st.st_uid != 0)
        return false;
    if (st.st_mode & (S_IWGRP | S_IWOTH | S_ISVTX))
        return false;
    return ::access(folder.c_str(), W_OK | X_OK) == 0;
}

bool enterProgramDirectory(const std::string& directory) {
    const QString folder = QString::fromStdString(directory);
    if (!QDir().mkpath(folder))
        return false;
    return QDir::setCurrent(folder);
}
