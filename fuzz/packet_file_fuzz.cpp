// Stores frames of any length, source and slice limit in a small buffer, writes the packet file
// and reads it back: every record must come out whole, big-endian, with its kept bytes and a
// zero pad byte, and the header's length and count must match the file.
#include "storage/packet_buffer.h"
#include "storage/packet_file.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

const uint8_t kOwn[6] = {2, 0, 0, 0, 0, 1};

uint64_t be(const std::vector<uint8_t>& b, size_t at, int width) {
    uint64_t v = 0;
    for (int i = 0; i < width; ++i)
        v = v << 8 | b[at + size_t(i)];
    return v;
}

void check(bool condition) {
    if (!condition)
        __builtin_trap();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // One scratch file for the whole run, removed when the fuzzer exits.
    static const struct Scratch {
        std::string path = std::string(access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp") +
                           "/tracelet-fuzz-" + std::to_string(getpid()) + ".pkt";
        ~Scratch() { std::remove(path.c_str()); }
    } scratch;
    const std::string& path = scratch.path;
    PacketBuffer buffer;
    buffer.SetupBuffer(8192);
    // Each frame: 2 bytes length (up to 1514), 2 bytes slice limit, 1 byte "own source", then
    // bytes taken from the rest of the input (missing ones read as zero).
    size_t at = 0;
    while (at + 5 <= size) {
        const uint16_t n = uint16_t((data[at] << 8 | data[at + 1]) % 1515);
        const uint16_t limit = uint16_t(data[at + 2] << 8 | data[at + 3]);
        const bool own = data[at + 4] & 1;
        at += 5;
        std::vector<uint8_t> frame(size_t(n) + 4, 0);
        for (size_t i = 0; i < frame.size() && at + i < size; ++i)
            frame[i] = data[at + i];
        if (own && frame.size() >= 12)
            std::copy(kOwn, kOwn + 6, frame.begin() + 6);
        at += std::min(frame.size(), size - at);
        PacketRecord* r = buffer.ReserveRecord(frame.data(), frame.size(), n, at, kOwn);
        if (!r)
            break;
        buffer.CommitRecord(r, 1, limit);
    }

    std::string error;
    const uint64_t length = WritePacketFile(path, buffer, buffer.count(), {1, 2, 3}, error);
    check(length != 0);
    std::ifstream in(path, std::ios::binary);
    const std::vector<uint8_t> file{std::istreambuf_iterator<char>(in), {}};
    check(file.size() == length && be(file, 2, 4) == length && be(file, 6, 4) == buffer.count());
    size_t pos = packet_file::kHeaderSize;
    for (uint32_t i = 0; i < buffer.count(); ++i) {
        const PacketRecord* r = buffer.record(i);
        check(pos + 16 <= file.size());
        check(be(file, pos, 2) == r->protocolId() && be(file, pos + 2, 2) == r->length() &&
              be(file, pos + 4, 2) == r->sliceLength() && file[pos + 6] == r->flags() &&
              file[pos + 7] == r->status() && be(file, pos + 8, 8) == r->timeStamp());
        const size_t n = r->keptBytes();
        check(pos + 16 + n + (n & 1) <= file.size());
        check(std::equal(r->data(), r->data() + n, file.begin() + long(pos + 16)));
        if (n & 1)
            check(file[pos + 16 + n] == 0);
        pos += 16 + n + (n & 1);
    }
    check(pos == file.size());
    return 0;
}
