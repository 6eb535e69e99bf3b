// Writing a full 100 MB buffer as a packet file, against writing the same number of bytes with
// one write() call. Both write to the same file in the program's temporary folder.

#include "storage/packet_buffer.h"
#include "storage/packet_file.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <fcntl.h>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

constexpr uint64_t kBufferBytes = 100ull << 20;

std::string outputPath() {
    const char* dir = std::getenv("TMPDIR");
    return std::string(dir && *dir ? dir : "/tmp") + "/tracelet-bench-" + std::to_string(getpid()) +
           ".pkt";
}

// A full buffer of frames of length n.
PacketBuffer& fullBuffer(uint16_t n) {
    static PacketBuffer buffer;
    static uint16_t filledWith = 0;
    if (filledWith != n) {
        buffer.SetupBuffer(kBufferBytes);
        std::vector<uint8_t> frame(n + 4);
        for (size_t i = 0; i < frame.size(); ++i)
            frame[i] = uint8_t(i * 31);
        frame[12] = 0x08;
        frame[13] = 0x00;
        const uint8_t own[6] = {2, 0, 0, 0, 0, 1};
        while (PacketRecord* r = buffer.ReserveRecord(frame.data(), frame.size(), n, 0, own))
            buffer.CommitRecord(r, 1, 0);
        filledWith = n;
    }
    return buffer;
}

void BM_WritePackets(benchmark::State& state) {
    const PacketBuffer& buffer = fullBuffer(uint16_t(state.range(0)));
    const std::string path = outputPath();
    uint64_t length = 0;
    for (auto _ : state) {
        std::string error;
        length = WritePacketFile(path, buffer, buffer.count(), {}, error);
        if (length == 0)
            state.SkipWithError(error.c_str());
    }
    std::remove(path.c_str());
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(length));
    state.counters["packets"] = buffer.count();
}
BENCHMARK(BM_WritePackets)->Arg(60)->Arg(1514)->Unit(benchmark::kMillisecond)->UseRealTime();

// The yardstick: the same number of bytes (header plus records) in one write() call.
void BM_SingleWrite(benchmark::State& state) {
    const PacketBuffer& buffer = fullBuffer(uint16_t(state.range(0)));
    const size_t bytes = packet_file::kHeaderSize + buffer.bytesUsed();
    std::vector<uint8_t> block(bytes, 0x5A);
    const std::string path = outputPath();
    for (auto _ : state) {
        const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
        size_t done = 0;
        while (fd >= 0 && done < bytes) {
            const ssize_t n = ::write(fd, block.data() + done, bytes - done);
            if (n <= 0)
                break;
            done += size_t(n);
        }
        if (fd < 0 || ::close(fd) != 0 || done != bytes)
            state.SkipWithError("write failed");
    }
    std::remove(path.c_str());
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bytes));
}
BENCHMARK(BM_SingleWrite)->Arg(60)->Arg(1514)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
