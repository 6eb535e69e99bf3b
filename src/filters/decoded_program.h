#pragma once
// The decoded form of a well-formed filter program: its tests laid out as a flat branch program.
// Each test names the test to run next when it holds and when it fails, or the program's value
// when the run ends there. Short-circuiting and the codes the expressions yield are worked out
// once, when the program is decoded, so a run is one loop over the tests it actually makes, in
// the order the expressions would evaluate them. Runs of tests linked by their failures (an OR
// of many addresses) are answered by table lookup rather than one test at a time, and a program
// that starts with such a run (a set of station filters) has a start of its own that ends most
// runs without the loop (decoded_entry.h). Internal to the filter interpreter.

#include "filters/filter_run.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

struct PacketRecord;

/// Larger programs (thousands of filters) run byte by byte rather than hold a large step array.
inline constexpr size_t kMaxDecodedLength = size_t{64} * 1024;

/// The decoded form's own steps, besides the byte code's opcodes (which no step uses as these).
namespace decoded_op {
inline constexpr uint8_t EXIT = 0;    // ends the run
inline constexpr uint8_t DDPTEST = 1; // a TEST at one of the DDP header offsets
inline constexpr uint8_t CHAIN = 2;   // a TEST answered by lookup with the tests after it
} // namespace decoded_op

class DecodedProgram {
  public:
    DecodedProgram() = default;
    // The entry keys point into the program's own tables.
    DecodedProgram(const DecodedProgram&) = delete;
    DecodedProgram& operator=(const DecodedProgram&) = delete;

    /// Decodes the program's first expression; false (nothing usable) when the program ends
    /// inside it or nests deeper than the interpreter follows: such programs run byte by byte.
    bool decode(const uint8_t* program, size_t length);
    /// The program's value for the packet; the same as the byte interpreter gives. The DDP
    /// base a run starts from and leaves is `ddpBase`, which only programs with DDP checks or
    /// fields read or move. Inline for the capture thread's one caller: defined in
    /// decoded_entry.h.
    inline int16_t run(const PacketRecord* packet, uint16_t& ddpBase) const;
    /// True, with the value, when every run ends at once with the same value (a program that
    /// keeps every packet): no frame byte, flag or protocol is looked at.
    bool isConstant(int16_t& value) const;
    /// True when some step reads past VLAN tags (a TEST of the address or protocol parts, a
    /// family check, a DDP field): only then must a run know the frame's tags.
    bool readsPastTags() const { return m_readsPastTags; }
    /// How many runs of failing tests are answered by lookup.
    size_t chainCount() const { return m_chains.size(); }
    /// True when a run starts with one lookup for a set of station filters (see runEntry).
    bool startsInChain() const { return m_entryChain != kNoChain; }
    /// The run without that start: the general loop from the entry. The reference the start
    /// is tested against.
    int16_t runGeneral(const PacketRecord* packet, uint16_t& ddpBase) const {
        return runFrom(packet, ddpBase, m_entry);
    }

  private:
    /// One expression of the program as parsed (operands follow it in order).
    struct Node {
        uint8_t op;
        uint8_t count;   // AND, OR: operands
        int16_t code;    // result code (CODE prefixes applied)
        uint16_t offset; // TEST offset, PROTO id
        uint8_t value;
        uint8_t mask;
        uint32_t next; // the node after this expression and its operands
        int32_t time;  // TIME operand
    };
    /// One test of the branch program; EXIT ends the run with `result`. A TEST at a frame
    /// offset covers `width` consecutive frame bytes (an AND of up to eight single-byte tests,
    /// such as an address), their values and masks packed little-endian. A CHAIN step is a TEST
    /// answered, with the tests its failure leads on to, by a lookup in `chain`.
    struct Step {
        uint8_t op;
        uint8_t width;
        uint16_t offset; // for a TEST, the frame offset without kAfterTags
        int16_t result;
        uint8_t afterTags; // a TEST read past the VLAN tags: its offset moves with them
        uint8_t position;  // a CHAIN step's position in its chain
        int32_t time;
        uint32_t ifTrue;
        uint32_t ifFalse;
        uint32_t chain;
        uint64_t value;
        uint64_t mask;
    };
    /// TEST steps each of which leads to the next when it fails, laid out at falling indices
    /// (at most 64: position j, from 0, is the j-th test a run meets). A run entering the one
    /// at position q goes to the ifTrue of the first that holds from there, or to `exit` when
    /// none does. Their tests read the frame at a few keys (offset, width, mask); each key has
    /// a small hash table of the values its tests compare with, each value with the positions
    /// of the tests it makes hold. The hash is chosen for the table so that no two values share
    /// a slot: one probe per key, without a loop, answers for every test of the chain at once.
    struct ChainKey {
        uint64_t mask;
        uint64_t multiplier; // the hash: the top bits of the value times this
        uint16_t offset;
        uint8_t width;
        uint8_t afterTags;
        uint8_t shift;  // 64 less the table's bits
        uint32_t slots; // the table's first slot in m_chainSlots
    };
    struct ChainSlot {
        uint64_t value; // under the key's mask
        uint64_t tests; // bit j: the test at position j holds; 0 in an empty slot
    };
    struct Chain {
        uint32_t firstKey;
        uint32_t keyCount;
        uint32_t exit;
        uint32_t targets; // in m_chainTargets and m_chainMembers: one for each position
        uint32_t count;   // positions
    };
    /// A run that starts in a chain (the capture program of a set of filters: an OR of filters,
    /// each an AND of a station test and at most one more test, such as a protocol) looks the
    /// frame up once, then goes through the filters whose station test holds. For each test of
    /// that chain, what follows when it holds: one test of eight bytes under `mask` at `offset`
    /// (past the tags unless `tags` is kAtOffset), then the end with `result`. When that test fails
    /// the run goes on at a later test of the chain, with the positions in `open` (none: the
    /// chain's exit). Where the test would read past the frame, or the candidate goes on in
    /// some other way (its `offset` then kGeneral), the general loop goes on from `step`.
    struct Candidate {
        uint64_t value;
        uint64_t mask;
        uint64_t open;
        uint32_t offset;
        uint8_t tags;
        int16_t result;
        uint32_t step;
    };
    static constexpr uint32_t kGeneral = 0x10000; // past every frame
    // How a candidate's test finds its bytes: at its offset; past the tags; or, for a test of
    // the whole type field for a type that is no tag's, first at the offset: where it holds
    // there the frame has no tags, and they need no search.
    static constexpr uint8_t kAtOffset = 0;
    static constexpr uint8_t kPastTags = 1;
    static constexpr uint8_t kTypeFirst = 2;
    /// A key of the entry chain as the run reads it, its table at hand.
    struct EntryKey {
        uint64_t mask;
        uint64_t multiplier;
        const ChainSlot* slots;
        uint32_t offset;
        uint32_t shift;
    };
    class Continuation;

