#include "filters/decoded_program.h"

#include <algorithm>

using namespace filter_op;
using namespace filter_run;

using namespace decoded_op;

namespace {

constexpr unsigned kMaxJoined = 8;

} // namespace

// Where a run goes once an expression has yielded a non-zero value: the top expression ends the
// run with that value; an operand that is not an AND's last goes on to its next sibling; an
// AND's last operand or an OR's operand makes the AND or OR itself yield the larger of its own
// code and that value (or fail, when that is 0).
class DecodedProgram::Continuation {
  public:
    static Continuation exit() { return Continuation(Kind::Exit, 0, 0, nullptr, 0); }
    static Continuation jump(uint32_t target) {
        return Continuation(Kind::Jump, target, 0, nullptr, 0);
    }
    static Continuation larger(int16_t code, const Continuation& parent, uint32_t parentFalse) {
        return Continuation(Kind::Larger, 0, code, &parent, parentFalse);
    }

    /// The step to go to when the expression yields `value` (0 means it failed: `onFalse`).
    uint32_t resolve(DecodedProgram& p, int16_t value, uint32_t onFalse) const {
        if (value == 0)
            return onFalse;
        switch (m_kind) {
        case Kind::Exit:
            return p.exitWith(value);
        case Kind::Jump:
            return m_target;
        default:
            return m_parent->resolve(p, std::max(m_code, value), m_parentFalse);
        }
    }

  private:
    enum class Kind { Exit, Jump, Larger };
    Continuation(Kind kind, uint32_t target, int16_t code, const Continuation* parent,
                 uint32_t parentFalse)
        : m_kind(kind), m_target(target), m_code(code), m_parent(parent),
          m_parentFalse(parentFalse) {}

    Kind m_kind;
    uint32_t m_target;
    int16_t m_code;
    const Continuation* m_parent;
    uint32_t m_parentFalse;
};

bool DecodedProgram::decode(const uint8_t* program, size_t length) {
    m_nodes.clear();
    m_steps.clear();
    m_chains.clear();
    m_chainKeys.clear();
    m_taggedSteps.clear();
    m_taggedKeys.clear();
    m_chainSlots.clear();
    m_chainTargets.clear();
    m_chainMembers.clear();
    m_candidates.clear();
    m_entryChain = kNoChain;
    const uint8_t* pc = program;
    const bool complete = parse(pc, program + length, 0);
    if (complete) {
        const uint32_t fail = exitWith(0);
        m_entry = lay(0, Continuation::exit(), fail);
        findChains();
        findCandidates();
        layTagged();
    }
    m_readsPastTags = false;
    for (const Step& step : m_steps) {
        m_readsPastTags = m_readsPastTags || step.afterTags || step.op == DDPTEST ||
                          (step.op >= ISLONGDDP && step.op <= ISDECNET);
    }
    m_nodes.clear();
    return complete;
}

bool DecodedProgram::parse(const uint8_t*& pc, const uint8_t* end, int depth) {
    if (depth > kMaxDepth)
        return false;
    int16_t code = -1;
    for (;; ++pc) {
        if (pc >= end)
            return false;
        if (*pc == CODE) {
            if (end - pc < 3)
                return false;
            code = int16_t(uint16_t(pc[1] << 8 | pc[2]));
            pc += 2;
            continue;
        }
        if (*pc >= CODE && *pc <= PROTO && *pc != 0xAD)
            break; // otherwise no opcode: passed over
    }
    const size_t index = m_nodes.size();
    m_nodes.push_back(Node{*pc, 0, code, 0, 0, 0, 0, 0});
    const uint8_t op = *pc++;
    const size_t left = size_t(end - pc);
    switch (op) {
    case TEST: {
        if (left < 4)
            return false;
        uint16_t offset = uint16_t(pc[0] | pc[1] << 8);
        // In front of the tags the bit changes nothing: such a test joins its plain neighbours.
        if ((offset & 0xC000) == kAfterTags && (offset & kMaxFrameOffset) < vlan::kTypeOffset)
            offset &= kMaxFrameOffset;
        m_nodes[index].offset = offset;
        m_nodes[index].value = pc[2];
        m_nodes[index].mask = pc[3];
        pc += 4;
        break;
    }
    case PROTO:
        if (left < 2)
            return false;
        m_nodes[index].offset = uint16_t(pc[0] | pc[1] << 8);
        pc += 2;
        break;
    case TIME:
        if (left < 4)
            return false;
        m_nodes[index].time = int32_t(uint32_t(pc[0]) | uint32_t(pc[1]) << 8 |
                                      uint32_t(pc[2]) << 16 | uint32_t(pc[3]) << 24);
        pc += 4;
        break;
    case AND:
    case OR: {
        if (left < 1)
            return false;
        const uint8_t n = *pc++;
        m_nodes[index].count = n;
        for (unsigned i = 0; i < n; ++i) {
            if (!parse(pc, end, depth + 1))
                return false;
        }
        break;
    }
    case NOT:
        if (!parse(pc, end, depth + 1))
            return false;
        break;
    default:
        break;
    }
    m_nodes[index].next = uint32_t(m_nodes.size());
    return true;
}

