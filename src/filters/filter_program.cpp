// The filter-program interpreter. It runs on the capture thread for every frame: it allocates
// nothing, walks the program once, and never reads outside the program or the record.

#include "filters/filter_program.h"

#include "filters/filter_opcodes.h"
#include "filters/filter_pack.h"
#include "protocols/taxode.h"
#include "session/packet_record.h"

#include <algorithm>
#include <ctime>

using namespace filter_op;

namespace {

// Programs built by the filter set nest a few tens of levels at most. A program nested deeper,
// or one that ends inside an expression, is cut off and yields 0 as a whole: a damaged program
// matches nothing, and no program can exhaust the capture thread's stack.
constexpr int kMaxDepth = 200;

// The DDP base outlives a run (it keeps its value when a family check leaves it alone); one per
// thread, so runs on different threads never share it.
thread_local uint16_t t_ddpBase = 0;

enum : int8_t { kUnknown = -1, kNo = 0, kYes = 1 };

struct Run {
    const uint8_t* pc;
    const uint8_t* end;
    const uint8_t* frame;
    size_t frameLength;
    uint8_t flags;
    uint16_t taxode;
    uint16_t ddpBase;
    int8_t longDdp = kUnknown;
    int8_t shortDdp = kUnknown;
    int8_t ip = kUnknown;
    int8_t decnet = kUnknown;
    bool cutOff = false; // the program ended inside an expression or nested too deep

    void stop() {
        pc = end;
        cutOff = true;
    }

