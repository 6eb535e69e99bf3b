#pragma once
// The mailer: hands a packet file to the desktop's mail program (xdg-email), which shows a new
// message with the file attached. xdg-email returns before the mail program has read the
// attachment, so the files it is given are kept in the per-user cache folder (private to the
// user) and removed by a later start once they are a day old.

#include <QString>
#include <QStringList>

class TMailer {
  public:
    static constexpr qint64 kKeepSeconds = 24 * 60 * 60;

    /// The mail command; tests may name another one.
    explicit TMailer(QString program = QStringLiteral("xdg-email"));

    /// Whether mail can be sent: the mail command is on the PATH.
    bool available() const;
    /// Starts the mail command for the file (not waited for); false when it cannot start.
    bool SendDocuments(const QString& path);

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
    QString m_program;
    QStringList m_lastArguments;
};
