#pragma once
// One running program per user: the first start listens on a per-user local socket; a second
// start asks it to come to the front and then ends.

#include <QObject>
#include <QString>

class QLocalServer;

class SingleInstance : public QObject {
    Q_OBJECT
  public:
    /// `name` of the socket; by default "tracelet-<uid>" in the user's runtime folder.
    explicit SingleInstance(QString name = QString(), QObject* parent = nullptr);
    ~SingleInstance() override;

    /// True when this is the only instance (it now listens); false after the running one was
    /// asked to come to the front.
    bool claim();

    static QString defaultName();

  signals:
    /// Another start asked this instance to come to the front.
    void activateRequested();

  private:
    QString m_name;
    QLocalServer* m_server = nullptr;
};
