#include "storage/packet_buffer.h"

#include "platform/memory_room.h"

#include <sys/mman.h>

#include <algorithm>
#include <cstring>
#include <utility>

namespace {
FrameClassifier g_classifier = nullptr;

constexpr uint32_t roundUpEven(uint32_t n) {
    return (n + 1) & ~1u;
}

// The largest record a frame can make.
constexpr size_t kLargestRecord = PacketRecord::kHeaderSize + PacketBuffer::kMaxWholeFrame;
// A ring has one index slot for every record of a 60-byte frame (64 with the check sequence):
// minimum-size frames fill its records and its index together, larger ones leave part of the
// index unused. The index of a buffer that fills up needs no share: it grows into the records'
// room.
constexpr size_t kRingBytesPerSlot =
    PacketRecord::kHeaderSize + PacketBuffer::kMinimumFrame + PacketBuffer::kIndexEntrySize;
} // namespace

void PacketBlockRelease::operator()(uint8_t* block) const {
    if (block)
        ::munmap(block, size);
}

void setFrameClassifier(FrameClassifier classifier) {
    g_classifier = classifier;
}

void PacketBuffer::SetupBuffer(uint64_t size) {
    if (size != m_size) {
        m_block.reset();
        m_size = 0;
        m_begin = m_end = m_write = m_indexTop = nullptr;
        if (size != 0) {
            // Offsets in the index are 32-bit, so a larger area cannot be addressed.
            if (size > UINT32_MAX)
                throw PacketBufferTooLarge();
            if (std::string problem = memoryRoomProblem(size); !problem.empty())
                throw PacketBufferTooLarge(std::move(problem));
            void* block =
                ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
            if (block == MAP_FAILED)
                throw PacketBufferTooLarge();
            // Records are written from one end of the block to the other: with huge pages (where
            // the system gives them) the capture thread walks far fewer page-table entries.
            ::madvise(block, size, MADV_HUGEPAGE);
            m_block = std::unique_ptr<uint8_t[], PacketBlockRelease>(
                static_cast<uint8_t*>(block), PacketBlockRelease{size_t(size)});
            // Touch every page now, so the capture thread never waits on a first-touch page fault
            // while the kernel ring fills behind it.
            std::memset(m_block.get(), 0, size);
            m_size = size;
        }
    }
    resetCounters();
    m_reservedBytes = 0;
    if (!m_block)
        return;
    m_begin = m_block.get();
    m_end = m_begin + m_size;
    m_write = m_begin;
    m_indexTop = m_end;
    if (m_size >= kIndexEntrySize)
        std::memset(m_end - kIndexEntrySize, 0, 4);
    m_overwrite = false;
    m_capacity = UINT32_MAX;
    m_first = m_held = 0;
    if (m_wantOverwrite)
        layOutRing();
}

void PacketBuffer::layOutRing() {
    const uint64_t capacity = std::min<uint64_t>(m_size / kRingBytesPerSlot, UINT32_MAX - 1);
    uint8_t* ringEnd = m_end - capacity * kIndexEntrySize;
    // A block too small to hold two of the largest records fills up as before.
    if (capacity < 2 || size_t(ringEnd - m_begin) < 2 * kLargestRecord)
        return;
    m_overwrite = true;
    m_capacity = uint32_t(capacity);
    m_ringEnd = ringEnd;
    m_head = m_wrapEnd = m_begin;
    // ReserveRecord's room check needs no case of its own: its index top stands one slot past
    // the end of the free room.
    m_indexTop = m_ringEnd + kIndexEntrySize;
}

// After every commit there is room for the largest record at the write position and a free
// index slot, so a frame is always reserved over free bytes: one the filters then reject costs
// no stored packet.
void PacketBuffer::makeRoom() {
    for (;;) {
        if (m_held == 0)
            m_head = m_write = m_wrapEnd = m_begin;
        uint8_t* roomEnd = m_ringEnd;
        if (m_held != 0 && m_head >= m_write) {
            roomEnd = m_head; // wrapped: the free room lies between the newest and the oldest
        } else if (size_t(m_ringEnd - m_write) < kLargestRecord) {
            // Records are never split: the next one starts again at the block's start.
            m_wrapEnd = m_write;
            m_write = m_begin;
            continue;
        }
        if (m_held < m_capacity && size_t(roomEnd - m_write) >= kLargestRecord) {
            m_indexTop = roomEnd + kIndexEntrySize;
            return;
        }
        dropOldest();
    }
}

