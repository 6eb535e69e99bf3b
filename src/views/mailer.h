#pragma once
// The mailer: hands a packet file to the desktop's mail program (xdg-email), which shows a new
// message with the file attached. xdg-email returns before the mail program has read the
// attachment, so the files it is given are kept in the per-user cache folder (private to the
// user) and removed by a later start once they are a day old. Its exit status is watched for a
// minute: a hand-over that failed is reported through `handOverFailed`.

#include <QElapsedTimer>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

class QProcess;
class QTimer;

class TMailer {
  public:
    static constexpr qint64 kKeepSeconds = qint64{24} * 60 * 60;

    /// The mail command and the command that names the desktop's mail handler; tests may name
    /// others.
    explicit TMailer(QString program = QStringLiteral("xdg-email"),
                     QString handlerQuery = QStringLiteral("xdg-mime"));
    ~TMailer();

    /// Whether mail can be sent: the mail command is on the PATH and the desktop names a
    /// program for mailto links. The desktop's last answer; asked again in the background at
    /// most every few seconds (false until it first answers).
    bool available();
    /// Whether the desktop is being asked now.
    bool asking() const;
    /// Called when an answer changes what available() says.
    std::function<void()> availabilityChanged;
    /// Starts the mail command for the file (not waited for); false when it cannot start.
    bool SendDocuments(const QString& path);
    /// Called with the file when the mail command ended with a failure after it started.
    std::function<void(const QString& path)> handOverFailed;

    /// "<cache>/mail": where the files handed to the mail program are kept.
    static QString mailFolder();
    /// Creates `name` in a new folder of its own under the mail folder, readable only by the
    /// user (folder 0700, file 0600). Its full path, or empty on failure.
    static QString createMailFile(const QString& name);
    /// Removes the entries of the mail folder older than `maxAgeSeconds`; how many went.
    static int removeOldMailFiles(qint64 maxAgeSeconds = kKeepSeconds);

    /// The command line of the last send (for tests).
    const QStringList& lastArguments() const { return m_lastArguments; }

  private:
    void checkHandOver();
    void askDesktop();
    void dropQuery();
    void setAvailable(bool available);

    QString m_program;
    QString m_handlerQuery;
    QStringList m_lastArguments;
    bool m_available = false;
    QElapsedTimer m_availableAge;
    QProcess* m_query = nullptr; // the question being asked; it deletes itself
    QElapsedTimer m_queryAge;
    std::unique_ptr<QTimer> m_watch;
    QElapsedTimer m_watchAge;
    QString m_watchedFile;
};
