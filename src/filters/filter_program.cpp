// The filter-program interpreter. It runs on the capture thread for every frame and never reads
// outside the program or the record. A program run from its bytes is walked byte by byte; a
// prepared program runs from its decoded form, made once, unless it is damaged or very large.

#include "filters/filter_program.h"

#include "filters/decoded_entry.h"
#include "filters/filter_opcodes.h"
#include "filters/filter_pack.h"
#include "filters/filter_run.h"
#include "protocols/taxode.h"
#include "storage/packet_record.h"

#include <algorithm>
#include <ctime>

using namespace filter_op;
using namespace filter_run;

namespace {

// The DDP base outlives a run (it keeps its value when a family check leaves it alone); one per
// thread, so runs on different threads never share it.
thread_local uint16_t t_ddpBase = 0;

// The byte walk: the interpreter as the byte code defines it, for programs run from their bytes
// and those the decoded form does not take (damaged or very large ones), and the reference the
// decoded form is tested against. The position travels in registers (passed in, returned) rather
// than through memory.

struct Step {
    const uint8_t* pc;
    int16_t value;
};

Step cut(Run& r) {
    r.cutOff = true;
    return {r.end, 0};
}

// Passes over `count` expressions, consuming exactly what evaluating them would consume: CODE
// prefixes and bytes that are no opcode, then the operation with its operands. One loop without
// recursion: AND and OR add their operands to the count, NOT leaves it for its operand.
const uint8_t* skip(Run& r, const uint8_t* pc, size_t count) {
    const uint8_t* const end = r.end;
    while (count) {
        if (pc >= end)
            return cut(r).pc;
        size_t width = 1; // the opcode and its operands
        switch (*pc) {
        case CODE:
            width = 3;
            break;
        case TEST:
        case TIME:
            width = 5;
            --count;
            break;
        case PROTO:
            width = 3;
            --count;
            break;
        case AND:
        case OR:
            width = 2;
            if (end - pc >= 2)
                count += size_t(pc[1]) - 1; // the head gives way to its operands
            break;
        case ERRCRC:
        case ERRSIZE:
        case TRUE:
        case FALSE:
        case ISLONGDDP:
        case ISSHORTDDP:
        case ISIP:
        case ISDECNET:
        case PAD:
            --count;
            break;
        default: // NOT, and bytes that are no opcode
            break;
        }
        if (size_t(end - pc) < width)
            return cut(r).pc;
        pc += width;
    }
    return pc;
}

Step eval(Run& r, const uint8_t* pc, int depth) {
    if (depth > kMaxDepth)
        return cut(r);
    const uint8_t* const end = r.end;
    int16_t code = -1;
    while (pc < end) {
        const size_t left = size_t(end - pc) - 1; // bytes after the opcode
        switch (*pc++) {
        case CODE:
            if (left < 2)
                return cut(r);
            code = int16_t(uint16_t(pc[0] << 8 | pc[1]));
            pc += 2;
            continue;
        case TEST: {
            if (left < 4)
                return cut(r);
            const bool match = testByte(r, uint16_t(pc[0] | pc[1] << 8), pc[2], pc[3]);
            return {pc + 4, match ? code : int16_t(0)};
        }
        case ERRCRC:
            return {pc, r.flags & (packet_flags::kCrcError | packet_flags::kAlignError)
                            ? code
                            : int16_t(0)};
        case ERRSIZE:
            return {pc,
                    r.flags & (packet_flags::kOversize | packet_flags::kRunt) ? code : int16_t(0)};
        case AND: {
            if (left < 1)
                return cut(r);
            const unsigned n = *pc++;
            int16_t last = code;
            for (unsigned i = 0; i < n; ++i) {
                const Step s = eval(r, pc, depth + 1);
                pc = s.pc;
                last = s.value;
                if (last == 0)
                    return {skip(r, pc, n - i - 1), 0};
            }
            return {pc, std::max(code, last)};
        }
        case OR: {
            if (left < 1)
                return cut(r);
            const unsigned n = *pc++;
            for (unsigned i = 0; i < n; ++i) {
                const Step s = eval(r, pc, depth + 1);
                pc = s.pc;
                if (s.value != 0)
                    return {skip(r, pc, n - i - 1), std::max(code, s.value)};
            }
            return {pc, 0};
        }
        case NOT: {
            const Step s = eval(r, pc, depth + 1);
            return {s.pc, s.value == 0 ? code : int16_t(0)};
        }
        case TRUE:
            return {pc, code};
        case FALSE:
        case PAD:
            return {pc, 0};
        case ISLONGDDP:
            return {pc, isLongDdp(r) ? code : int16_t(0)};
        case ISSHORTDDP:
            return {pc, isShortDdp(r) ? code : int16_t(0)};
        case ISIP:
            return {pc, isIp(r) ? code : int16_t(0)};
        case ISDECNET:
            return {pc, isDecnet(r) ? code : int16_t(0)};
        case TIME: {
            if (left < 4)
                return cut(r);
            const int32_t when = int32_t(uint32_t(pc[0]) | uint32_t(pc[1]) << 8 |
                                         uint32_t(pc[2]) << 16 | uint32_t(pc[3]) << 24);
            return {pc + 4, int64_t(std::time(nullptr)) >= when ? code : int16_t(0)};
        }
        case PROTO: {
            if (left < 2)
                return cut(r);
            const uint16_t id = uint16_t(pc[0] | pc[1] << 8);
            return {pc + 2, int16_t(isSelfOrDescendant(r.taxode, id) ? 1 : 0)};
        }
        default:
            continue; // not an opcode: passed over
        }
    }
    return cut(r); // the program ended before the expression's operation
}

} // namespace

int16_t runFilterProgram(const PacketRecord* packet, const uint8_t* program, size_t length) {
    if (!program || length == 0)
        return 0;
    Run r = startRun(packet, program + length, t_ddpBase, true);
    const int16_t result = eval(r, program, 0).value;
    t_ddpBase = r.ddpBase;
    return r.cutOff ? 0 : result;
}

int16_t runFilterProgram(const PacketRecord* packet, const FilterPack* program) {
    return program ? runFilterProgram(packet, program->data(), program->size()) : 0;
}

PreparedFilterProgram::PreparedFilterProgram(const uint8_t* program, size_t length)
    : m_program(length ? program : nullptr), m_length(program ? length : 0) {
    if (!m_program || m_length > kMaxDecodedLength)
        return;
    auto decoded = std::make_unique<DecodedProgram>();
    if (decoded->decode(m_program, m_length)) {
        m_constant = decoded->isConstant(m_constantValue);
        m_decoded = std::move(decoded);
    }
}

PreparedFilterProgram::PreparedFilterProgram() = default;
PreparedFilterProgram::~PreparedFilterProgram() = default;
PreparedFilterProgram::PreparedFilterProgram(PreparedFilterProgram&&) noexcept = default;
PreparedFilterProgram& PreparedFilterProgram::operator=(PreparedFilterProgram&&) noexcept = default;

int16_t PreparedFilterProgram::runNotConstant(const PacketRecord* packet) const {
    if (!m_decoded)
        return runFilterProgram(packet, m_program, m_length);
    return m_decoded->run(packet, t_ddpBase);
}
