// runFilterProgram per frame over a realistic frame mix: mode 0, mode 1 with 10 mixed filters
// (addresses, protocols incl. PROTO, offset rows, excluded filters) and mode 1 with 100; and the
// capture bench's ten station filters over its one frame.

#include "filters/decoded_program.h"
#include "filters/filter_program.h"
#include "filters/filter_set.h"
#include "platform/preferences.h"
#include "protocols/addr_spec.h"
#include "protocols/protocol_spec.h"
#include "protocols/taxode.h"
#include "storage/packet_record.h"
#include "ten_station_filters.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <new>
#include <sstream>
#include <string>
#include <vector>

namespace {

// Records packed end to end as in the capture buffer.
class FrameMix {
  public:
    // Lays ten frames into m_storage through add(), then publishes them as record pointers. The
    // protocol database is loaded first because add() classifies each frame as it stores it.
    FrameMix() {
        loadTaxodes();
        const uint8_t a[] = {2, 0, 0, 0, 0, 1}, b[] = {2, 0, 0, 0, 0, 2};
        add(ip(a, b, 6, {127, 0, 0, 1}, {127, 0, 0, 2}, 80, 1200));
        add(ip(b, a, 6, {127, 0, 0, 2}, {127, 0, 0, 1}, 1200, 80));
        add(ip(a, b, 17, {127, 0, 0, 1}, {127, 0, 0, 53}, 5353, 53));
        add(ip(b, a, 6, {127, 0, 0, 7}, {127, 0, 0, 8}, 445, 2000));
        add(ip(a, b, 6, {127, 0, 0, 1}, {127, 0, 0, 9}, 22, 3000));
        add(ethernet(a, {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}, 0x0806, 28)); // ARP
        add(llc(a, b, 0xF0, 0xF0));                                         // NetBIOS
        // The SNAP header's five bytes start at 17: 14 bytes of Ethernet header, then the three
        // LLC bytes DSAP, SSAP and control.
        std::vector<uint8_t> ddp = llc(a, b, 0xAA, 0xAA);                   // AppleTalk phase 2
        const uint8_t snap[] = {0x08, 0x00, 0x07, 0x80, 0x9B};
        std::memcpy(ddp.data() + 17, snap, 5);
        add(ddp);
        // The last two address bytes hold a DECnet address, low byte first: 0x457D = 17 * 1024 +
        // 381, the node 17.381 that filter kind 7 names.
        std::vector<uint8_t> dec = ethernet(a, {0xAA, 0, 4, 0, 0x7D, 0x45}, 0x6003, 46);
        add(dec);
        add(ethernet(a, std::vector<uint8_t>(b, b + 6), 0x8137, 46)); // IPX
        // Pointers are taken only after the last add(), since each add() may reallocate m_storage
        // and move the records; offsets stay valid through that.
        for (size_t i = 0; i < m_offsets.size(); ++i)
            m_records.push_back(
                reinterpret_cast<const PacketRecord*>(m_storage.data() + m_offsets[i]));
    }
    size_t size() const { return m_records.size(); }
    const PacketRecord* operator[](size_t i) const { return m_records[i]; }
    TaxodeId id(size_t i) const { return m_records[i]->protocolId(); }

  private:
    // The destination comes first on the wire, then the source, then the type with its high byte
    // first; the payload is zeros for the caller to fill.
    static std::vector<uint8_t> ethernet(const uint8_t* src, std::vector<uint8_t> dst,
                                         uint16_t type, size_t payload) {
        std::vector<uint8_t> f = dst;
        f.insert(f.end(), src, src + 6);
        f.push_back(uint8_t(type >> 8));
        f.push_back(uint8_t(type));
        f.resize(f.size() + payload, 0);
        return f;
    }
    // The 46 payload bytes make a 60-byte frame. With a 20-byte IP header from byte 14, the
    // addresses lie at 26 and 30 and the ports at 34 and 36. The checksums stay zero.
    static std::vector<uint8_t> ip(const uint8_t* src, const uint8_t* dst, uint8_t protocol,
                                   std::vector<uint8_t> from, std::vector<uint8_t> to,
                                   uint16_t sport, uint16_t dport) {
        std::vector<uint8_t> f = ethernet(src, std::vector<uint8_t>(dst, dst + 6), 0x0800, 46);
        const uint8_t header[] = {0x45, 0, 0, 46, 0, 0, 0x40, 0, 64, protocol, 0, 0};
        std::memcpy(f.data() + 14, header, sizeof header);
        std::memcpy(f.data() + 26, from.data(), 4);
        std::memcpy(f.data() + 30, to.data(), 4);
        f[34] = uint8_t(sport >> 8);
        f[35] = uint8_t(sport);
        f[36] = uint8_t(dport >> 8);
        f[37] = uint8_t(dport);
        return f;
    }
    // Passes 46 where ethernet() takes a type: a value this small is an 802.3 payload length. The
    // control byte 0x03 marks unnumbered information.
    static std::vector<uint8_t> llc(const uint8_t* src, const uint8_t* dst, uint8_t dsap,
                                    uint8_t ssap) {
        std::vector<uint8_t> f = ethernet(src, std::vector<uint8_t>(dst, dst + 6), 46, 46);
        f[14] = dsap;
        f[15] = ssap;
        f[16] = 0x03;
        return f;
    }
    // Appends one record. The length counts four zero bytes after the frame, in the place of the
    // check sequence, so a 60-byte frame is stored as 64. Data space is rounded up to an even
    // size: 65 would take 66.
    void add(const std::vector<uint8_t>& frame) {
        const size_t at = m_storage.size();
        const size_t length = frame.size() + 4;
        m_storage.resize(at + PacketRecord::kHeaderSize + ((length + 1) & ~size_t(1)), 0);
        // This pointer holds only until the next add() resizes the storage.
        auto* r = new (m_storage.data() + at) PacketRecord;
        r->setLength(uint16_t(length));
        r->setSliceLength(0);
        r->setStatus(0);
        r->setTimeStamp(0);
        std::memcpy(r->data(), frame.data(), frame.size());
        // Tells an 802.3 length from an Ethernet type: 46 sets the flag, 0x0800 (2048) does not.
        const bool lengthField = ((frame[12] << 8) | frame[13]) < 1500;
        r->setFlags(lengthField ? packet_flags::kLengthField : 0);
        // Classification reads the stored bytes, so it has to follow the copy.
        r->setProtocolId(classifyFrame(r->data(), length));
        m_offsets.push_back(at);
    }

