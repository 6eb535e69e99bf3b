#pragma once
// The notification actions a trigger carries: a sound and a message box. Both reach the user only
// through the core's notifier, so the windows, the headless program and the tests decide how.

#include <string>

/// A notification action: its text (sound file or message) and whether it is enabled.
class Action {
  public:
    virtual ~Action() = default;

    /// Carries the action out now; the caller has checked that it is enabled.
    virtual void Perform() = 0;

    const std::string& text() const { return m_text; }
    void setText(const std::string& text) { m_text = text; }
    bool enabled() const { return m_enabled; }
    void setEnabled(bool enabled) { m_enabled = enabled; }

  protected:
    Action() = default;
    Action(const Action&) = default;
    Action& operator=(const Action&) = default;

  private:
    std::string m_text;
    bool m_enabled = false;
};

/// Plays the sound file named by the text, without waiting; silent when it cannot be played.
class ActionSound : public Action {
  public:
    void Perform() override;
};

/// Shows the text in a message box captioned "Trigger" and waits until it is dismissed; while
/// its box is open the action is busy and a second Perform only tells the notifier, which may
/// count it in the open box.
class ActionMessage : public Action {
  public:
    static constexpr const char* kCaption = "Trigger";

    void Perform() override;
    bool busy() const { return m_busy; }

  private:
    bool m_busy = false;
};
