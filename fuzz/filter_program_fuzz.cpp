// Any program over any frame: the interpreter stays inside both, and the decoded form gives the
// same value as the byte walk. Input: two bytes of frame flags and protocol id, one byte giving
// the frame length, the frame, then the program.

#include "filters/decoded_program.h"
#include "filters/filter_opcodes.h"
#include "filters/filter_program.h"
#include "storage/packet_record.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 3)
        return 0;
    const uint8_t flags = data[0], id = data[1];
    const size_t frameLength = std::min<size_t>(data[2], size - 3);
    std::vector<uint8_t> record(PacketRecord::kHeaderSize + frameLength);
    auto* r = new (record.data()) PacketRecord;
    r->setProtocolId(id % 8);
    r->setLength(uint16_t(frameLength));
    r->setSliceLength(0);
    r->setFlags(flags);
    r->setStatus(0);
    r->setTimeStamp(0);
    if (frameLength)
        std::memcpy(r->data(), data + 3, frameLength);
    // The program in its own allocation, so that reading past it is caught.
    const std::vector<uint8_t> program(data + 3 + frameLength, data + size);

    const uint8_t reset[] = {filter_op::ISSHORTDDP}; // the same DDP base for both runs
    runFilterProgram(r, reset, 1);
    const int16_t expected = runFilterProgram(r, program.data(), program.size());
    runFilterProgram(r, reset, 1);
    const int16_t got = PreparedFilterProgram(program.data(), program.size()).run(r);
    if (got != expected)
        std::abort();
    return 0;
}