    bool has(size_t i, uint8_t v) const { return i < frameLength && frame[i] == v; }
    size_t left() const { return size_t(end - pc); }
};

bool decnetType(const Run& r, size_t at) {
    if (at + 1 >= r.frameLength)
        return false;
    const uint8_t hi = r.frame[at], lo = r.frame[at + 1];
    return (hi == 0x60 && lo < 10) || (hi == 0x80 && lo >= 0x38 && lo <= 0x42);
}

bool isLongDdp(Run& r) {
    if (r.longDdp == kUnknown) {
        if (r.has(12, 0x80) && r.has(13, 0x9B) && r.has(16, 0x02)) {
            r.longDdp = kYes;
            r.ddpBase = 21;
        } else if (r.has(14, 0xAA) && r.has(15, 0xAA) && r.has(17, 0x08) && r.has(18, 0x00) &&
                   r.has(19, 0x07) && r.has(20, 0x80) && r.has(21, 0x9B)) {
            r.longDdp = kYes;
            r.ddpBase = 26;
        } else {
            r.longDdp = kNo;
        }
    }
    return r.longDdp == kYes;
}

bool isShortDdp(Run& r) {
    if (r.shortDdp == kUnknown) {
        r.shortDdp = r.has(12, 0x80) && r.has(13, 0x9B) && r.has(16, 0x01) ? kYes : kNo;
        r.ddpBase = 10;
    }
    return r.shortDdp == kYes;
}

bool isIp(Run& r) {
    if (r.ip == kUnknown)
        r.ip = r.has(12, 0x08) && r.has(13, 0x00) ? kYes : kNo;
    return r.ip == kYes;
}

bool isDecnet(Run& r) {
    if (r.decnet == kUnknown) {
        bool yes;
        if (!(r.flags & packet_flags::kLengthField)) {
            yes = decnetType(r, 12);
        } else {
            yes = r.has(14, 0xAA) && r.has(15, 0xAA) &&
                  ((r.has(17, 0x08) && r.has(18, 0x00) && r.has(19, 0x2B)) ||
                   (r.has(17, 0x00) && r.has(18, 0x00) && r.has(19, 0x00) && decnetType(r, 20)));
        }
        r.decnet = yes ? kYes : kNo;
    }
    return r.decnet == kYes;
}

// A TEST beyond the bytes kept for the packet fails.
bool testByte(const Run& r, uint16_t offset, uint8_t value, uint8_t mask) {
    size_t at = offset;
    if (offset & 0x8000) {
        static constexpr uint8_t kDdpField[] = {4, 5, 0, 1, 2, 3}; // 0x8001 .. 0x8006
        if (offset < kDdpDestNode || offset > 0x8006)
            return false;
        at = size_t(r.ddpBase) + kDdpField[offset - kDdpDestNode];
    }
    return at < r.frameLength && ((r.frame[at] ^ value) & mask) == 0;
}

// Consumes exactly what evaluating one expression would consume.
void skip(Run& r, int depth) {
    if (depth > kMaxDepth) {
        r.stop();
        return;
    }
    while (r.pc < r.end) {
        switch (*r.pc++) {
        case CODE:
            if (r.left() < 2)
                break;
            r.pc += 2;
            continue;
        case TEST:
        case TIME:
            if (r.left() < 4)
                break;
            r.pc += 4;
            return;
        case PROTO:
            if (r.left() < 2)
                break;
            r.pc += 2;
            return;
        case AND:
        case OR: {
            if (r.pc >= r.end)
                break;
            const unsigned n = *r.pc++;
            for (unsigned i = 0; i < n && !r.cutOff; ++i)
                skip(r, depth + 1);
            return;
        }
        case NOT:
            skip(r, depth + 1);
            return;
        case ERRCRC:
        case ERRSIZE:
        case TRUE:
        case FALSE:
        case ISLONGDDP:
        case ISSHORTDDP:
        case ISIP:
        case ISDECNET:
        case PAD:
            return;
        default:
            continue; // not an opcode: passed over
        }
        break;
    }
    r.stop();
}

int16_t eval(Run& r, int depth) {
    if (depth > kMaxDepth) {
        r.stop();
        return 0;
    }
    int16_t code = -1;
    while (r.pc < r.end) {
        switch (*r.pc++) {
        case CODE:
            if (r.left() < 2)
                break;
            code = int16_t(uint16_t(r.pc[0] << 8 | r.pc[1]));
            r.pc += 2;
            continue;
        case TEST: {
            if (r.left() < 4)
                break;
            const uint16_t offset = uint16_t(r.pc[0] | r.pc[1] << 8);
            const bool match = testByte(r, offset, r.pc[2], r.pc[3]);
            r.pc += 4;
            return match ? code : 0;
        }
        case ERRCRC:
            return r.flags & (packet_flags::kCrcError | packet_flags::kAlignError) ? code : 0;
        case ERRSIZE:
            return r.flags & (packet_flags::kOversize | packet_flags::kRunt) ? code : 0;
        case AND: {
            if (r.pc >= r.end)
                break;
            const unsigned n = *r.pc++;
            int16_t last = code;
            for (unsigned i = 0; i < n; ++i) {
                last = eval(r, depth + 1);
                if (last == 0) {
                    for (++i; i < n && !r.cutOff; ++i)
                        skip(r, depth + 1);
                    return 0;
                }
            }
            return std::max(code, last);
        }
        case OR: {
            if (r.pc >= r.end)
                break;
            const unsigned n = *r.pc++;
            for (unsigned i = 0; i < n; ++i) {
                const int16_t v = eval(r, depth + 1);
                if (v != 0) {
                    for (++i; i < n && !r.cutOff; ++i)
                        skip(r, depth + 1);
                    return std::max(code, v);
                }
            }
            return 0;
        }
        case NOT:
            return eval(r, depth + 1) == 0 ? code : 0;
        case TRUE:
            return code;
        case FALSE:
        case PAD:
            return 0;
        case ISLONGDDP:
            return isLongDdp(r) ? code : 0;
        case ISSHORTDDP:
            return isShortDdp(r) ? code : 0;
        case ISIP:
            return isIp(r) ? code : 0;
        case ISDECNET:
            return isDecnet(r) ? code : 0;
        case TIME: {
            if (r.left() < 4)
                break;
            const int32_t when = int32_t(uint32_t(r.pc[0]) | uint32_t(r.pc[1]) << 8 |
                                         uint32_t(r.pc[2]) << 16 | uint32_t(r.pc[3]) << 24);
            r.pc += 4;
            return int64_t(std::time(nullptr)) >= when ? code : 0;
        }
        case PROTO: {
            if (r.left() < 2)
                break;
            const uint16_t id = uint16_t(r.pc[0] | r.pc[1] << 8);
            r.pc += 2;
            return isSelfOrDescendant(r.taxode, id) ? 1 : 0;
        }
        default:
            continue; // not an opcode: passed over
        }
        break; // an operand ran past the end of the program
    }
    r.stop();
    return 0;
}

} // namespace

int16_t runFilterProgram(const PacketRecord* packet, const uint8_t* program, size_t length) {
    if (!program || length == 0)
        return 0;
    Run r{program, program + length, nullptr, 0, 0, 0, t_ddpBase};
    if (packet) {
        r.frame = packet->data();
        r.frameLength = packet->keptBytes();
        r.flags = packet->flags();
        r.taxode = packet->protocolId();
    }
    const int16_t result = eval(r, 0);
    t_ddpBase = r.ddpBase;
    return r.cutOff ? 0 : result;
}

int16_t runFilterProgram(const PacketRecord* packet, const FilterPack* program) {
    return program ? runFilterProgram(packet, program->data(), program->size()) : 0;
}
