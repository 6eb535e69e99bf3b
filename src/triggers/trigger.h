#pragma once
// The start and stop triggers: their condition (a time of day and/or the filters marked for
// them), what they do (start or stop the capture, notify by sound and/or message), their place in
// the preference store, and the filter program they give the capture board.

#include "triggers/action.h"

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>

class EnableFlag;
class FilterPack;

/// One trigger. Copyable field by field: the trigger dialog edits a copy and commits it.
class Trigger {
  public:
    static constexpr const char* kStartName = "Start Trigger";
    static constexpr const char* kStopName = "Stop Trigger";

    /// A trigger of the given name; a non-empty name is loaded from the preference store at once.
    explicit Trigger(const std::string& name = std::string());

    /// Reads the trigger from its section of the preference store, writing back every missing
    /// value; a trigger time already past becomes now. Returns whether this is the start trigger.
    bool LoadFromPreferences();
    /// Writes all nine values to the trigger's section (nothing for an unnamed trigger).
    void SaveToPreferences() const;
    /// The program the capture board runs for this trigger, or null when it has no condition.
    std::unique_ptr<FilterPack> BuildTriggerProgram() const;
    /// When notify is on: the sound (if enabled) starts, then the message (if enabled) shows.
    void FireActions();

    const std::string& name() const { return m_name; }
    bool isStart() const { return m_isStart; }
    bool timeTrigger() const { return m_timeTrigger; }
    void setTimeTrigger(bool on) { m_timeTrigger = on; }
    bool filterTrigger() const { return m_filterTrigger; }
    void setFilterTrigger(bool on) { m_filterTrigger = on; }
    /// Seconds since 1970-01-01 00:00 UTC.
    int32_t triggerTime() const { return m_triggerTime; }
    void setTriggerTime(int32_t time) { m_triggerTime = time; }
    /// For the start trigger: start capturing; for the stop trigger: stop capturing.
    bool startStopCapture() const { return m_startStopCapture; }
    void setStartStopCapture(bool on) { m_startStopCapture = on; }
    /// Stop trigger: seconds the capture goes on after the trigger fires before it stops
    /// (0: at once), so that the buffer holds what followed the event too.
    static constexpr int32_t kMaxStopDelay = 3600;
    int32_t stopDelay() const { return m_stopDelay; }
    void setStopDelay(int32_t seconds) { m_stopDelay = std::clamp(seconds, 0, kMaxStopDelay); }
    /// The master switch of the two actions.
    bool notify() const { return m_notify; }
    void setNotify(bool on) { m_notify = on; }
    ActionSound& sound() { return m_sound; }
    const ActionSound& sound() const { return m_sound; }
    ActionMessage& message() { return m_message; }
    const ActionMessage& message() const { return m_message; }
    /// The filter flag that marks this trigger's filters (not owned).
    const EnableFlag* flagSelector() const { return m_flags; }

    /// True when the trigger has a time or a filter condition.
    bool hasCondition() const { return m_timeTrigger || m_filterTrigger; }
    /// True when the board should run this trigger's program: it acts or notifies.
    bool isArmed() const { return m_startStopCapture || m_notify; }

  private:
    std::string m_name;
    bool m_isStart = true;
    bool m_timeTrigger = false;
    bool m_filterTrigger = false;
    int32_t m_triggerTime = 0;
    bool m_startStopCapture = false;
    int32_t m_stopDelay = 0;
    bool m_notify = false;
    ActionSound m_sound;
    ActionMessage m_message;
    const EnableFlag* m_flags = nullptr;
};

/// The current calendar time as the triggers keep it: seconds since 1970, 32 bits.
int32_t CurrentTriggerTime();

/// Creates the program's start trigger and then its stop trigger from the preference store, and
/// sets the stop trigger's filter code. Called once at start-up, before the filter set opens.
void CreateTriggers();
/// Saves the start trigger and then the stop trigger to the store and deletes both (at exit).
void DestroyTriggers();
/// The program's start trigger; null before CreateTriggers and after DestroyTriggers.
Trigger* startTrigger();
/// The program's stop trigger; null before CreateTriggers and after DestroyTriggers.
Trigger* stopTrigger();
/// Sets the stop-trigger filter code from the stop trigger as it stands: 0x3000 when it stops
/// the capture, 0x2000 when it only notifies. Called at start-up and after every stop-trigger
/// edit or settings load.
void UpdateStopTriggerCode();
