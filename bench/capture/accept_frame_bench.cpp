// AcceptFrame per frame, as the capture thread calls it: the protocol classifier and the filter
// programs of a realistic set (mode 1 with ten filters, start and stop triggers armed).

#include "capture/capture_board.h"
#include "filters/filter_set.h"
#include "protocols/addr_spec.h"
#include "protocols/protocol_spec.h"
#include "protocols/taxode.h"
#include "storage/packet_buffer.h"
#include "triggers/trigger.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

namespace {

constexpr uint64_t kBufferBytes = 64ull << 20;

/// The stations of the ten filters: a LAN's mix of vendors, some sharing a vendor prefix.
const uint8_t kStations[10][6] = {
    {0x00, 0x1b, 0x21, 0x3a, 0x4f, 0x10}, {0x00, 0x1b, 0x21, 0x3a, 0x4f, 0x11},
    {0x3c, 0x52, 0x82, 0x07, 0x19, 0xa4}, {0xf8, 0xbc, 0x12, 0x44, 0x01, 0x9e},
    {0x00, 0x50, 0x56, 0xa1, 0x22, 0x03}, {0x00, 0x50, 0x56, 0xa1, 0x22, 0x04},
    {0xb8, 0x27, 0xeb, 0x5d, 0x60, 0x31}, {0x00, 0x0c, 0x29, 0x8e, 0x12, 0x77},
    {0xa4, 0xbb, 0x6d, 0x02, 0x3f, 0xc0}, {0x00, 0x1b, 0x21, 0x3a, 0x4f, 0x20},
};

/// An IPv4/UDP frame of n bytes from 127.0.0.1 to 127.0.0.2, between the tenth filter's station
/// and one no filter names.
std::vector<uint8_t> ipFrame(size_t n) {
    std::vector<uint8_t> f(n + 4, 0);
    const uint8_t head[42] = {0x00,
                              0x1b,
                              0x21,
                              0x3a,
                              0x4f,
                              0x20,
                              0x00,
                              0x1b,
                              0x21,
                              0x3a,
                              0x4f,
                              0x99,
                              0x08,
                              0x00,
                              0x45,
                              0,
                              uint8_t((n - 14) >> 8),
                              uint8_t(n - 14),
                              0,
                              1,
                              0,
                              0,
                              64,
                              17,
                              0,
                              0,
                              127,
                              0,
                              0,
                              1,
                              127,
                              0,
                              0,
                              2,
                              0x30,
                              0x39,
                              0x00,
                              0x35,
                              uint8_t((n - 34) >> 8),
                              uint8_t(n - 34),
                              0,
                              0};
    std::copy(head, head + sizeof head, f.begin());
    return f;
}

/// Ten filters: one station each, both directions, each with a protocol; only the last one
/// matches the benchmark's frames, so the capture program walks all ten. Filters 3 and 4 mark
/// the start trigger, 5 and 6 the stop trigger (matching nothing here).
struct FilterSetup {
    explicit FilterSetup(int mode) {
        CreateTriggers();
        set = std::make_unique<FiltDoc>();
        for (int i = 1; i <= 10; ++i) {
            auto filter = std::make_unique<Filter>("station " + std::to_string(i), set.get());
            filter->setAddress1(std::make_unique<EtherAddr>(kStations[i - 1], 0x3F));
            const uint8_t type[2] = {0x08, i == 10 ? uint8_t(0x00) : uint8_t(0x06)};
            filter->setProtocol(std::make_unique<EtherProto>(type, 0x03));
            filter->flags.enabled = 1;
            filter->flags.addressOn = 1;
            filter->flags.oneToTwo = 1;
            filter->flags.twoToOne = 1;
            filter->flags.protocolOn = 1;
            filter->flags.startTrigger = (i == 3 || i == 4);
            filter->flags.stopTrigger = (i == 5 || i == 6);
            set->addFilter(std::move(filter));
        }
        set->setFilterMode(mode);
        for (Trigger* trigger : {startTrigger(), stopTrigger()}) {
            trigger->setFilterTrigger(true);
            trigger->setStartStopCapture(true);
        }
        UpdateStopTriggerCode();
    }
    ~FilterSetup() {
        set.reset();
        DestroyTriggers();
    }
    std::unique_ptr<FiltDoc> set;
};

void acceptFrames(benchmark::State& state, BoardState boardState) {
    loadTaxodes();
    setFrameClassifier(classifyFrame);
    FilterSetup filters(int(state.range(1)));

    const bool overwrite = state.range(2) != 0;
    PacketBuffer buffer;
    buffer.setOverwrite(overwrite);
    buffer.SetupBuffer(kBufferBytes);
    TBoard board{TAdapterInfo()};
    board.setBuffer(&buffer);
    board.setFilterProgram(TBoard::kCaptureProgram, filters.set->buildCaptureProgram());
    board.setFilterProgram(TBoard::kStartProgram, startTrigger()->BuildTriggerProgram());
    board.setFilterProgram(TBoard::kStopProgram, stopTrigger()->BuildTriggerProgram());
    // The waiting board must stay waiting, so its start trigger does not switch it.
    board.setTriggerActions(false, true);
    board.setState(boardState);

    const auto n = static_cast<uint16_t>(state.range(0));
    const std::vector<uint8_t> frame = ipFrame(n);
    const TBoard::Guard guard(board);
    // Touch the whole buffer once, so the timed loop sees no first-touch page faults.
    board.setState(kBoardCapturing);
    // An overwriting ring is never full: it is run round once, and stays in its steady state of
    // dropping the oldest packet for each new one.
    for (uint64_t i = 0; overwrite ? i < kBufferBytes / 64 : !buffer.isFull(); ++i)
        board.AcceptFrame(frame.data(), frame.size(), n, 0);
    if (!overwrite)
        buffer.SetupBuffer(kBufferBytes);
    board.setState(boardState);
    for (auto _ : state) {
        board.AcceptFrame(frame.data(), frame.size(), n, 0);
        if (buffer.isFull()) {
            state.PauseTiming();
            buffer.SetupBuffer(kBufferBytes);
            state.ResumeTiming();
        }
    }
    if (boardState == kBoardCapturing && buffer.count() == 0)
        state.SkipWithError("the frames were not stored: the filters do not match");
    state.SetItemsProcessed(state.iterations());
    state.SetBytesProcessed(state.iterations() * int64_t(n));
}

// Arguments: frame length (60 bytes, 64 with the check sequence; 1,514), filter mode (1: only
// packets matching the checked filters; 0: every packet, for comparison), full-buffer policy (0:
// stop when full, refilled outside the timing; 1: overwrite oldest packets).

/// Capturing: the capture program keeps the frame (at its tenth filter), the stop trigger's
/// program runs too (two runs), the frame is stored.
void BM_AcceptFrameCapturing(benchmark::State& state) {
    acceptFrames(state, kBoardCapturing);
}
BENCHMARK(BM_AcceptFrameCapturing)
    ->Args({60, 1, 0})
    ->Args({60, 1, 1})
    ->Args({1514, 1, 0})
    ->Args({1514, 1, 1})
    ->Args({60, 0, 0})
    ->Args({60, 0, 1})
    ->Args({1514, 0, 0})
    ->Args({1514, 0, 1});

/// Waiting for the start trigger: start, capture and stop programs all run (three runs); only
/// start-trigger frames are kept, so the frame is counted and not stored.
void BM_AcceptFrameWaiting(benchmark::State& state) {
    acceptFrames(state, kBoardWaiting);
}
BENCHMARK(BM_AcceptFrameWaiting)->Args({60, 1, 0})->Args({1514, 1, 0});

} // namespace
