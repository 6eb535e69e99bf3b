/*
 * Hands stored packets to processors kept in two lists. A new processor begins in the catching-up
 * list; once catchUp() has brought its position to the packet count it moves to the up-to-date
 * list, which feedNew() and feedNewPlain() serve. Position counts the packets gone past, the
 * processed count only those that reached process(). PktProc1 adds error counters and passes
 * trigger codes to a hook shared by all its instances.
 */
#include "filters/packet_processor.h"

#include "filters/filter_code.h"
#include "filters/filter_pack.h"
#include "filters/filter_program.h"
#include "platform/preferences.h"
#include "storage/packet_buffer.h"

#include <algorithm>
#include <chrono>
#include <cstring>

namespace {

// Plain globals rather than function-local statics: they are looked at for every stored
// packet, and a local static's guard is one more check each time.
PktProc1::TriggerHook g_triggerHook;
PktProc1::KeyHeld g_f12Held;

uint32_t tickCount() {
    using namespace std::chrono;
    return uint32_t(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

bool readEchoOnCapture() {
    return GetPrefInt("Send", "EchoOnCapture", 0) != 0;
}

} // namespace

PktProc::PktProc(PktProcMgr& manager, const FilterPack* program, bool ownsProgram)
    : m_manager(&manager), m_program(program),
      m_prepared(program ? PreparedFilterProgram(program->data(), program->size())
                         : PreparedFilterProgram()),
      m_ownsProgram(ownsProgram) {
    // It starts at position 0, so the packets already stored reach it through catchUp() before any
    // new one does.
    manager.m_catchingUp.push_back(this);
}

PktProc::~PktProc() {
    // Null when the manager was destroyed first.
    if (m_manager)
        m_manager->remove(this);
    if (m_ownsProgram)
        delete m_program;
}

void PktProc::process(Packet&) {
    ++m_processed;
}

void PktProc::reset(bool) {
    m_processed = 0;
    m_position = 0;
}

PktProcMgr::PktProcMgr() = default;

// The manager does not own its processors; clearing their pointers keeps their destructors from
// calling remove() on it later.
PktProcMgr::~PktProcMgr() {
    for (PktProc* p : m_catchingUp)
        p->m_manager = nullptr;
    for (PktProc* p : m_upToDate)
        p->m_manager = nullptr;
}

void PktProcMgr::remove(PktProc* processor) {
    std::erase(m_catchingUp, processor);
    std::erase(m_upToDate, processor);
}

void PktProcMgr::feed(PktProc& processor, Packet& packet) {
    // A result of 0 means no match; without a program every packet goes through.
    if (processor.m_program && processor.m_prepared.run(packet.record()) == 0)
        return;
    // The same Packet goes to one processor after another, so it is rewound for each.
    packet.rewind();
    processor.process(packet);
}

void PktProcMgr::feedNew(Packet& packet) {
    for (PktProc* p : m_upToDate) {
        // Counted even when the program then rejects the packet, since the position follows the
        // store and not the matches.
        ++p->m_position;
        feed(*p, packet);
    }
}

bool PktProcMgr::feedNewPlain(uint32_t n) {
    // All are asked before any counter moves, so after a false the caller can feed the same
    // packets through feedNew() without counting them twice.
    for (const PktProc* p : m_upToDate)
        if (p->m_program || !p->passesOverPlainPackets())
            return false;
    for (PktProc* p : m_upToDate) {
        p->m_position += n;
        p->m_processed += n;
    }
    return true;
}

void PktProcMgr::catchUp() {
    while (!m_catchingUp.empty()) {
        PktProc* p = m_catchingUp.front();
        // The count is read anew each time, so packets stored during the catch-up are included.
        while (p->m_position < count()) {
            // Advanced before feeding, so a packet is not fed again after an early return, and a
            // missing or skipped record does not hold up the loop.
            const uint32_t index = p->m_position++;
            const PacketRecord* r = record(index);
            if (r && !(r->status() & packet_status::kSkipOnCatchUp)) {
                const PacketIndexEntry entry = indexEntry(index);
                Packet packet(r, int32_t(index), entry.code, entry.second);
                feed(*p, packet);
            }
            // Asked after a packet, not before, so each call gets at least one packet further even
            // while input keeps waiting.
            if (m_inputPending && m_inputPending())
                return; // resume at the next call
        }
        m_catchingUp.erase(m_catchingUp.begin());
        m_upToDate.push_back(p);
    }
}

void PktProcMgr::frontMoved(uint32_t dropped) {
    for (auto* list : {&m_catchingUp, &m_upToDate})
        for (PktProc* p : *list)
            p->m_position -= std::min(p->m_position, dropped);
}

void PktProcMgr::resetAll(bool full) {
    // catchUp() no longer visits these processors, so they go on with the next new packet and are
    // not fed any still stored.
    m_upToDate.insert(m_upToDate.end(), m_catchingUp.begin(), m_catchingUp.end());
    m_catchingUp.clear();
    for (PktProc* p : m_upToDate)
        p->reset(full);
}

uint32_t PktProcMgr::count() const {
    return m_buffer ? m_buffer->count() : 0;
}

PacketRecord* PktProcMgr::record(uint32_t index) {
    return m_buffer && index < m_buffer->count() ? m_buffer->record(index) : nullptr;
}

PacketIndexEntry PktProcMgr::indexEntry(uint32_t index) const {
    return m_buffer ? m_buffer->indexEntry(index) : PacketIndexEntry{};
}

void PktProcMgr::setIndexCode(uint32_t index, uint16_t code) {
    if (m_buffer)
        m_buffer->setIndexCode(index, code);
}

PktProc1::PktProc1(PktProcMgr& manager) : PktProc(manager), m_echoOnCapture(readEchoOnCapture()) {
    RegisterPreferenceListener(this);
}

PktProc1::~PktProc1() = default;

void PktProc1::setTriggerHook(TriggerHook hook) {
    g_triggerHook = std::move(hook);
}

void PktProc1::setF12Held(KeyHeld held) {
    g_f12Held = std::move(held);
}

bool PktProc1::passesOverPlainPackets() const {
    // Must agree with process(): while F12 is held each packet may gain error bits, so none may be
    // passed over unread.
    return !(g_f12Held && g_f12Held());
}

void PktProc1::process(Packet& packet) {
    // The record lies in the capture buffer, which the processors may change: F12 marks packets
    // with pseudo-random error bits for trying out the error counters, and they stay marked.
    auto* record = const_cast<PacketRecord*>(packet.record());
    if (record && g_f12Held && g_f12Held())
        record->setFlags(uint8_t(record->flags() | (tickCount() & 0x36)));
    // Read after the F12 step, so that bits just added are counted as well.
    const uint8_t flags = record ? record->flags() : 0;
    if (flags & packet_flags::kRunt) {
        ++m_runts;
        ++m_errorPackets;
    }
    if (flags & packet_flags::kOversize) {
        ++m_oversize;
        ++m_errorPackets;
    }
    if (flags & packet_flags::kCrcError) {
        ++m_crcErrors;
        ++m_errorPackets;
    }
    if (flags & packet_flags::kAlignError) {
        ++m_alignErrors;
        ++m_errorPackets;
    }

    const uint16_t code = packet.code();
    // A code of 0x4005 gives the hook kind 0x4000 and leaves 5, the filter's number, in the
    // packet.
    if (filter_code::isTriggerCode(code)) {
        const uint16_t kind = filter_code::kindOf(code);
        const uint16_t cleared = filter_code::withoutKind(code);
        // Cleared before the hook runs, so the hook learns the kind only from its argument.
        packet.setCode(cleared);
        // A negative index names no stored packet and would turn into a huge one in the cast.
        if (PktProcMgr* m = manager(); m && packet.index() >= 0)
            m->setIndexCode(uint32_t(packet.index()), cleared);
        if (g_triggerHook)
            g_triggerHook(kind, packet);
    }
    PktProc::process(packet);
}

void PktProc1::reset(bool full) {
    PktProc::reset(full);
    // Without full the error counters run on, though the processed count and position start again.
    if (full)
        m_crcErrors = m_alignErrors = m_runts = m_oversize = m_errorPackets = 0;
}

void PktProc1::notify(int32_t code, void* argument) {
    if (code == PreferenceChanged && argument &&
        std::strcmp(PreferenceKey(argument), "EchoOnCapture") == 0)
        m_echoOnCapture = readEchoOnCapture();
}
