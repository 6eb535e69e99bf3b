#pragma once
// The one owner of a libpcap handle: pcap_close runs when the owner goes. Declares libpcap's type
// only, so that <pcap.h> stays inside the capture layer's sources.

#include <memory>

struct pcap;

struct PcapCloser {
    void operator()(pcap* handle) const;
};

using PcapHandle = std::unique_ptr<pcap, PcapCloser>;
