#include "capture/capture_driver.h"

#include <unistd.h>

#include <climits>
#include <cstring>

std::string permissionMessage() {
    char path[PATH_MAX];
    const ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
    const std::string program = n > 0 ? std::string(path, size_t(n)) : std::string("<program>");
    return "Capturing needs the capabilities CAP_NET_RAW and CAP_NET_ADMIN, which this program "
           "does not have.\r\nGrant them once, as root, with:\r\n    setcap "
           "cap_net_raw,cap_net_admin=eip " +
           program;
}

uint32_t queryAdapter(DriverHandle& handle, uint32_t type, uint32_t oid, void* out,
                      uint32_t length) {
    NdisRequest request(type, oid, length);
    const uint32_t result = handle.request(request);
    if (result != driver_status::kSuccess)
        return result;
    // Only the call's own failure counts; the copy follows the NDIS status.
    if (request.status() == 0 && (type == ndis::kQuery || type == ndis::kQueryStatistics)) {
        uint32_t n = request.bytesWritten();
        if (n > length)
            n = length;
        std::memcpy(out, request.data(), n);
    }
    return result;
}

uint32_t setAdapterValue(DriverHandle& handle, uint32_t oid, uint32_t value) {
    NdisRequest request(ndis::kSet, oid, 4);
    request.setDataU32(value);
    return handle.request(request);
}
