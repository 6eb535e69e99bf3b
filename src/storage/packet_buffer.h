#pragma once
// The capture buffer: one fixed block with records packed end to end from the bottom and 8-byte
// index entries growing down from the top. Written only by the capture thread under the board's
// lock; nothing is allocated per packet.

#include "storage/capture_clock.h"
#include "storage/packet_record.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
#include <string>

/// The out-of-memory exception SetupBuffer raises when the block cannot be had.
class PacketBufferTooLarge : public std::bad_alloc {
  public:
    PacketBufferTooLarge() = default;
    /// `reason`: which limit refused the block, for the user.
    explicit PacketBufferTooLarge(std::string reason) : m_reason(std::move(reason)) {}
    const char* what() const noexcept override { return "SetupBuffer: packet buffer too large"; }
    /// Why, when a limit of the process refused it before the system was asked; else empty.
    const std::string& reason() const noexcept { return m_reason; }

  private:
    std::string m_reason;
};

/// Gives the protocol id of a frame; reads at most `length` bytes of it.
using FrameClassifier = uint16_t (*)(const uint8_t* frame, size_t length);
/// Installs the classifier every reserved record is given to (nullptr: all frames get id 0).
void setFrameClassifier(FrameClassifier classifier);

/// Unmaps a packet buffer's block: the block is mapped on its own, so that it can ask for huge
/// pages.
struct PacketBlockRelease {
    size_t size = 0;
    void operator()(uint8_t* block) const;
};

class PacketBuffer {
  public:
    static constexpr size_t kIndexEntrySize = 8;
    static constexpr uint16_t kEthernetTypeLimit = 1500;
    static constexpr uint16_t kMinimumFrame = 64; // with the check sequence
    static constexpr uint16_t kMinimumSlice = 14;
    /// The longest frame kept whole: a full-size frame with a VLAN tag. Longer ones are kept
    /// sliced to this many bytes, marked oversize, with their true length.
    static constexpr uint16_t kMaxWholeFrame = 1518;
    /// The longest frame whose length a record can say: its length field counts the four bytes
    /// of the check sequence in 16 bits. A longer frame's record says 65,535.
    static constexpr uint16_t kLongestSaidFrame = UINT16_MAX - 4;

    PacketBuffer() = default;
    PacketBuffer(const PacketBuffer&) = delete;
    PacketBuffer& operator=(const PacketBuffer&) = delete;

    /// (Re)allocates when the size changes (0 releases), then empties the buffer.
    /// Throws PacketBufferTooLarge, leaving no buffer, when the block cannot be allocated or
    /// would not fit in the memory the process may use (it is touched whole at once, and past a
    /// memory cgroup's limit that kills the process).
    void SetupBuffer(uint64_t size);
    bool hasBuffer() const { return m_block != nullptr; }
    /// Whether the next SetupBuffer lays the block out as a ring that overwrites its oldest
    /// packets instead of filling up. The layout changes only there, when the buffer is empty.
    void setOverwrite(bool on) { m_wantOverwrite = on; }
    /// Whether the block is laid out as an overwriting ring now.
    bool overwriting() const { return m_overwrite; }
    /// Trades blocks, records and counters with `other`; each keeps its own clock. Continuous
    /// capture hands a full buffer to its store this way and goes on in the other block.
    void swapContents(PacketBuffer& other) noexcept;
    uint64_t allocatedSize() const { return m_size; }

    /// Writes a record for frame length `n` at the write position without storing it. `bytes`
    /// holds the frame and what follows it (the check sequence); at most `available` of them are
    /// read. Missing check-sequence bytes read as zero; a frame with fewer bytes than it had
    /// (cut short by its source) becomes a sliced record of the bytes that exist, its length
    /// still n + 4. A frame longer than kMaxWholeFrame is kept sliced to it and marked oversize.
    /// Returns nullptr, marking the buffer full, when the record and its index entry do not fit.
    PacketRecord* ReserveRecord(const uint8_t* bytes, size_t available, uint16_t n,
                                uint64_t driverStamp, const uint8_t* ownAddress);
    /// Stores a whole frame (`available` == n, between the shortest and the longest frame kept
    /// whole) with its filter code in one step, as ReserveRecord, CommitRecord and CountSeen
    /// would with no slicing at `sliceLimit`: the path of a capture that keeps every frame.
    /// Nullptr, changing nothing, for any other frame or when the record does not fit: the
    /// caller then takes the general path, which tells these apart.
    PacketRecord* StoreWholeFrame(const uint8_t* bytes, size_t available, uint16_t n,
                                  uint64_t driverStamp, uint16_t code, uint16_t sliceLimit);
    /// StoreWholeFrame in two steps, for a frame whose code a filter program must give first:
    /// the record ReserveRecord would write for such a frame (nullptr as above), ...
    PacketRecord* ReserveWholeFrame(const uint8_t* bytes, size_t available, uint16_t n,
                                    uint64_t driverStamp, uint16_t sliceLimit);
    /// ... and its commit, as CommitRecord and CountSeen would leave it (it needs no slicing).
    /// A record reserved and not committed is only counted seen (CountSeen).
    void CommitWholeFrame(PacketRecord* record, uint16_t code);
    /// Stores the record just reserved with its filter code (never 0), slicing it to the limit.
    void CommitRecord(PacketRecord* record, uint16_t code, uint16_t sliceLimit);
    /// Counts a frame that reached the filter decision, stored or not.
    void CountSeen(const PacketRecord* record) {
        ++m_seenCount;
        m_seenBytes += record->length();
    }