uint32_t DecodedProgram::exitWith(int16_t result) {
    for (uint32_t i = 0; i < m_steps.size(); ++i) {
        if (m_steps[i].op == EXIT && m_steps[i].result == result)
            return i;
    }
    m_steps.push_back(Step{EXIT, 0, 0, result, 0, 0, 0, 0, 0, 0, 0, 0});
    return uint32_t(m_steps.size() - 1);
}

// Lays out the node's expression; returns the step a run enters it by. Operands are laid out
// last to first, so that each one's continuation (its next sibling) already exists: every step
// leads only to steps laid out before it, and a run always ends.
uint32_t DecodedProgram::lay(uint32_t node, const Continuation& onTrue, uint32_t onFalse) {
    const Node n = m_nodes[node];
    switch (n.op) {
    case TRUE:
        return onTrue.resolve(*this, n.code, onFalse);
    case FALSE:
    case PAD:
        return onFalse;
    case NOT:
        return lay(node + 1, Continuation::jump(onFalse), onTrue.resolve(*this, n.code, onFalse));
    case AND:
    case OR: {
        if (n.count == 0)
            return n.op == AND ? onTrue.resolve(*this, n.code, onFalse) : onFalse;
        uint32_t operands[255];
        operands[0] = node + 1;
        for (unsigned k = 1; k < n.count; ++k)
            operands[k] = m_nodes[operands[k - 1]].next;
        const Continuation larger = Continuation::larger(n.code, onTrue, onFalse);
        if (n.op == OR) {
            uint32_t entry = lay(operands[n.count - 1], larger, onFalse);
            for (int k = n.count - 2; k >= 0; --k)
                entry = lay(operands[k], larger, entry);
            return entry;
        }
        // AND: runs of single-byte tests at consecutive offsets become one step.
        uint32_t entry = 0;
        for (int k = n.count - 1; k >= 0;) {
            int first = k;
            while (first > 0 && k - first + 1 < int(kMaxJoined) && joinable(operands[first - 1]) &&
                   joinable(operands[k]) &&
                   m_nodes[operands[first - 1]].offset + 1 == m_nodes[operands[first]].offset)
                --first;
            const Continuation next = Continuation::jump(entry);
            const Continuation& onPass = k == n.count - 1 ? larger : next;
            entry = first < k ? layTests(&operands[first], unsigned(k - first + 1), onPass, onFalse)
                              : lay(operands[k], onPass, onFalse);
            k = first - 1;
        }
        return entry;
    }
    default: {
        if (n.op == TEST && !(n.offset & 0x8000))
            return layTests(&node, 1, onTrue, onFalse);
        const int16_t yields = n.op == PROTO ? 1 : n.code;
        const uint32_t ifTrue = onTrue.resolve(*this, yields, onFalse);
        const uint8_t op = n.op == TEST ? DDPTEST : n.op;
        m_steps.push_back(
            Step{op, 1, n.offset, 0, 0, 0, n.time, ifTrue, onFalse, 0, n.value, uint64_t(n.mask)});
        return uint32_t(m_steps.size() - 1);
    }
    }
}

// A TEST at a plain offset whose code is not 0 (a code of 0 makes it fail whatever the frame).
bool DecodedProgram::joinable(uint32_t node) const {
    const Node& n = m_nodes[node];
    return n.op == TEST && !(n.offset & 0x8000) && n.code != 0;
}

// One step for `count` tests of consecutive bytes that all must hold; only the last one's code
// reaches the continuation (the others just have to be non-zero).
uint32_t DecodedProgram::layTests(const uint32_t* nodes, unsigned count, const Continuation& onTrue,
                                  uint32_t onFalse) {
    uint64_t value = 0, mask = 0;
    for (unsigned j = 0; j < count; ++j) {
        value |= uint64_t(m_nodes[nodes[j]].value) << (8 * j);
        mask |= uint64_t(m_nodes[nodes[j]].mask) << (8 * j);
    }
    const Node& last = m_nodes[nodes[count - 1]];
    const uint32_t ifTrue = onTrue.resolve(*this, last.code, onFalse);
    const uint16_t offset = m_nodes[nodes[0]].offset;
    const uint8_t afterTags = offset & kAfterTags ? 1 : 0;
    m_steps.push_back(Step{TEST, uint8_t(count), uint16_t(offset & kMaxFrameOffset), 0, afterTags,
                           0, 0, ifTrue, onFalse, 0, value, mask});
    return uint32_t(m_steps.size() - 1);
}

void DecodedProgram::layTagged() {
    for (size_t tags = vlan::kTagBytes; tags <= vlan::kMaxTags * vlan::kTagBytes;
         tags += vlan::kTagBytes) {
        for (Step step : m_steps) {
            if (step.afterTags)
                step.offset = uint16_t(step.offset + tags);
            m_taggedSteps.push_back(step);
        }
        for (ChainKey key : m_chainKeys) {
            if (key.afterTags)
                key.offset = uint16_t(key.offset + tags);
            m_taggedKeys.push_back(key);
        }
    }
}

bool DecodedProgram::isConstant(int16_t& value) const {
    if (m_steps.empty() || m_steps[m_entry].op != EXIT)
        return false;
    value = m_steps[m_entry].result;
    return true;
}
