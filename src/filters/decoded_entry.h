#pragma once
// The start of a decoded program's run, inline in the capture thread's caller: a program that
// starts in a chain (a set of station filters) looks the frame up once per key, then tries the
// filters whose station holds, and most runs end here.

#include "filters/decoded_program.h"
#include "filters/filter_run.h"
#include "protocols/vlan_tags.h"
#include "storage/packet_record.h"

[[gnu::always_inline]] inline uint32_t DecodedProgram::runEntry(const PacketRecord* packet) const {
    if (m_entryChain == kNoChain || !packet)
        return kGoOn | m_entry;
    const uint8_t* frame = packet->data();
    const size_t length = filter_run::testableBytes(*packet);
    // The tags are found first only for keys past them; else when a candidate needs them.
    size_t tags = 0;
    bool tagsKnown = false;
    const EntryKey* key = m_entryKeys.data();
    size_t need = m_entryLength[0];
    if (m_entryKeysPastTags) [[unlikely]] {
        tags = vlan::tagBytes(frame, length);
        tagsKnown = true;
        key += tags / vlan::kTagBytes * kMaxChainKeys;
        need = m_entryLength[tags / vlan::kTagBytes];
    }
    // A frame without eight bytes at every key runs the general loop, which reads what it has.
    if (length < need)
        return kGoOn | m_entry;
    // An empty slot holds no test, whatever its value.
    const auto probe = [frame](const EntryKey& key) {
        const uint64_t bytes = filter_run::eightBytes(frame + key.offset) & key.mask;
        const ChainSlot& slot = key.slots[(bytes * key.multiplier) >> key.shift];
        return slot.value == bytes ? slot.tests : 0;
    };
    uint64_t holds = probe(key[0]) | probe(key[1]);
    if (m_entryFourKeys)
        holds |= probe(key[2]) | probe(key[3]);
    holds &= m_entryOpen;
    const auto test = [frame](const Candidate& k, size_t at) {
        return ((filter_run::eightBytes(frame + at) ^ k.value) & k.mask) == 0;
    };
    while (holds) {
        const Candidate& k = m_candidates[unsigned(__builtin_ctzll(holds))];
        size_t at = k.offset;
        // A type no tag has, found at the field of a frame without tags: the frame has none.
        // The frame's length covers that field (see m_entryLength).
        if (k.tags == kTypeFirst && test(k, at))
            return uint16_t(k.result);
        if (k.tags != kAtOffset) {
            if (!tagsKnown) {
                tags = vlan::tagBytes(frame, length);
                tagsKnown = true;
            }
            at += tags;
        }
        if (at + 8 > length) // past the frame, or a candidate of another shape
            return kGoOn | k.step;
        if (test(k, at))
            return uint16_t(k.result);
        holds &= k.open;
    }
    return m_entryExitEnds ? uint16_t(m_entryExitResult) : kGoOn | m_entryExit;
}

[[gnu::always_inline]] inline int16_t DecodedProgram::run(const PacketRecord* packet,
                                                          uint16_t& ddpBase) const {
    const uint32_t entered = runEntry(packet);
    return entered & kGoOn ? runFrom(packet, ddpBase, entered & ~kGoOn) : int16_t(entered);
}
