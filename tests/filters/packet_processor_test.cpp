// Packet processors: catching up over stored packets, feeding new ones, resets, and PktProc1's
// error counters, trigger-code rewrite and notification hook.

#include "filters/filter_opcodes.h"
#include "filters/filter_pack.h"
#include "filters/packet_processor.h"
#include "platform/preferences.h"
#include "storage/packet_buffer.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// Records the index of each packet it is handed and checks that the packet arrives with its read
// position at 0, then lets the base class do its own processing.
struct CountingProc : PktProc {
    using PktProc::PktProc;
    void process(Packet& packet) override {
        seen.push_back(packet.index());
        EXPECT_EQ(packet.tell(), 0u);
        PktProc::process(packet);
    }
    std::vector<int> seen;
};

class Processors : public ::testing::Test {
  protected:
    void SetUp() override {
        buffer.SetupBuffer(64 * 1024);
        manager.setPacketBuffer(&buffer);
    }
    /// Stores a 60-byte frame with the given filter code and flags; returns its index.
    uint32_t store(uint16_t code, uint8_t flags = 0, uint8_t firstByte = 0) {
        std::vector<uint8_t> frame(60, 0);
        frame[0] = firstByte;
        frame[12] = 0x08;
        PacketRecord* r = buffer.ReserveRecord(frame.data(), frame.size(), 60, 0, nullptr);
        EXPECT_NE(r, nullptr);
        // Adds the flags to those already on the record. The commit comes afterwards, and the new
        // record's index is then the last one, count() - 1.
        r->setFlags(uint8_t(r->flags() | flags));
        buffer.CommitRecord(r, code, 0);
        return buffer.count() - 1;
    }
    Packet packetAt(uint32_t i) {
        // The filter code comes from the buffer's index entry, not from the record, so a packet
        // made here shows any rewrite of that entry.
        const PacketIndexEntry e = buffer.indexEntry(i);
        return Packet(buffer.record(i), int32_t(i), e.code, e.second);
    }
    void feedAll(uint32_t from) {
        for (uint32_t i = from; i < buffer.count(); ++i) {
            Packet p = packetAt(i);
            manager.feedNew(p);
        }
    }

    // Declared before the manager, and so destroyed after it: the manager never outlives the
    // buffer it points to.
    PacketBuffer buffer;
    PktProcMgr manager;
};

TEST_F(Processors, LateProcessorCatchesUpThenFollowsNewPackets) {
    for (int i = 0; i < 5; ++i)
        store(1);
    buffer.record(2)->setStatus(packet_status::kSkipOnCatchUp);
    CountingProc proc(manager);
    EXPECT_EQ(manager.catchingUp().size(), 1u);
    int polls = 0;
    // Only the second poll returns true, so the next catchUp call runs to the end without
    // interruption.
    manager.setInputPending([&] { return ++polls == 2; }); // input arrives after two packets
    manager.catchUp();
    EXPECT_EQ(proc.seen, (std::vector<int>{0, 1}));
    EXPECT_EQ(manager.catchingUp().size(), 1u);
    manager.catchUp();
    EXPECT_EQ(proc.seen, (std::vector<int>{0, 1, 3, 4})); // 2 is skipped
    EXPECT_EQ(manager.upToDate().size(), 1u);
    // The position also counts the skipped packet: it is 5 after only four packets were processed.
    EXPECT_EQ(proc.position(), 5u);

    store(1);
    feedAll(5);
    EXPECT_EQ(proc.seen.back(), 5);
    EXPECT_EQ(proc.position(), 6u);
    EXPECT_EQ(proc.processed(), 5u);
}

TEST_F(Processors, ResetAllMakesEveryoneUpToDate) {
    store(1);
    CountingProc proc(manager);
    // The stored packet is not replayed. The processor moves straight to the up-to-date list with
    // both counts at 0.
    manager.resetAll(true);
    EXPECT_TRUE(manager.catchingUp().empty());
    EXPECT_EQ(manager.upToDate().size(), 1u);
    EXPECT_EQ(proc.position(), 0u);
    EXPECT_EQ(proc.processed(), 0u);
}

TEST_F(Processors, ProgramSelectsThePacketsProcessed) {
    store(1, 0, 0x11);
    store(1, 0, 0x22);
    using namespace filter_op;
    FilterPack* program = new FilterPack;
    // Tests the byte at offset 0 against 0x22 under a full mask, so the first packet, which starts
    // with 0x11, is rejected.
    program->appendTest(0, 0x22, 0xFF);
    CountingProc proc(manager, program, true);
    manager.catchUp();
    EXPECT_EQ(proc.seen, (std::vector<int>{1}));
    // A rejected packet still advances the position.
    EXPECT_EQ(proc.position(), 2u);
}