void PacketBuffer::dropOldest() {
    // Only the index is read: the dropped record itself is never touched again.
    ++m_overwrittenCount;
    m_first = m_first + 1 == m_capacity ? 0 : m_first + 1;
    --m_held;
    m_head = m_held ? m_begin + storedOffset(0) : m_begin;
}

uint64_t PacketBuffer::bytesUsed() const {
    if (!m_block)
        return 0;
    if (!m_overwrite)
        return m_write - m_begin;
    if (m_held == 0)
        return 0;
    if (m_head < m_write)
        return m_write - m_head;
    return (m_wrapEnd - m_head) + (m_write - m_begin);
}

uint64_t PacketBuffer::bytesAvailable() const {
    if (!m_block)
        return 0;
    if (!m_overwrite)
        return m_indexTop - m_write;
    return uint64_t(m_ringEnd - m_begin) - bytesUsed();
}

void PacketBuffer::swapContents(PacketBuffer& other) noexcept {
    std::swap(m_block, other.m_block);
    std::swap(m_size, other.m_size);
    std::swap(m_begin, other.m_begin);
    std::swap(m_end, other.m_end);
    std::swap(m_write, other.m_write);
    std::swap(m_indexTop, other.m_indexTop);
    std::swap(m_seenCount, other.m_seenCount);
    std::swap(m_seenBytes, other.m_seenBytes);
    std::swap(m_storedCount, other.m_storedCount);
    std::swap(m_storedBytes, other.m_storedBytes);
    std::swap(m_reservedBytes, other.m_reservedBytes);
    std::swap(m_overwrittenCount, other.m_overwrittenCount);
    std::swap(m_wantOverwrite, other.m_wantOverwrite);
    std::swap(m_overwrite, other.m_overwrite);
    std::swap(m_capacity, other.m_capacity);
    std::swap(m_first, other.m_first);
    std::swap(m_held, other.m_held);
    std::swap(m_head, other.m_head);
    std::swap(m_ringEnd, other.m_ringEnd);
    std::swap(m_wrapEnd, other.m_wrapEnd);
}