    /// Number of packets in the index.
    uint32_t count() const;
    PacketRecord* record(uint32_t i);
    const PacketRecord* record(uint32_t i) const;
    PacketIndexEntry indexEntry(uint32_t i) const;
    void setIndexCode(uint32_t i, uint16_t code);
    /// The same for a reader on another thread than the capture's: i must lie below a stored
    /// count taken under the board's lock. They never read the index top, which the capture
    /// thread moves. An overwriting ring moves its front as it stores: its readers hold the lock.
    PacketRecord* storedRecord(uint32_t i) const {
        return reinterpret_cast<PacketRecord*>(m_begin + storedOffset(i));
    }
    PacketIndexEntry storedEntry(uint32_t i) const;
    void setStoredCode(uint32_t i, uint16_t code) { std::memcpy(indexSlot(i) + 4, &code, 2); }

    uint64_t bytesUsed() const;
    uint64_t bytesAvailable() const;
    /// Bytes used over the record area left above the index, 0.0 to 1.0.
    double usage() const;
    /// An overwriting ring is never full: it makes room by dropping its oldest packets.
    bool isFull() const { return m_block && !m_overwrite && m_write == m_indexTop; }
    /// Marks the buffer full, as a refused frame does.
    void markFull() { m_write = m_indexTop; }

    uint32_t seenCount() const { return m_seenCount; }
    uint32_t seenBytes() const { return m_seenBytes; }
    uint32_t storedCount() const { return m_storedCount; }
    uint32_t storedBytes() const { return m_storedBytes; }
    /// Read-and-zero, as the board takes the counters (caller holds the board's lock).
    uint32_t takeSeenCount() { return take(m_seenCount); }
    uint32_t takeSeenBytes() { return take(m_seenBytes); }
    uint32_t takeStoredCount() { return take(m_storedCount); }
    uint32_t takeStoredBytes() { return take(m_storedBytes); }
    /// Packets an overwriting ring dropped from its front since the last take. Packet i becomes
    /// packet i - dropped.
    uint32_t takeOverwrittenCount() { return take(m_overwrittenCount); }
    void resetCounters() {
        m_seenCount = m_seenBytes = m_storedCount = m_storedBytes = 0;
        m_overwrittenCount = 0;
    }

    CaptureClock& clock() { return m_clock; }
    const CaptureClock& clock() const { return m_clock; }
    const uint8_t* begin() const { return m_begin; }

  private:
    static uint32_t take(uint32_t& counter) {
        const uint32_t v = counter;
        counter = 0;
        return v;
    }
    // Entry i counts from the oldest packet; in a ring the oldest sits at slot m_first.
    uint8_t* indexSlot(uint32_t i) const {
        uint64_t slot = uint64_t(m_first) + i;
        if (slot >= m_capacity)
            slot -= m_capacity;
        return m_end - kIndexEntrySize * (slot + 1);
    }
    PacketRecord* reserveWholeFrame(const uint8_t* bytes, size_t available, uint16_t n,
                                    uint64_t driverStamp, uint16_t sliceLimit);
    void commitReserved(PacketRecord* record, uint16_t code, uint32_t kept);
    void layOutRing();
    void makeRoom();
    void dropOldest();
    uint32_t storedOffset(uint32_t i) const {
        uint32_t offset;
        std::memcpy(&offset, indexSlot(i), 4);
        return offset;
    }

    std::unique_ptr<uint8_t[], PacketBlockRelease> m_block;
    uint64_t m_size = 0;
    uint8_t* m_begin = nullptr;
    uint8_t* m_end = nullptr;
    uint8_t* m_write = nullptr;
    uint8_t* m_indexTop = nullptr;
    uint32_t m_seenCount = 0;
    uint32_t m_seenBytes = 0;
    uint32_t m_storedCount = 0;
    uint32_t m_storedBytes = 0;
    uint16_t m_reservedBytes = 0; // bytes copied into the record last reserved
    uint32_t m_overwrittenCount = 0;
    // The overwriting ring: records between m_head and m_write, wrapping at m_wrapEnd back to
    // m_begin, below a ring of m_capacity index slots that ends the block.
    bool m_wantOverwrite = false;
    bool m_overwrite = false;
    uint32_t m_capacity = UINT32_MAX;
    uint32_t m_first = 0;
    uint32_t m_held = 0;
    uint8_t* m_head = nullptr;
    uint8_t* m_ringEnd = nullptr;
    uint8_t* m_wrapEnd = nullptr;
    CaptureClock m_clock;
};