    bool parse(const uint8_t*& pc, const uint8_t* end, int depth);
    uint32_t lay(uint32_t node, const Continuation& onTrue, uint32_t onFalse);
    uint32_t layTests(const uint32_t* nodes, unsigned count, const Continuation& onTrue,
                      uint32_t onFalse);
    bool joinable(uint32_t node) const;
    uint32_t exitWith(int16_t result);
    void findChains();
    bool makeChain(const uint32_t* tests, size_t count, const uint32_t* keys, size_t keyCount);
    static bool sameKey(const Step& a, const Step& b);
    void findCandidates();
    void layTagged();
    /// The start of a run, inline for its caller: the program's value (as uint16_t) where the
    /// run starts in a chain and ends soon after, else kGoOn with the step the general loop
    /// goes on from (the entry, for a program that does not start in a chain). Defined in
    /// decoded_entry.h.
    inline uint32_t runEntry(const PacketRecord* packet) const;
    static constexpr uint32_t kGoOn = uint32_t(1) << 31;
    /// The run from step `i` (of any program, at any step).
    int16_t runFrom(const PacketRecord* packet, uint16_t& ddpBase, uint32_t i) const;
    /// The positions of the chain's tests that hold for the frame.
    [[gnu::always_inline]] inline uint64_t chainHolds(const uint8_t* frame, size_t length,
                                                      const ChainKey* keys, const Chain& c) const;
    /// Where a run entering the chain's test at `position` goes.
    [[gnu::always_inline]] inline uint32_t chainTarget(const uint8_t* frame, size_t length,
                                                       const ChainKey* keys, const Chain& c,
                                                       unsigned position) const;
    static size_t slotOf(uint64_t value, uint64_t multiplier, uint8_t shift) {
        return size_t((value * multiplier) >> shift);
    }

    std::vector<Node> m_nodes; // only while decoding
    std::vector<Step> m_steps;
    std::vector<Chain> m_chains;
    std::vector<ChainKey> m_chainKeys;
    // The same steps and keys for frames behind one tag and then behind two, their offsets past
    // the tags moved on by 4 and 8 bytes: a run of a tagged frame reads these, and the frames
    // without tags run as if tags did not exist.
    std::vector<Step> m_taggedSteps;
    std::vector<ChainKey> m_taggedKeys;
    std::vector<ChainSlot> m_chainSlots;
    std::vector<uint32_t> m_chainTargets;
    std::vector<uint32_t> m_chainMembers; // each chain's tests by position
    std::vector<Candidate> m_candidates;  // one for each position of the entry chain
    static constexpr uint32_t kNoChain = ~uint32_t(0);
    static constexpr size_t kMaxChainKeys = 4;
    uint32_t m_entryChain = kNoChain; // the chain the run starts in, if it does
    uint64_t m_entryOpen = 0;         // the positions from the one it starts at
    // Its keys for frames without tags, behind one and behind two. A chain of up to two keys
    // probes two, of more four; the keys it lacks repeat its first.
    std::array<EntryKey, 3 * kMaxChainKeys> m_entryKeys{};
    bool m_entryFourKeys = false;
    bool m_entryKeysPastTags = false; // the run finds the frame's tags before the lookup
    // The bytes a frame must have for eight bytes at each key (without tags, behind one, two)
    // and at the type field where a candidate tests it first.
    std::array<uint32_t, 3> m_entryLength{};
    uint32_t m_entryExit = 0; // the chain's exit; when it ends the run, with m_entryExitResult
    bool m_entryExitEnds = false;
    int16_t m_entryExitResult = 0;
    uint32_t m_entry = 0;
    bool m_readsPastTags = false;
};
