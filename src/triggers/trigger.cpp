/*
 * Keeps the program's two triggers and links their stored settings, their board programs and their
 * notifications. CreateTriggers loads both from the preference store, sets the stop code and hooks
 * the packet processor; from then on a stored packet that fired a trigger reaches FireActions
 * through that hook. BuildTriggerProgram encodes a trigger's conditions as filter bytes. Turning a
 * stop trigger's capture stop on or off must be followed by UpdateStopTriggerCode, because the
 * setter leaves the flag's code alone.
 */
#include "triggers/trigger.h"

#include "filters/filter_code.h"
#include "filters/filter_opcodes.h"
#include "filters/filter_pack.h"
#include "filters/filter_set.h"
#include "filters/flag_accessor.h"
#include "filters/packet_processor.h"
#include "platform/preferences.h"

#include <ctime>

namespace {

std::unique_ptr<Trigger> g_startTrigger;
std::unique_ptr<Trigger> g_stopTrigger;

// A stored packet that fired a trigger notifies through that trigger's actions, once: the packet
// processor clears the packet's kind bits before it calls here.
void fireTriggerOfPacket(uint16_t kind, const Packet&) {
    // The stop trigger can carry either of two kinds, so whatever is not the start kind goes to
    // it. The pointer is null before CreateTriggers and after DestroyTriggers.
    Trigger* trigger = kind == filter_code::kStartKind ? g_startTrigger.get() : g_stopTrigger.get();
    if (trigger)
        trigger->FireActions();
}

bool prefFlag(const char* section, const char* key) {
    return GetPrefInt(section, key, 0) != 0;
}

} // namespace

int32_t CurrentTriggerTime() {
    // Past 2038 the 32-bit time wraps, as the stored values do; the conversion is well defined.
    return static_cast<int32_t>(static_cast<uint32_t>(std::time(nullptr)));
}

// An unnamed trigger keeps the field defaults and the start flag, so flagSelector() is never null.
Trigger::Trigger(const std::string& name) : m_name(name), m_flags(&trigStartFlag()) {
    if (!m_name.empty())
        LoadFromPreferences();
}

bool Trigger::LoadFromPreferences() {
    const char* section = m_name.c_str();
    // Any name other than kStartName loads as a stop trigger, with a delay and the stop flag.
    m_isStart = m_name == kStartName;
    m_timeTrigger = prefFlag(section, "TimeTrigger");
    m_filterTrigger = prefFlag(section, "FilterTrigger");
    const int32_t now = CurrentTriggerTime();
    m_triggerTime = GetPrefInt(section, "TriggerTime", now);
    // With now at 5000, a stored 1000 becomes 5000 and a stored 6000 stays.
    if (m_triggerTime < now)
        m_triggerTime = now;
    m_startStopCapture = prefFlag(section, "StartStopCapture");
    // Only the stop trigger has a delay; the start trigger's section gets no key for it.
    setStopDelay(m_isStart ? 0 : GetPrefInt(section, "StopDelay", 0));
    m_notify = prefFlag(section, "Notify");
    m_sound.setEnabled(prefFlag(section, "PlaySound"));
    m_sound.setText(GetPrefString(section, "Sound", ""));
    m_message.setEnabled(prefFlag(section, "ShowMessage"));
    m_message.setText(GetPrefString(section, "Message", ""));
    m_flags = m_isStart ? static_cast<const EnableFlag*>(&trigStartFlag()) : &trigStopFlag();
    return m_isStart;
}

void Trigger::SaveToPreferences() const {
    if (m_name.empty())
        return;
    const char* section = m_name.c_str();
    SetPrefInt(section, "TimeTrigger", m_timeTrigger ? 1 : 0);
    SetPrefInt(section, "FilterTrigger", m_filterTrigger ? 1 : 0);
    SetPrefInt(section, "TriggerTime", m_triggerTime);
    SetPrefInt(section, "StartStopCapture", m_startStopCapture ? 1 : 0);
    if (m_name == kStopName)
        SetPrefInt(section, "StopDelay", m_stopDelay);
    SetPrefInt(section, "Notify", m_notify ? 1 : 0);
    SetPrefInt(section, "PlaySound", m_sound.enabled() ? 1 : 0);
    SetPrefString(section, "Sound", m_sound.text());
    SetPrefInt(section, "ShowMessage", m_message.enabled() ? 1 : 0);
    SetPrefString(section, "Message", m_message.text());
}

std::unique_ptr<FilterPack> Trigger::BuildTriggerProgram() const {
    // Past this test at least one condition adds its bytes, so a program is never just the end
    // marker.
    if (!hasCondition())
        return nullptr;
    auto program = std::make_unique<FilterPack>();
    // The operator precedes its two operands, the time test and the filter group; a single
    // condition stands without it.
    if (m_timeTrigger && m_filterTrigger)
        program->appendHead(filter_op::AND, 2);
    if (m_timeTrigger) {
        // Shifting the unsigned copy sends the time low byte first: 0x12345678 goes out as 78 56
        // 34 12.
        const auto t = static_cast<uint32_t>(m_triggerTime);
        const uint8_t bytes[] = {filter_op::TIME, uint8_t(t), uint8_t(t >> 8), uint8_t(t >> 16),
                                 uint8_t(t >> 24)};
        program->append(bytes, sizeof bytes);
    }
    if (m_filterTrigger) {
        // Without a filter set no filter is marked for the trigger: the selection is the one
        // that never matches.
        const FiltDoc* filters = mainFilterSet();
        if (filters)
            filters->buildGroupProgram(*program, *m_flags);
        else
            program->append(filter_op::FALSE);
    }
    const uint8_t endMarker[] = {filter_op::PAD, filter_op::PAD, filter_op::PAD, filter_op::PAD};
    program->append(endMarker, sizeof endMarker);
    return program;
}

void Trigger::FireActions() {
    if (!m_notify)
        return;
    // The sound starts first, so it plays while the message box waits for the user.
    if (m_sound.enabled())
        m_sound.Perform();
    if (m_message.enabled())
        m_message.Perform();
}

void CreateTriggers() {
    g_startTrigger = std::make_unique<Trigger>(Trigger::kStartName);
    g_stopTrigger = std::make_unique<Trigger>(Trigger::kStopName);
    // Needs the stop trigger in place: while it is null the code falls back to the notify kind.
    UpdateStopTriggerCode();
    PktProc1::setTriggerHook(fireTriggerOfPacket);
}

void DestroyTriggers() {
    // The hook goes before the triggers do, so no packet is handed to one that is being saved or
    // deleted.
    PktProc1::setTriggerHook(nullptr);
    for (std::unique_ptr<Trigger>* trigger : {&g_startTrigger, &g_stopTrigger}) {
        // A trigger already gone is skipped, so a second call saves nothing.
        if (*trigger)
            (*trigger)->SaveToPreferences();
        trigger->reset();
    }
}

Trigger* startTrigger() {
    return g_startTrigger.get();
}
Trigger* stopTrigger() {
    return g_stopTrigger.get();
}

void UpdateStopTriggerCode() {
    const Trigger* stop = stopTrigger();
    trigStopFlag().setCode(stop && stop->startStopCapture() ? filter_code::kStopCaptureKind
                                                            : filter_code::kStopNotifyKind);
}
