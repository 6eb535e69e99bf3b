/*
 * Closes a libpcap handle for its owning smart pointer.
 */
#include "capture/pcap_handle.h"

#include <pcap/pcap.h>

void PcapCloser::operator()(pcap* handle) const {
    // Only a direct call can pass null; unique_ptr skips it.
    if (handle)
        pcap_close(handle);
}