PacketRecord* PacketBuffer::ReserveRecord(const uint8_t* bytes, size_t available, uint16_t n,
                                          uint64_t driverStamp, const uint8_t* ownAddress) {
    if (!m_block)
        return nullptr;
    if (!bytes)
        available = 0;
    // The length field counts the check sequence; a longer frame than it can say keeps the
    // longest length it can.
    const uint32_t k = std::min<uint32_t>(uint32_t(n) + 4, UINT16_MAX);
    // Longer than a full-size frame with a VLAN tag (what GRO/TSO hand a packet socket): only
    // its first bytes are kept, as a sliced record with its true length.
    const bool oversize = n > kMaxWholeFrame;
    const uint32_t whole = oversize ? kMaxWholeFrame : k;
    // Mended: a frame its source cut short (fewer bytes than its length, as a replayed record
    // cut by its snapshot length) is kept as a sliced record of the bytes that exist, with its
    // true length, instead of being padded out with invented zeros.
    const bool cut = available < std::min<uint32_t>(n, whole);
    const uint32_t kept = cut ? uint32_t(available) : whole;
    const bool sliced = oversize || cut;
    if (size_t(m_indexTop - m_write) <
        PacketRecord::kHeaderSize + roundUpEven(kept) + kIndexEntrySize) {
        if (!m_overwrite)
            m_write = m_indexTop;
        return nullptr;
    }

    auto* record = reinterpret_cast<PacketRecord*>(m_write);
    uint8_t* data = record->data();
    const size_t copied = std::min<size_t>(kept, available);
    if (copied)
        std::memcpy(data, bytes, copied);
    // Only the check sequence behind a whole frame can be missing here: it reads as zero.
    if (kept - copied == 4) {
        const uint32_t zero = 0;
        std::memcpy(data + copied, &zero, 4); // one store, not a call
    } else if (copied < kept) {
        std::memset(data + copied, 0, kept - copied);
    }
    m_reservedBytes = static_cast<uint16_t>(kept);

    // The header is worked out first and written once.
    auto length = static_cast<uint16_t>(k);
    uint16_t sliceLength = sliced ? static_cast<uint16_t>(kept) : 0;
    uint8_t status = sliced ? packet_status::kSliced : 0;
    uint8_t flags = oversize ? packet_flags::kOversize : 0;
    if (kept >= 14 && ((uint16_t(data[12]) << 8) | data[13]) < kEthernetTypeLimit)
        flags |= packet_flags::kLengthField;
    if (k < kMinimumFrame) {
        const bool own = ownAddress && kept >= 12 && std::memcmp(data + 6, ownAddress, 6) == 0;
        if (own) {
            status |= packet_status::kOwnShortFrame;
            length = kMinimumFrame;
            sliceLength = cut ? static_cast<uint16_t>(kept) : n;
        } else {
            flags |= packet_flags::kRunt;
        }
    }
    const uint16_t protocolId = g_classifier ? g_classifier(data, kept) : 0;
    record->setHeader(protocolId, length, sliceLength, flags, status, m_clock.stamp(driverStamp));
    return record;
}

// Inline: the whole-frame store runs it for every frame.
inline PacketRecord* PacketBuffer::reserveWholeFrame(const uint8_t* bytes, size_t available,
                                                     uint16_t n, uint64_t driverStamp,
                                                     uint16_t sliceLimit) {
    const uint32_t kept = uint32_t(n) + 4;
    // Everything that would make the record short, sliced or flagged goes the general way; so
    // does a full buffer, which ReserveRecord marks as such. An overwriting ring always has room
    // here: every commit makes it.
    if (available != n || kept < kMinimumFrame || n > kMaxWholeFrame || !m_block ||
        (sliceLimit != 0 && sliceLimit < kept) ||
        size_t(m_indexTop - m_write) <
            PacketRecord::kHeaderSize + roundUpEven(kept) + kIndexEntrySize)
        return nullptr;
    auto* record = reinterpret_cast<PacketRecord*>(m_write);
    uint8_t* data = record->data();
    if (n <= 64) {
        // Two overlapping fixed-size moves: the shortest frames are the most of a flood, and a
        // call of the library's copy costs about as much as the copy.
        std::memcpy(data, bytes, 32);
        std::memcpy(data + n - 32, bytes + n - 32, 32);
    } else {
        std::memcpy(data, bytes, n);
    }
    const uint32_t zero = 0; // the check sequence we do not get
    std::memcpy(data + n, &zero, 4);
    // The type field is read from the source, whose line the copy has just brought in, rather
    // than from the copy still in flight.
    const uint8_t flags = ((uint16_t(bytes[12]) << 8) | bytes[13]) < kEthernetTypeLimit
                              ? packet_flags::kLengthField
                              : 0;
    const uint16_t protocolId = g_classifier ? g_classifier(data, kept) : 0;
    record->setHeader(protocolId, static_cast<uint16_t>(kept), 0, flags, 0,
                      m_clock.stamp(driverStamp));
    m_reservedBytes = static_cast<uint16_t>(kept);
    return record;
}

