#pragma once
// Packet processors: objects fed every stored packet after capture (error counting, trigger
// notifications), and the manager that feeds them new packets and lets late ones catch up.

#include "filters/filter_code.h"
#include "filters/filter_program.h"
#include "platform/broadcaster.h"
#include "storage/packet.h"
#include "storage/packet_record.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

class FilterPack;
class PacketBuffer;
class PktProcMgr;

/// Whether a stored packet is one the capture document's processor acts on: it has an error
/// flag or fired a trigger. The capture board counts these as it stores them, so that the
/// hand-over to the processors can pass over the others without reading their records.
inline bool isNotablePacket(uint8_t flags, uint16_t code) {
    constexpr uint8_t errors = packet_flags::kRunt | packet_flags::kOversize |
                               packet_flags::kCrcError | packet_flags::kAlignError;
    return (flags & errors) != 0 || filter_code::isTriggerCode(code);
}

/// Abstract processor. Registers with its manager at construction (as catching up) and leaves
/// it at destruction. With a program, only packets the program matches are processed.
class PktProc {
  public:
    PktProc(PktProcMgr& manager, const FilterPack* program = nullptr, bool ownsProgram = false);
    virtual ~PktProc();
    PktProc(const PktProc&) = delete;
    PktProc& operator=(const PktProc&) = delete;

    /// The base counts the packet as processed.
    virtual void process(Packet& packet);
    /// True when process() would do nothing but count a packet that is not notable (see
    /// isNotablePacket), so that such packets may be counted without being read. The base
    /// says no: a processor is fed every packet unless it says otherwise.
    virtual bool passesOverPlainPackets() const { return false; }
    /// Processed count and position become 0.
    virtual void reset(bool full);

    PktProcMgr* manager() const { return m_manager; }
    uint32_t processed() const { return m_processed; }
    /// Index of the next stored packet to feed.
    uint32_t position() const { return m_position; }
    const FilterPack* program() const { return m_program; }

  protected:
    uint32_t m_processed = 0;

  private:
    friend class PktProcMgr;
    PktProcMgr* m_manager;
    uint32_t m_position = 0;
    const FilterPack* m_program;
    PreparedFilterProgram m_prepared; // m_program, ready for a run per packet
    bool m_ownsProgram;
};

/// Feeds stored packets to its processors. The packet source (count, record, index entry) is
/// virtual: the capture document gives its own; by default it is an attached packet buffer.
class PktProcMgr {
  public:
    PktProcMgr();
    virtual ~PktProcMgr();
    PktProcMgr(const PktProcMgr&) = delete;
    PktProcMgr& operator=(const PktProcMgr&) = delete;

    /// Every up-to-date processor: position + 1, then the packet is fed.
    void feedNew(Packet& packet);
    /// The same for `n` new packets none of which is notable, when every up-to-date processor
    /// passes over such packets (and has no program): they are counted without being read.
    /// False, with nothing fed, when some processor must see each one.
    bool feedNewPlain(uint32_t n);
    /// Feeds catching-up processors the stored packets they missed, stopping early (to go on
    /// at the next call) when input is pending; a processor that reaches the count is up to date.
    void catchUp();
    /// The source dropped its `dropped` oldest packets: every processor's position follows.
    void frontMoved(uint32_t dropped);
    /// Every processor becomes up to date, then each is reset with the flag.
    void resetAll(bool full);

    virtual uint32_t count() const;
    virtual PacketRecord* record(uint32_t index);
    virtual PacketIndexEntry indexEntry(uint32_t index) const;
    virtual void setIndexCode(uint32_t index, uint16_t code);

    void setPacketBuffer(PacketBuffer* buffer) { m_buffer = buffer; }
    PacketBuffer* packetBuffer() const { return m_buffer; }
    /// Whether keyboard or mouse input is waiting; catchUp yields to it. Default: never.
    void setInputPending(std::function<bool()> pending) { m_inputPending = std::move(pending); }

    const std::vector<PktProc*>& catchingUp() const { return m_catchingUp; }
    const std::vector<PktProc*>& upToDate() const { return m_upToDate; }

  private:
    friend class PktProc;
    void feed(PktProc& processor, Packet& packet);
    void remove(PktProc* processor);

    std::vector<PktProc*> m_catchingUp;
    std::vector<PktProc*> m_upToDate;
    PacketBuffer* m_buffer = nullptr;
    std::function<bool()> m_inputPending;
};

/// The capture document's processor: counts receive errors and runs the trigger notification of
/// packets that fired a trigger, clearing the trigger's kind bits in the packet and its index
/// entry so that each packet notifies once.
class PktProc1 : public PktProc, public TListener {
  public:
    /// Told the trigger kind (a filter_code kind) and the packet; filled by the triggers.
    using TriggerHook = std::function<void(uint16_t kind, const Packet& packet)>;
    /// Whether the F12 key is held down; the windows provide it.
    using KeyHeld = std::function<bool()>;

    explicit PktProc1(PktProcMgr& manager);
    ~PktProc1() override;

    void process(Packet& packet) override;
    /// Except while F12 is held (its error bits go into every packet).
    bool passesOverPlainPackets() const override;
    /// Also zeroes the error counters when full.
    void reset(bool full) override;
    /// Follows "EchoOnCapture" of "Send".
    void notify(int32_t code, void* argument) override;

    uint32_t crcErrors() const { return m_crcErrors; }
    uint32_t alignErrors() const { return m_alignErrors; }
    uint32_t runts() const { return m_runts; }
    uint32_t oversize() const { return m_oversize; }
    uint32_t errorPackets() const { return m_errorPackets; }
    bool echoOnCapture() const { return m_echoOnCapture; }

    static void setTriggerHook(TriggerHook hook);
    /// Installs the F12 test; null restores the default, "not held".
    static void setF12Held(KeyHeld held);

  private:
    uint32_t m_crcErrors = 0;
    uint32_t m_alignErrors = 0;
    uint32_t m_runts = 0;
    uint32_t m_oversize = 0;
    uint32_t m_errorPackets = 0;
    bool m_echoOnCapture = false;
};
