#include "views/mailer.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTimer>

#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace {

// The menus ask on every refresh; the desktop's answer is kept this long.
constexpr qint64 kAvailableCacheMs = 5000;
// What xdg-mime may take to answer (it is a shell script that reads the desktop's lists).
constexpr int kQueryMs = 5000;
// xdg-email ends once the mail program has the message; a status later than this is not waited
// for.
constexpr qint64 kWatchMs = 60000;

QString statusFile(const QString& attachment) {
    return attachment + QStringLiteral(".status");
}

} // namespace

TMailer::TMailer(QString program, QString handlerQuery)
    : m_program(std::move(program)), m_handlerQuery(std::move(handlerQuery)) {}

TMailer::~TMailer() {
    dropQuery();
}

bool TMailer::available() {
    if (!m_availableAge.isValid() || m_availableAge.elapsed() >= kAvailableCacheMs)
        askDesktop();
    return m_available;
}

bool TMailer::asking() const {
    return m_query != nullptr;
}

// The desktop is asked in the background: xdg-mime takes about a second, and the menus and the
// panel ask on every refresh, so a query waited for froze the windows (a menu opened then
// could close at once, a key pressed then seemed ignored).
void TMailer::askDesktop() {
    if (m_query) {
        // No answer is no "no": a busy machine keeps the last answer and is asked again.
        if (m_queryAge.elapsed() > kQueryMs)
            dropQuery();
        return;
    }
    const QString query = QStandardPaths::findExecutable(m_handlerQuery);
    if (QStandardPaths::findExecutable(m_program).isEmpty() || query.isEmpty()) {
        m_availableAge.start();
        setAvailable(false);
        return;
    }
    // xdg-email without a mailto handler only writes to stderr: the command would do nothing.
    auto* process = new QProcess;
    m_query = process;
    QObject::connect(process, &QProcess::finished, process, [this, process] {
        m_query = nullptr;
        process->deleteLater();
        m_availableAge.start();
        setAvailable(process->exitCode() == 0 &&
                     !process->readAllStandardOutput().trimmed().isEmpty());
    });
    QObject::connect(process, &QProcess::errorOccurred, process,
                     [this, process](QProcess::ProcessError error) {
                         if (error != QProcess::FailedToStart)
                             return; // finished follows
                         m_query = nullptr;
                         process->deleteLater();
                         m_availableAge.start();
                         setAvailable(false);
                     });
    m_queryAge.start();
    process->start(query, {QStringLiteral("query"), QStringLiteral("default"),
                           QStringLiteral("x-scheme-handler/mailto")});
}

void TMailer::dropQuery() {
    if (!m_query)
        return;
    QProcess* process = std::exchange(m_query, nullptr);
    QObject::disconnect(process, nullptr, nullptr, nullptr);
    process->kill();
    process->waitForFinished(500);
    delete process;
}

void TMailer::setAvailable(bool available) {
    const bool changed = available != m_available;
    m_available = available;
    if (changed && availabilityChanged)
        availabilityChanged();
}

bool TMailer::SendDocuments(const QString& path) {
    const QString program = QStandardPaths::findExecutable(m_program);
    if (program.isEmpty())
        return false;
    m_lastArguments = {QStringLiteral("--attach"), path};
    // Detached, so that closing the program never ends the mail program; a small shell leaves
    // the command's exit status beside the attachment (in its private folder) for the watch.
    const QString status = statusFile(path);
    QFile::remove(status);
    const QStringList shell = {QStringLiteral("-c"),
                               QStringLiteral("\"$0\" --attach \"$1\"; echo $? > \"$2\""), program,
                               path, status};
    if (!QProcess::startDetached(QStringLiteral("/bin/sh"), shell))
        return false;
    m_watchedFile = path;
    m_watchAge.start();
    if (!m_watch) {
        m_watch = std::make_unique<QTimer>();
        m_watch->setInterval(200);
        QObject::connect(m_watch.get(), &QTimer::timeout, [this] { checkHandOver(); });
    }
    m_watch->start();
    return true;
}

void TMailer::checkHandOver() {
    QFile status(statusFile(m_watchedFile));
    QByteArray code;
    if (status.open(QIODevice::ReadOnly))
        code = status.readAll();
    if (!code.endsWith('\n')) {
        if (m_watchAge.elapsed() > kWatchMs)
            m_watch->stop();
        return;
    }
    m_watch->stop();
    status.remove();
    if (code.trimmed() != "0" && handOverFailed)
        handOverFailed(m_watchedFile);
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
    QString path = QFile::decodeName(pattern) + QLatin1Char('/') +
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
