#include "views/program_files.h"

#include "platform/shipped_files.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>

void SeedProgramFiles() {
    // An installed program reads them from its share folder and writes none of them.
    if (!InstalledShareFolder().empty())
        return;
    const QString root = QStringLiteral(":/program/");
    QDirIterator files(root, QDir::Files, QDirIterator::Subdirectories);
    while (files.hasNext()) {
        const QString source = files.next();
        const QString target = QDir::current().absoluteFilePath(source.mid(root.size()));
        if (QFileInfo::exists(target))
            continue; // the user's own copy stays
        QDir().mkpath(QFileInfo(target).absolutePath());
        if (QFile::copy(source, target))
            QFile::setPermissions(target, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup |
                                              QFile::ReadOther);
    }
}
