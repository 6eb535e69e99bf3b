/*
 * Registers itself as the notifier for its lifetime and stores each call instead of showing or
 * playing anything. A mutex guards the lists, and the getters return copies, so a test can read
 * them while other threads still notify.
 */
#include "testing/recording_notifier.h"

RecordingNotifier::RecordingNotifier() {
    setNotifier(this);
}
RecordingNotifier::~RecordingNotifier() {
    // Clears the registration rather than restoring an earlier one, so recorders should not
    // overlap.
    setNotifier(nullptr);
}

void RecordingNotifier::showMessage(const std::string& text, const std::string& caption,
                                    NotifyIcon icon) {
    std::lock_guard lock(m_mutex);
    m_messages.push_back({text, caption, icon});
    m_calls.push_back("message:" + caption + ":" + text);
}

bool RecordingNotifier::askYesNo(const std::string& text, const std::string& caption) {
    std::lock_guard lock(m_mutex);
    m_calls.push_back("ask:" + caption + ":" + text);
    // The reply is whatever the test put in the field beforehand, false by default.
    return answer;
}

void RecordingNotifier::playSound(const std::string& file, SoundStart start) {
    std::lock_guard lock(m_mutex);
    // The bare name goes here; how the sound was started is kept only in m_calls.
    m_sounds.push_back(file);
    // A sound that would stop another of ours is told apart: only a preview may.
    m_calls.push_back((start == SoundStart::StopOther ? "sound (stopping others):" : "sound:") +
                      file);
}

std::vector<RecordingNotifier::Message> RecordingNotifier::messages() const {
    std::lock_guard lock(m_mutex);
    return m_messages;
}
std::vector<std::string> RecordingNotifier::sounds() const {
    std::lock_guard lock(m_mutex);
    return m_sounds;
}
std::vector<std::string> RecordingNotifier::calls() const {
    std::lock_guard lock(m_mutex);
    return m_calls;
}
