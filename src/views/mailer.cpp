#include "views/mailer.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>

#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

TMailer::TMailer(QString program) : m_program(std::move(program)) {}

bool TMailer::available() const {
    return !QStandardPaths::findExecutable(m_program).isEmpty();
}

bool TMailer::SendDocuments(const QString& path) {
    const QString program = QStandardPaths::findExecutable(m_program);
    if (program.isEmpty())
        return false;
    m_lastArguments = {QStringLiteral("--attach"), path};
    return QProcess::startDetached(program, m_lastArguments);
}

QString TMailer::mailFolder() {
    return QStandardPaths::writableLocation(QStandardPaths::CacheLocation) +
           QStringLiteral("/mail");
}

QString TMailer::createMailFile(const QString& name) {
    const QString base = mailFolder();
    if (!QDir().mkpath(base))
        return QString();
    ::chmod(QFile::encodeName(base).constData(), 0700);
    QByteArray pattern = QFile::encodeName(base + QStringLiteral("/send-XXXXXX"));
    // mkdtemp makes the folder 0700: the attachment keeps its plain name and stays private.
    if (!::mkdtemp(pattern.data()))
        return QString();
    const QString clean = QFileInfo(name).fileName();
    const QString path = QFile::decodeName(pattern) + QLatin1Char('/') +
                         (clean.isEmpty() ? QStringLiteral("Tracelet.pkt") : clean);
    const int fd =
        ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0)
        return QString();
    ::close(fd);
    return path;
}

int TMailer::removeOldMailFiles(qint64 maxAgeSeconds) {
    QDir folder(mailFolder());
    if (!folder.exists())
        return 0;
    const QDateTime limit = QDateTime::currentDateTimeUtc().addSecs(-maxAgeSeconds);
    int removed = 0;
    for (const QFileInfo& entry :
         folder.entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden)) {
        if (entry.lastModified().toUTC() >= limit)
            continue;
        const bool gone = entry.isDir() && !entry.isSymLink()
                              ? QDir(entry.absoluteFilePath()).removeRecursively()
                              : QFile::remove(entry.absoluteFilePath());
        removed += gone ? 1 : 0;
    }
    return removed;
}
