#pragma once
// The one way the core reaches the user: message boxes, yes/no questions and sounds. The windows
// implement it with Qt, the headless command prints to stderr, tests record the calls.

#include <string>

enum class NotifyIcon { None, Information, Warning, Error, Question };

/// What a new sound does to one of ours still playing.
enum class SoundStart {
    StopOther,     // it is stopped for the new one (a preview of the chosen file)
    UnlessPlaying, // the new one is not played (a trigger's sound, which may fire often)
};

class Notifier {
  public:
    virtual ~Notifier() = default;
    /// A message with its caption; an empty caption means the system's default one.
    virtual void showMessage(const std::string& text, const std::string& caption,
                             NotifyIcon icon) = 0;
    /// A yes/no question; true for yes.
    virtual bool askYesNo(const std::string& text, const std::string& caption) = 0;
    /// Plays a sound file without waiting; silent when it cannot.
    virtual void playSound(const std::string& file, SoundStart start) = 0;
    /// A trigger's message: shown as a message without an icon unless the notifier keeps such
    /// messages from stacking.
    virtual void showNotification(const std::string& text, const std::string& caption) {
        showMessage(text, caption, NotifyIcon::None);
    }
    /// A trigger's message that was not shown because its earlier box is still open; a notifier
    /// that shows boxes counts it in that box.
    virtual void notificationRepeated() {}
};

/// Prints messages to stderr, answers every question with no and plays nothing.
class StderrNotifier : public Notifier {
  public:
    void showMessage(const std::string& text, const std::string& caption, NotifyIcon icon) override;
    bool askYesNo(const std::string& text, const std::string& caption) override;
    void playSound(const std::string& file, SoundStart start) override;
};

/// The program's notifier; a StderrNotifier until one is installed.
Notifier& notifier();
/// Installs a notifier (not owned); nullptr goes back to the stderr one.
void setNotifier(Notifier* notifier);
