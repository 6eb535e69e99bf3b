#include "platform/program_directory.h"

#include "platform/shipped_files.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

#include <cerrno>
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

namespace {

// Makes the folders of `path` that are missing, each 0700 whatever the umask: the program's
// files are the user's alone (a 0777 folder let anyone swap "TL.flt" or the stored packets).
bool makePrivateFolders(const QString& path) {
    const QByteArray bytes = QFile::encodeName(QDir::cleanPath(QDir().absoluteFilePath(path)));
    for (int at = 1; at <= bytes.size(); ++at) {
        if (at < bytes.size() && bytes[at] != '/')
            continue;
        const QByteArray prefix = bytes.left(at);
        if (::mkdir(prefix.constData(), 0700) != 0 && errno != EEXIST)
            return false;
    }
    struct stat st;
    return ::stat(bytes.constData(), &st) == 0 && S_ISDIR(st.st_mode);
}

} // namespace

std::string findProgramDirectory(std::string* problem) {
    if (problem)
        problem->clear();
    if (const char* home = std::getenv("TRACELET_HOME"); home && *home)
        return QDir::cleanPath(QString::fromLocal8Bit(home)).toStdString();
    // An installed program (its share folder beside its bin folder) never writes into its bin
    // folder, not even as root, who may write there; it reads its shipped files from the share
    // folder (platform/shipped_files.h).
    std::string exeFolder = executableFolder();
    if (!exeFolder.empty() && InstalledShareFolder().empty() && isSafeProgramFolder(exeFolder))
        return exeFolder;
    QString dataHome = QString::fromLocal8Bit(qgetenv("XDG_DATA_HOME"));
    if (dataHome.isEmpty())
        dataHome = QDir::homePath() + QStringLiteral("/.local/share");
    const QString folder = dataHome + QStringLiteral("/Orvendel/Tracelet");
    makePrivateFolders(folder);
    // Refused as the executable's folder is: one another account may write into (made 0777 by
    // an earlier run under umask 000, say) may already hold its links or its files.
    if (!isSafeProgramFolder(folder.toStdString()) && problem)
        *problem = "The program directory " + folder.toStdString() +
                   " can be written by other users (or is not yours); make it yours alone "
                   "(chmod 700) and start again.";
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
    if (!makePrivateFolders(folder))
        return false;
    return QDir::setCurrent(folder);
}
