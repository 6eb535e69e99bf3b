#include "platform/program_directory.h"

#include "platform/shipped_files.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

#include <cstdlib>
#include <sys/stat.h>
#include <unistd.h>

std::string executableFolder() {
    char path[4096];
    const ssize_t n = ::readlink("/proc/self/exe", path, sizeof path - 1);
    if (n <= 0)
        return {};
    path[n] = '\0';
    return QFileInfo(QString::fromLocal8Bit(path)).absolutePath().toStdString();
}

std::string findProgramDirectory() {
    if (const char* home = std::getenv("TRACELET_HOME"); home && *home)
        return QDir::cleanPath(QString::fromLocal8Bit(home)).toStdString();
    // An installed program (its share folder beside its bin folder) never writes into its bin
    // folder, not even as root, who may write there; it reads its shipped files from the share
    // folder (platform/shipped_files.h).
    const std::string exeFolder = executableFolder();
    if (!exeFolder.empty() && InstalledShareFolder().empty() && isSafeProgramFolder(exeFolder))
        return exeFolder;
    QString dataHome = QString::fromLocal8Bit(qgetenv("XDG_DATA_HOME"));
    if (dataHome.isEmpty())
        dataHome = QDir::homePath() + QStringLiteral("/.local/share");
    const QString folder = dataHome + QStringLiteral("/Orvendel/Tracelet");
    QDir().mkpath(folder);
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