// The commit of the record last reserved, keeping `kept` of its bytes: its index entry, the
// write position and the stored counts. Inline: every stored frame comes through here.
inline void PacketBuffer::commitReserved(PacketRecord* record, uint16_t code, uint32_t kept) {
    if (record->protocolId() < 10)
        record->setProtocolId(0);

    const auto offset = static_cast<uint32_t>(reinterpret_cast<uint8_t*>(record) - m_begin);
    const uint16_t second = 0xFFFF;
    uint8_t* slot = m_overwrite ? indexSlot(m_held) : m_indexTop - kIndexEntrySize;
    std::memcpy(slot, &offset, 4);
    std::memcpy(slot + 4, &code, 2);
    std::memcpy(slot + 6, &second, 2);

    m_write += PacketRecord::kHeaderSize + roundUpEven(kept);
    ++m_storedCount;
    m_storedBytes += record->length();
    if (m_overwrite) {
        ++m_held;
        makeRoom();
    } else {
        m_indexTop = slot;
    }
}

PacketRecord* PacketBuffer::ReserveWholeFrame(const uint8_t* bytes, size_t available, uint16_t n,
                                              uint64_t driverStamp, uint16_t sliceLimit) {
    return reserveWholeFrame(bytes, available, n, driverStamp, sliceLimit);
}

void PacketBuffer::CommitRecord(PacketRecord* record, uint16_t code, uint16_t sliceLimit) {
    uint32_t s = m_reservedBytes;
    if (sliceLimit != 0 && sliceLimit < s) {
        record->setStatus(record->status() | packet_status::kSliced);
        // Mended: never more than the bytes the record holds. The 14-byte floor used to make a
        // record of fewer bytes claim (and the write position skip over) bytes never written,
        // past the room its reservation had checked.
        s = std::min<uint32_t>(s, std::max<uint32_t>(kMinimumSlice, sliceLimit));
        record->setSliceLength(static_cast<uint16_t>(s));
    }
    commitReserved(record, code, s);
}

void PacketBuffer::CommitWholeFrame(PacketRecord* record, uint16_t code) {
    commitReserved(record, code, m_reservedBytes);
    CountSeen(record);
}

PacketRecord* PacketBuffer::StoreWholeFrame(const uint8_t* bytes, size_t available, uint16_t n,
                                            uint64_t driverStamp, uint16_t code,
                                            uint16_t sliceLimit) {
    PacketRecord* record = reserveWholeFrame(bytes, available, n, driverStamp, sliceLimit);
    if (record) {
        commitReserved(record, code, m_reservedBytes);
        CountSeen(record);
    }
    return record;
}

uint32_t PacketBuffer::count() const {
    if (m_overwrite)
        return m_held;
    return m_block ? static_cast<uint32_t>((m_end - m_indexTop) / kIndexEntrySize) : 0;
}

PacketRecord* PacketBuffer::record(uint32_t i) {
    return const_cast<PacketRecord*>(static_cast<const PacketBuffer*>(this)->record(i));
}

const PacketRecord* PacketBuffer::record(uint32_t i) const {
    if (i >= count())
        return nullptr;
    uint32_t offset;
    std::memcpy(&offset, indexSlot(i), 4);
    return reinterpret_cast<const PacketRecord*>(m_begin + offset);
}

PacketIndexEntry PacketBuffer::indexEntry(uint32_t i) const {
    PacketIndexEntry entry;
    if (i >= count())
        return entry;
    const uint8_t* slot = indexSlot(i);
    std::memcpy(&entry.offset, slot, 4);
    std::memcpy(&entry.code, slot + 4, 2);
    std::memcpy(&entry.second, slot + 6, 2);
    return entry;
}

PacketIndexEntry PacketBuffer::storedEntry(uint32_t i) const {
    PacketIndexEntry entry;
    const uint8_t* slot = indexSlot(i);
    std::memcpy(&entry.offset, slot, 4);
    std::memcpy(&entry.code, slot + 4, 2);
    std::memcpy(&entry.second, slot + 6, 2);
    return entry;
}

void PacketBuffer::setIndexCode(uint32_t i, uint16_t code) {
    if (i < count())
        std::memcpy(indexSlot(i) + 4, &code, 2);
}

double PacketBuffer::usage() const {
    if (m_overwrite)
        return double(bytesUsed()) / double(m_ringEnd - m_begin);
    if (!m_block || m_indexTop == m_begin)
        return m_block ? 1.0 : 0.0;
    return double(m_write - m_begin) / double(m_indexTop - m_begin);
}
