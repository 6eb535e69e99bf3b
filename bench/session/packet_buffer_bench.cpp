// The per-frame storage path: ReserveRecord + CommitRecord + CountSeen, against a plain memcpy.

#include "storage/packet_buffer.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

namespace {

constexpr uint64_t kBufferBytes = 64ull << 20;

void BM_StoreFrame(benchmark::State& state) {
    // The registered argument is the frame length without its last four bytes. ReserveRecord gets
    // both figures: for 60, a 64-byte frame and the length 60.
    const auto n = static_cast<uint16_t>(state.range(0));
    std::vector<uint8_t> frame(n + 4, 0x5A);
    // Bytes 12 and 13 hold the Ethernet type, here 0x0800 for IPv4. The source address before them
    // stays 0x5A throughout, so it differs from own.
    frame[12] = 0x08;
    frame[13] = 0x00;
    const uint8_t own[6] = {2, 0, 0, 0, 0, 1};
    PacketBuffer buffer;
    buffer.SetupBuffer(kBufferBytes);
    for (auto _ : state) {
        PacketRecord* r = buffer.ReserveRecord(frame.data(), frame.size(), n, 0, own);
        // Null means the buffer has no room left. Setting it up again is kept out of the measured
        // time, and this pass stores nothing.
        if (!r) {
            state.PauseTiming();
            buffer.SetupBuffer(kBufferBytes);
            state.ResumeTiming();
            continue;
        }
        buffer.CommitRecord(r, 1, 0);
        buffer.CountSeen(r);
        benchmark::DoNotOptimize(r);
    }
    state.SetItemsProcessed(state.iterations());
    state.SetBytesProcessed(state.iterations() * int64_t(n));
}
BENCHMARK(BM_StoreFrame)->Arg(60)->Arg(1514);

// The same in an overwriting ring, once it has wrapped: every stored frame drops an old one.
void BM_StoreFrameOverwriting(benchmark::State& state) {
    const auto n = static_cast<uint16_t>(state.range(0));
    std::vector<uint8_t> frame(n + 4, 0x5A);
    frame[12] = 0x08;
    frame[13] = 0x00;
    const uint8_t own[6] = {2, 0, 0, 0, 0, 1};
    PacketBuffer buffer;
    buffer.setOverwrite(true);
    buffer.SetupBuffer(kBufferBytes);
    // Runs before the timed loop and stores 1,048,576 frames (64 MiB / 64), enough to go round the
    // buffer if each record takes at least 64 bytes.
    for (uint64_t stored = 0; stored < kBufferBytes / 64; ++stored) {
        PacketRecord* r = buffer.ReserveRecord(frame.data(), frame.size(), n, 0, own);
        buffer.CommitRecord(r, 1, 0);
    }
    for (auto _ : state) {
        PacketRecord* r = buffer.ReserveRecord(frame.data(), frame.size(), n, 0, own);
        buffer.CommitRecord(r, 1, 0);
        buffer.CountSeen(r);
        benchmark::DoNotOptimize(r);
    }
    state.SetItemsProcessed(state.iterations());
    // Counts n bytes a frame, as the other two benchmarks do, so that their byte rates compare
    // directly.
    state.SetBytesProcessed(state.iterations() * int64_t(n));
}
BENCHMARK(BM_StoreFrameOverwriting)->Arg(60)->Arg(1514);

// The yardstick: copying the same bytes into a moving position of an equally large block.
void BM_MemcpyFrame(benchmark::State& state) {
    const auto n = static_cast<size_t>(state.range(0));
    std::vector<uint8_t> frame(n + 4, 0x5A);
    // The vector zero-fills the block, so its memory has been written once before timing starts.
    std::vector<uint8_t> block(kBufferBytes);
    size_t at = 0;
    for (auto _ : state) {
        // Starts over before a copy would run past the end of the block.
        if (at + n + 4 > block.size())
            at = 0;
        std::memcpy(block.data() + at, frame.data(), n + 4);
        benchmark::DoNotOptimize(block.data() + at);
        // Leaves 16 bytes between copies and rounds the step up to an even number: 60 gives 81,
        // cut to 80.
        at += (n + 4 + 16 + 1) & ~size_t(1);
    }
    state.SetItemsProcessed(state.iterations());
    state.SetBytesProcessed(state.iterations() * int64_t(n));
}
BENCHMARK(BM_MemcpyFrame)->Arg(60)->Arg(1514);

} // namespace
