#pragma once
// A notifier that records what the core would have shown or played, for tests.

#include "platform/notifier.h"

#include <mutex>
#include <string>
#include <vector>

class RecordingNotifier : public Notifier {
  public:
    struct Message {
        std::string text;
        std::string caption;
        NotifyIcon icon;
    };

    RecordingNotifier();
    ~RecordingNotifier() override;

    void showMessage(const std::string& text, const std::string& caption, NotifyIcon icon) override;
    bool askYesNo(const std::string& text, const std::string& caption) override;
    void playSound(const std::string& file, SoundStart start) override;

    std::vector<Message> messages() const;
    std::vector<std::string> sounds() const;
    /// Every call in order, as "message:<caption>:<text>", "ask:<caption>:<text>", "sound:<file>"
    /// ("sound (stopping others):<file>" for a sound that stops one of ours still playing).
    std::vector<std::string> calls() const;
    bool answer = false;

  private:
    mutable std::mutex m_mutex;
    std::vector<Message> m_messages;
    std::vector<std::string> m_sounds;
    std::vector<std::string> m_calls;
};