    // Must not grow once m_records is filled, as those pointers lead into it.
    std::vector<uint8_t> m_storage;
    std::vector<size_t> m_offsets;
    std::vector<const PacketRecord*> m_records;
};

// Built on first use and then shared by the benchmarks, outside any timed loop.
const FrameMix& mix() {
    static FrameMix frames;
    return frames;
}

// Fills a default-made specifier through its own text reader, so the filters below can be written
// as text. The text must be in the form that Spec reads.
template <typename Spec> std::unique_ptr<Spec> specifier(const std::string& text) {
    auto s = std::make_unique<Spec>();
    std::istringstream in(text);
    s->read(in);
    return s;
}

// The last digit of n picks one of ten kinds and the tens pick the variant. Filter 23 is kind 3,
// variant 2: an LSAP filter for 0x12, while filter 3 names the 0xf0 of the NetBIOS frame.
std::unique_ptr<Filter> filter(int n) {
    auto f = std::make_unique<Filter>("filter " + std::to_string(n));
    f->flags.enabled = 1;
    const int variant = n / 10; // later copies name other stations, so most never match
    switch (n % 10) {
    case 0:
        f->flags.addressOn = f->flags.oneToTwo = f->flags.twoToOne = 1;
        f->address1 = specifier<IPAddr>("127.0." + std::to_string(variant) + ".1");
        break;
    case 1:
        f->flags.addressOn = f->flags.oneToTwo = 1;
        // Even variant 0 names a station ending in 10:01, which no frame of the mix has, so this
        // kind is tested without a match.
        f->address1 = specifier<EtherAddr>("02:00:00:00:" + std::to_string(10 + variant) + ":01");
        f->address2 = specifier<EtherAddr>("02:00:00:00:00:02");
        break;
    case 2:
        f->flags.protocolOn = 1;
        f->protocol = specifier<EtherProto>(variant ? "90-" + std::to_string(variant) : "08-06");
        break;
    case 3:
        f->flags.protocolOn = 1;
        f->protocol = specifier<LsapProto>(variant ? "0x" + std::to_string(variant + 10) : "0xf0");
        break;
    case 4:
        f->flags.protocolOn = 1;
        // The last byte runs from 0x10 up, never reaching the 0x9B of the AppleTalk frame for the
        // filter counts used here.
        f->protocol = specifier<SnapProto>("08-00-07-80-" + std::to_string(variant + 10));
        break;
    case 5: {
        f->flags.protocolOn = 1;
        // Taken from the first frame, TCP to port 80. Calling mix() here also makes sure the
        // protocol database is loaded before the parent is looked up.
        TaxodeId ancestor = mix().id(0);
        taxodeParent(ancestor, ancestor); // a protocol above the one the frame was classified as
        f->protocol =
            std::make_unique<TaxodeProto>(TaxodeProto::fromId(uint16_t(ancestor + variant)));
        break;
    }
    case 6:
        f->flags.offsetOn = 1;
        // Offsets count from the start of the frame: 14 + 8 is the TTL and 14 + 9 the IP protocol.
        // Only the UDP frame has both 64 and 17; later variants ask for a TTL of 65 and up, which
        // no frame has.
        f->offsets.push_back({"TTL", 22, uint8_t(64 + variant), 0xFF, OFilter::kActive});
        f->offsets.push_back({"UDP", 23, 17, 0xFF, OFilter::kActive});
        break;
    case 7:
        f->flags.addressOn = f->flags.twoToOne = 1;
        f->address1 = specifier<DECAddr>("17." + std::to_string(381 + variant));
        break;
    case 8:
        // Both excluding kinds name an address or type absent from the mix, so they add tests to
        // the program without rejecting a frame.
        f->flags.exclude = 1;
        f->flags.addressOn = f->flags.oneToTwo = 1;
        f->address1 = specifier<IPAddr>("127.0.0." + std::to_string(99 + variant));
        break;
    default:
        f->flags.exclude = 1;
        f->flags.protocolOn = 1;
        f->protocol = specifier<EtherProto>("81-" + std::to_string(40 + variant));
        break;
    }
    return f;
}

// Runs the program over the frames in turn: prepared once, as the capture board runs it, or by
// walking its bytes. Each benchmark prepares its own program, since a later program may be
// allocated where an earlier one was.
void runProgram(benchmark::State& state, const FilterPack& program,
                const std::vector<const PacketRecord*>& frames, bool byteWalk = false) {
    // Prepared before the loop, so the preparation is not part of the measured time.
    const PreparedFilterProgram prepared(program.data(), program.size());
    size_t i = 0;
    int matched = 0;
    for (auto _ : state) {
        // The frame list must not be empty: the first pass reads frames[0] before any bound is
        // checked.
        const int16_t code = byteWalk ? runFilterProgram(frames[i], program.data(), program.size())
                                      : prepared.run(frames[i]);
        matched += code != 0;
        benchmark::DoNotOptimize(code);
        // Wraps by comparison, which spares the timed loop a division.
        if (++i == frames.size())
            i = 0;
    }
    state.SetItemsProcessed(state.iterations());
    // A share of the passes, not a count: 0.4 means that four frames in ten got a nonzero code.
    state.counters["matched"] = benchmark::Counter(double(matched) / double(state.iterations()));
    state.counters["program_bytes"] = double(program.size());
    DecodedProgram decoded;
    // The chains counter appears only for a program that decodes.
    if (decoded.decode(program.data(), program.size()))
        state.counters["chains"] = double(decoded.chainCount());
}

void runMode(benchmark::State& state, int mode, int filters, bool byteWalk = false) {
    // The mode is handed over through the preference and not by a call on the set, so it is
    // written before the set is made.
    SetPrefInt("Capture", "FilterMode", mode);
    FiltDoc set;
    for (int i = 0; i < filters; ++i)
        set.addFilter(filter(i));
    const auto program = set.buildCaptureProgram();
    const FrameMix& frames = mix();
    std::vector<const PacketRecord*> records;
    // The pointers lead into the static mix, which outlives the run.
    for (size_t i = 0; i < frames.size(); ++i)
        records.push_back(frames[i]);
    runProgram(state, *program, records, byteWalk);
}

void BM_Mode0(benchmark::State& state) {
    runMode(state, 0, 0);
}
void BM_Mode1(benchmark::State& state) {
    runMode(state, 1, int(state.range(0)));
}

// The byte walk alone, as damaged or very large programs run: for comparison.
void BM_Mode1ByteWalk(benchmark::State& state) {
    runMode(state, 1, int(state.range(0)), true);
}

// The capture bench's filters: ten stations, each in both directions with an Ethernet type; its
// frames go to the tenth station with the tenth type (argument 0), or to none of them (1).
void BM_Mode1TenStations(benchmark::State& state) {
    SetPrefInt("Capture", "FilterMode", 1);
    FiltDoc set(false);
    addTenStationFilters(set);
    const auto program = set.buildCaptureProgram();
    const bool none = state.range(0) == 1;
    // Room for one record with 64 data bytes; past the 14 header bytes the frame stays zero.
    std::vector<uint8_t> storage(PacketRecord::kHeaderSize + 64, 0);
    auto* record = new (storage.data()) PacketRecord;
    record->setLength(60);
    record->setSliceLength(0);
    record->setStatus(0);
    record->setTimeStamp(0);
    record->setFlags(0);
    // Only the last destination byte differs between the two cases, so both runs use the same
    // program and frame size.
    const uint8_t head[14] = {0x02, 0, 0,    0,    0,   uint8_t(none ? 0x05 : 0x02), 0x02, 0, 0,
                              0,    0, 0x01, 0x88, 0xB5};
    std::memcpy(record->data(), head, sizeof head);
    record->setProtocolId(classifyFrame(record->data(), 60));
    runProgram(state, *program, {record});
}

BENCHMARK(BM_Mode0);
// Ten filters hold each kind once, a hundred hold each in ten variants.
BENCHMARK(BM_Mode1)->Arg(10)->Arg(20)->Arg(50)->Arg(100);
BENCHMARK(BM_Mode1ByteWalk)->Arg(10)->Arg(100);
BENCHMARK(BM_Mode1TenStations)->Arg(0)->Arg(1);

} // namespace
