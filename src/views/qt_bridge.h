#pragma once
// The one bridge from the core to Qt: the core's notifier and adapter selector answered by the
// windows, and the core session's tick driven from the event loop. Calls from another thread than
// the interface thread (a trigger fired by the capture thread, a wanted tick) are queued to the
// interface thread; the core classes stay plain C++.

#include "app/core_session.h"
#include "platform/notifier.h"
#include "session/capture_manager.h"

#include <QObject>
#include <QTimer>

#include <atomic>
#include <chrono>

class QMessageBox;
class QSoundEffect;

class QtNotifier : public QObject, public Notifier {
    Q_OBJECT
  public:
    explicit QtNotifier(QObject* parent = nullptr);
    ~QtNotifier() override;

    /// A message box owned by the active window; queued (not waited for) off the interface
    /// thread.
    void showMessage(const std::string& text, const std::string& caption, NotifyIcon icon) override;
    /// A Yes/No box; off the interface thread the caller waits for the answer.
    bool askYesNo(const std::string& text, const std::string& caption) override;
    /// Plays a WAV file without waiting; silent without an audio output.
    void playSound(const std::string& file, SoundStart start) override;
    /// A trigger's message box; while one is open, further notifications only raise the count
    /// it shows, so boxes never stack.
    void showNotification(const std::string& text, const std::string& caption) override;
    void notificationRepeated() override;

    /// The trigger message box while it is open, else null.
    QMessageBox* openNotification() const { return m_notification; }
    /// The text the open notification shows below its message for `count` later notifications.
    static QString repeatedText(int count);

  signals:
    /// Sent once, the first time a sound cannot play because there is no audio device.
    void soundUnavailable();

  private:
    void showOnInterfaceThread(const QString& text, const QString& caption, NotifyIcon icon);
    bool askOnInterfaceThread(const QString& text, const QString& caption);
    void playOnInterfaceThread(const QString& file, SoundStart start);
    void notifyOnInterfaceThread(const QString& text, const QString& caption);
    void countRepeat();

    QSoundEffect* m_sound = nullptr;
    std::chrono::steady_clock::time_point m_soundEnds{};
    bool m_noSoundSaid = false;
    QMessageBox* m_notification = nullptr;
    int m_repeats = 0;
};

/// Ticks the core session from the event loop: every CoreSession::kTickPeriod, and as soon as
/// the capture thread wants a tick (a message to show, a full buffer), queued once.
class QtSessionTicker : public QObject {
    Q_OBJECT
  public:
    explicit QtSessionTicker(CoreSession& session,
                             std::chrono::milliseconds period = CoreSession::kTickPeriod,
                             QObject* parent = nullptr);
    /// No tick is wanted or run after it.
    ~QtSessionTicker() override;

  private:
    void tick();

    CoreSession& m_session;
    QTimer m_timer;
    std::atomic<bool> m_queued{false};
};

/// Runs the adapter dialog for the capture document.
class QtAdapterSelector : public AdapterSelector {
  public:
    bool SelectAdapterDialog(void* parent, const TAdapterList& adapters, int& selection) override;
};

/// Message texts of the core end lines with CR LF; Qt wants LF.
QString fromCoreText(const std::string& text);