TEST_F(Processors, DestructionOrderIsSafe) {
    auto proc = std::make_unique<CountingProc>(manager);
    {
        PktProcMgr other;
        // Declared after its manager, so it is destroyed first and has to unregister while the
        // manager still exists.
        CountingProc orphan(other);
        (void)orphan;
    } // the processor outlived by nothing
    auto* shortLived = new PktProcMgr;
    auto survivor = std::make_unique<CountingProc>(*shortLived);
    // The opposite order: the manager goes first and must clear the pointer held by its surviving
    // processor.
    delete shortLived;
    EXPECT_EQ(survivor->manager(), nullptr);
    proc.reset();
    EXPECT_TRUE(manager.catchingUp().empty());
}

TEST_F(Processors, PktProc1CountsErrors) {
    PktProc1 proc(manager);
    store(1, packet_flags::kRunt);
    // One packet with two error bits raises two counters. Three faulty packets therefore add up to
    // 4 in errorPackets.
    store(1, packet_flags::kOversize | packet_flags::kCrcError);
    store(1, packet_flags::kAlignError);
    store(1, 0);
    manager.catchUp();
    EXPECT_EQ(proc.runts(), 1u);
    EXPECT_EQ(proc.oversize(), 1u);
    EXPECT_EQ(proc.crcErrors(), 1u);
    EXPECT_EQ(proc.alignErrors(), 1u);
    EXPECT_EQ(proc.errorPackets(), 4u); // one per error bit
    EXPECT_EQ(proc.processed(), 4u);
    // With false, only the processed count restarts. The error counters keep their values until
    // reset(true).
    proc.reset(false);
    EXPECT_EQ(proc.errorPackets(), 4u);
    EXPECT_EQ(proc.processed(), 0u);
    proc.reset(true);
    EXPECT_EQ(proc.errorPackets(), 0u);
    EXPECT_EQ(proc.runts(), 0u);
}

TEST_F(Processors, PktProc1ClearsTriggerKindsAndNotifiesOnce) {
    std::vector<std::pair<uint16_t, int>> fired;
    PktProc1::setTriggerHook([&](uint16_t kind, const Packet& p) {
        fired.push_back({kind, p.index()});
    });
    PktProc1 proc(manager);
    // Moves the processor to the up-to-date list, so that feedNew reaches it.
    manager.resetAll(true);
    struct Case {
        uint16_t code, stored;
        bool notifies;
    } cases[] = {{0x2005, 0x0005, true},  {0x3005, 0x0005, true},  {0x4003, 0x0003, true},
                 {0x0007, 0x0007, false}, {0xFFFF, 0xFFFF, false}, {0x1002, 0x1002, false}};
    for (const Case& c : cases) {
        const uint32_t i = store(c.code);
        Packet p = packetAt(i);
        manager.feedNew(p);
        EXPECT_EQ(p.code(), c.stored) << std::hex << c.code;
        // The stripped code is written back to the buffer's index as well as to the packet. That
        // is why feeding the same packet again finds no kind left to report.
        EXPECT_EQ(buffer.indexEntry(i).code, c.stored) << std::hex << c.code;
    }
    EXPECT_EQ(fired,
              (std::vector<std::pair<uint16_t, int>>{{0x2000, 0}, {0x3000, 1}, {0x4000, 2}}));
    // A packet fed again (a late processor catching up) no longer notifies.
    Packet again = packetAt(0);
    manager.feedNew(again);
    EXPECT_EQ(fired.size(), 3u);
    // The hook is static and captures the local `fired` by reference, so it must be removed before
    // this test returns.
    PktProc1::setTriggerHook(nullptr);
}

TEST_F(Processors, F12MarksPacketsWithErrorBits) {
    PktProc1::setF12Held([] { return true; });
    PktProc1 proc(manager);
    for (int i = 0; i < 50; ++i)
        store(1);
    manager.catchUp();
    PktProc1::setF12Held(nullptr);
    uint8_t seen = 0;
    for (uint32_t i = 0; i < buffer.count(); ++i) {
        // Marking may set only bits within 0x36.
        EXPECT_EQ(buffer.record(i)->flags() & ~0x36, 0);
        seen |= buffer.record(i)->flags();
    }
    // Does not demand that any packet was marked, only that the error count and the stored flags
    // agree on whether one was.
    EXPECT_EQ(proc.errorPackets() > 0, seen != 0);

    PktProc1 calm(manager); // default: not held
    const uint32_t i = store(1);
    Packet p = packetAt(i);
    manager.resetAll(false);
    manager.feedNew(p);
    EXPECT_EQ(buffer.record(i)->flags(), 0);
}

TEST_F(Processors, EchoOnCaptureIsReadAndFollowed) {
    SetPrefInt("Send", "EchoOnCapture", 1);
    PktProc1 proc(manager);
    EXPECT_TRUE(proc.echoOnCapture());
    // The existing processor picks up the change; it does not have to be constructed again.
    SetPrefInt("Send", "EchoOnCapture", 0);
    EXPECT_FALSE(proc.echoOnCapture());
}

} // namespace
