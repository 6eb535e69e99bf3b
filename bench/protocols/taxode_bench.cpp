// classifyFrame over a mix of real frames: TCP/HTTP, UDP/DNS, ARP, IPX, AppleTalk and an
// unknown Ethernet type, plus the costliest paths (a TCP port no rule names, SMB over TCP).

#include "protocols/taxode.h"
#include "taxode_frames.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <vector>

using namespace frames;

namespace {

std::vector<Bytes> mix() {
    const Bytes broadcast{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
    Bytes nbp{0x21, 0x07, 0x00, 0x00, 0xFF, 0x02, 0x00, 1, '=', 1, 'x', 1, '*'};
    return {
        padded(ethernet2(0x0800, ipv4(6, tcp(40000, 80, text("GET / HTTP/1.0\r\n\r\n"))))),
        padded(ethernet2(0x0800, ipv4(17, udp(40000, 53, text("\x12\x34\x01\x00"))))),
        padded(ethernet2(0x0806, {0, 1, 8, 0, 6, 4, 0, 1}, broadcast)),
        padded(ethernet2(0x8137, ipx(0x04, 0x0452, 0x4001, {0, 1, 0, 4}), broadcast)),
        padded(ieee8023(snap(0x080007, 0x809B, ddpLong(2, 2, 2, nbp)), broadcast)),
        padded(ethernet2(0x88B5, text("local experiment"))),
    };
}

void classifyAll(benchmark::State& state, const std::vector<Bytes>& frames) {
    if (!loadTaxodes()) {
        state.SkipWithError("the protocol database did not load");
        return;
    }
    size_t i = 0;
    for (auto _ : state) {
        const Bytes& f = frames[i];
        benchmark::DoNotOptimize(classifyFrame(f.data(), f.size()));
        if (++i == frames.size())
            i = 0;
    }
    state.SetItemsProcessed(state.iterations());
    state.counters["frames/s"] =
        benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

void BM_ClassifyMix(benchmark::State& state) {
    classifyAll(state, mix());
}
BENCHMARK(BM_ClassifyMix);

// The usual frame of a local experiment: a 60-byte frame of a type no rule names.
void BM_ClassifyUnknownEthernetType(benchmark::State& state) {
    classifyAll(state, {padded(ethernet2(0x88B5, text("local experiment")))});
}
BENCHMARK(BM_ClassifyUnknownEthernetType);

// A TCP frame on a port no rule names walks every child of TCP.
void BM_ClassifyUnknownTcpPort(benchmark::State& state) {
    classifyAll(state, {padded(ethernet2(0x0800, ipv4(6, tcp(40000, 40001))))});
}
BENCHMARK(BM_ClassifyUnknownTcpPort);

// SMB over TCP goes seven levels deep and tries most SMB commands.
void BM_ClassifySmbOverTcp(benchmark::State& state) {
    Bytes smb{0x00, 0x00, 0x00, 0x20, 0xFF, 'S', 'M', 'B', 0xD7};
    smb.resize(36, 0);
    classifyAll(state, {ethernet2(0x0800, ipv4(6, tcp(40000, 139, smb)))});
}
BENCHMARK(BM_ClassifySmbOverTcp);

} // namespace
