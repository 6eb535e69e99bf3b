// pcap_ring_loop: the bare libpcap loop the capture bench compares Tracelet with. It opens one
// interface as the live driver does (block ring, snapshot length 1,518, 50 ms block time-out,
// not immediate mode, the same ring size), counts the frames pcap_dispatch hands it and does
// nothing else with them, until SIGINT or SIGTERM; then prints what it captured and what the
// kernel dropped. It refuses every interface whose name does not start with the bench's prefix.
// With KEEP-BYTES it also copies every frame once into a memory block of that size (touched
// beforehand, written round and round): the least any capture that keeps its frames must do.
//   pcap_ring_loop INTERFACE RING-BYTES [KEEP-BYTES]

#include <pcap/pcap.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {
pcap_t* g_pcap = nullptr;
const char* const kPrefix = "tlb";

void onSignal(int) {
    if (g_pcap)
        pcap_breakloop(g_pcap);
}

void count(u_char* user, const pcap_pkthdr*, const u_char*) {
    ++*reinterpret_cast<unsigned long long*>(user);
}

struct Keeper {
    unsigned long long frames = 0;
    std::vector<unsigned char> block;
    size_t at = 0;
};

void keep(u_char* user, const pcap_pkthdr* header, const u_char* bytes) {
    auto* keeper = reinterpret_cast<Keeper*>(user);
    ++keeper->frames;
    if (keeper->block.size() - keeper->at < header->caplen)
        keeper->at = 0;
    std::memcpy(keeper->block.data() + keeper->at, bytes, header->caplen);
    keeper->at += (header->caplen + 1) & ~size_t(1);
}
} // namespace

int main(int argc, char** argv) {
    if ((argc != 3 && argc != 4) || std::string(argv[1]).rfind(kPrefix, 0) != 0) {
        std::fprintf(stderr, "usage: pcap_ring_loop %s* RING-BYTES [KEEP-BYTES]\n", kPrefix);
        return 2;
    }
    char error[PCAP_ERRBUF_SIZE] = "";
    g_pcap = pcap_create(argv[1], error);
    if (!g_pcap) {
        std::fprintf(stderr, "pcap_ring_loop: %s\n", error);
        return 1;
    }
    pcap_set_snaplen(g_pcap, 1518);
    pcap_set_promisc(g_pcap, 1);
    pcap_set_timeout(g_pcap, 50);
    pcap_set_buffer_size(g_pcap, std::atoi(argv[2]));
    pcap_set_immediate_mode(g_pcap, 0);
    if (pcap_activate(g_pcap) < 0) {
        std::fprintf(stderr, "pcap_ring_loop: %s\n", pcap_geterr(g_pcap));
        return 1;
    }
    struct sigaction action {};
    action.sa_handler = onSignal;
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
    Keeper keeper;
    if (argc == 4)
        keeper.block.assign(std::max<size_t>(std::strtoull(argv[3], nullptr, 10), 2048), 0);
    std::fprintf(stderr, "ready\n");

    unsigned long long frames = 0;
    for (;;) {
        const int n = argc == 4
                          ? pcap_dispatch(g_pcap, -1, keep, reinterpret_cast<u_char*>(&keeper))
                          : pcap_dispatch(g_pcap, -1, count, reinterpret_cast<u_char*>(&frames));
        if (n == PCAP_ERROR_BREAK || n == PCAP_ERROR)
            break;
    }
    frames += keeper.frames;
    pcap_stat stats{};
    pcap_stats(g_pcap, &stats);
    std::printf("captured %llu kernel-drops %u\n", frames, stats.ps_drop);
    pcap_close(g_pcap);
    return 0;
}
