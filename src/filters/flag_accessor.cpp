/*
 * Lets one program builder serve capture, selection and both triggers: get() picks the filters and
 * code() gives the result each one yields. Every get() leaves out removed filters, while set()
 * changes the flag alone.
 */
#include "filters/flag_accessor.h"

#include "filters/filter.h"

bool EnableFlag::get(const Filter& f) const {
    return f.flags.enabled && !f.flags.removed;
}
void EnableFlag::set(Filter& f, bool on) const {
    f.flags.enabled = on;
}
uint16_t EnableFlag::code(const Filter& f) const {
    // Start trigger filter 5 yields 0x4000 | 5 = 0x4005; a number above 0x0FFF would run into the
    // kind bits.
    return uint16_t(m_kindCode | uint16_t(f.number));
}

bool SelectFlag::get(const Filter& f) const {
    return f.flags.selected && !f.flags.removed;
}
void SelectFlag::set(Filter& f, bool on) const {
    f.flags.selected = on;
}

bool TrigStartFlag::get(const Filter& f) const {
    return f.flags.startTrigger && !f.flags.removed;
}
void TrigStartFlag::set(Filter& f, bool on) const {
    f.flags.startTrigger = on;
}

bool TrigStopFlag::get(const Filter& f) const {
    return f.flags.stopTrigger && !f.flags.removed;
}
void TrigStopFlag::set(Filter& f, bool on) const {
    f.flags.stopTrigger = on;
}

EnableFlag& enableFlag() {
    static EnableFlag accessor;
    return accessor;
}

SelectFlag& selectFlag() {
    static SelectFlag accessor;
    return accessor;
}

TrigStartFlag& trigStartFlag() {
    static TrigStartFlag accessor;
    return accessor;
}

// One shared object, so a setCode() on it holds for every later caller.
TrigStopFlag& trigStopFlag() {
    static TrigStopFlag accessor;
    return accessor;
}
