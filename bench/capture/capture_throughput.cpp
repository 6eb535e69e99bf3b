// capture_throughput: captures from one interface through the live driver, the capture thread
// and AcceptFrame into a "BufferSize" 100000 buffer that is discarded as it fills, as continuous
// capture does, until the traffic has stopped; then prints what was stored, what the kernel
// dropped and the CPU time spent. Driven by tools/bench-capture.sh.
//   capture_throughput INTERFACE READY-FILE

#include "capture/adapter_info.h"
#include "capture/capture_board.h"
#include "filters/filter_set.h"
#include "protocols/taxode.h"
#include "storage/packet_buffer.h"
#include "triggers/trigger.h"

#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <memory>
#include <string>
#include <thread>

namespace {
using Clock = std::chrono::steady_clock;

// "BufferSize" 100000 (KiB), as the bench asks for.
constexpr uint64_t kBufferBytes = 100000ull * 1024;
// The capture document discards a full buffer at its 200 ms tick; at 2 GB/s that would refuse
// frames for most of every tick, so this stand-in looks every 5 ms and discards before the
// buffer is full (32 MiB last 16 ms at that rate), keeping every frame countable.
constexpr uint64_t kDiscardBelow = 32ull << 20;
constexpr auto kTick = std::chrono::milliseconds(5);
const char* const kPrefix = "tlb"; // the bench's own veth names

double cpuSeconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}
} // namespace

int main(int argc, char** argv) {
    if (argc != 3 || std::string(argv[1]).rfind(kPrefix, 0) != 0) {
        std::fprintf(stderr, "usage: capture_throughput %s* READY-FILE\n", kPrefix);
        return 2;
    }
    const std::string name = argv[1];
    loadTaxodes();
    setFrameClassifier(classifyFrame);

    DriverError error;
    auto list = buildAdapterList(0, &error);
    const TAdapterInfo* adapter = nullptr;
    if (list)
        for (const auto& a : *list)
            if (a->serviceName() == name)
                adapter = a.get();
    if (!adapter) {
        std::fprintf(stderr, "capture_throughput: %s not found %s\n", name.c_str(),
                     error.message.c_str());
        return 1;
    }

    CreateTriggers();
    FiltDoc filters;
    filters.setFilterMode(FiltDoc::kCaptureAll);
    PacketBuffer buffer;
    buffer.SetupBuffer(kBufferBytes);
    TBoard board(*adapter);
    if (!board.open()) {
        std::fprintf(stderr, "capture_throughput: %s\n", board.lastError().message.c_str());
        return 1;
    }
    board.setBuffer(&buffer);
    board.setFilterProgram(TBoard::kCaptureProgram, filters.buildCaptureProgram());
    if (!board.start())
        return 1;

    uint64_t seen = 0, stored = 0, cycles = 0, fullSeen = 0;
    double cpuAtFirstFrame = 0, cpuAtLastFrame = 0;
    Clock::time_point firstFrame, lastFrame;
    // Signals the script that the capture runs (the thread has had time to set the filter).
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    std::ofstream(argv[2]) << "ready\n";

    const auto begin = Clock::now();
    for (;;) {
        std::this_thread::sleep_for(kTick);
        uint32_t newSeen, newStored;
        {
            const TBoard::Guard guard(board);
            newSeen = board.takeSeenCount();
            newStored = board.takeStoredCount();
            if (buffer.isFull())
                ++fullSeen;
            if (buffer.bytesAvailable() < kDiscardBelow) {
                board.setState(kBoardSuspended);
                buffer.SetupBuffer(kBufferBytes);
                board.setState(kBoardCapturing);
                ++cycles;
            }
        }
        const auto now = Clock::now();
        if (newSeen) {
            if (seen == 0) {
                firstFrame = now;
                cpuAtFirstFrame = cpuSeconds();
            }
            seen += newSeen;
            stored += newStored;
            lastFrame = now;
            cpuAtLastFrame = cpuSeconds();
        }
        // The traffic has ended a second ago, or it never came.
        if ((seen && now - lastFrame > std::chrono::seconds(1)) ||
            now - begin > std::chrono::seconds(180))
            break;
    }
    uint64_t received = 0, dropped = 0;
    board.driverStatistics(received, dropped);
    board.stop();
    DestroyTriggers();

    const double seconds = std::chrono::duration<double>(lastFrame - firstFrame).count();
    const double cpu = cpuAtLastFrame - cpuAtFirstFrame;
    std::printf("stored %llu seen %llu kernel-received %llu kernel-dropped %llu buffer-cycles %llu "
                "buffer-full %llu seconds %.3f rate-mfps %.3f cpu-seconds %.3f cpu-us-per-frame "
                "%.3f\n",
                (unsigned long long)stored, (unsigned long long)seen, (unsigned long long)received,
                (unsigned long long)dropped, (unsigned long long)cycles,
                (unsigned long long)fullSeen, seconds,
                seconds > 0 ? double(seen) / seconds / 1e6 : 0.0, cpu,
                seen ? cpu * 1e6 / double(seen) : 0.0);
    return 0;
}
