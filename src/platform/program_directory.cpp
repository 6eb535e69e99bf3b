#include "platform/program_directory.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

#include <cstdlib>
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

bool isWritableFolder(const QString& folder) {
    return !folder.isEmpty() && ::access(QFile::encodeName(folder).constData(), W_OK) == 0;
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
    if (isWritableFolder(exeFolder))
        return exeFolder.toStdString();
    QString dataHome = QString::fromLocal8Bit(qgetenv("XDG_DATA_HOME"));
    if (dataHome.isEmpty())
        dataHome = QDir::homePath() + QStringLiteral("/.local/share");
    const QString folder = dataHome + QStringLiteral("/Orvendel/Tracelet");
    QDir().mkpath(folder);
    seedFrom(exeFolder + QStringLiteral("/../share/tracelet"), folder);
    return folder.toStdString();
}

bool enterProgramDirectory(const std::string& directory) {
    const QString folder = QString::fromStdString(directory);
    if (!QDir().mkpath(folder))
        return false;
    return QDir::setCurrent(folder);
}
