/*
 * Builds the text shown when capturing is refused, and wraps a single NDIS query or set on an open
 * handle in a plain call. Each wrapper makes its own request record for one call and returns the
 * handle's code, not the NDIS status.
 */
#include "capture/capture_driver.h"

#include "capture/capture_rights.h"

#include <cstring>

std::string permissionMessage() {
    std::string text = DescribeMissingCaptureRights(CurrentCaptureRights());
    // Empty only when the permitted set already holds both capabilities.
    if (!text.empty())
        return text;
    // The capabilities are permitted but were not in effect when the system was asked.
    const CaptureRightsFacts facts = CurrentCaptureRights();
    return "Capturing needs the capabilities CAP_NET_RAW and CAP_NET_ADMIN in effect, which the "
           "system refused to this program.\r\nGrant them, as root, with:\r\n    setcap " +
           std::string(capture_rights::kFileCapabilities) + " " + facts.program + "\r\n(" +
           GrantCaptureCommand(facts) + " does this and gives the program to the group \"" +
           capture_rights::kGroup + "\")";
}

uint32_t queryAdapter(DriverHandle& handle, uint32_t type, uint32_t oid, void* out,
                      uint32_t length) {
    NdisRequest request(type, oid, length);
    const uint32_t result = handle.request(request);
    if (result != driver_status::kSuccess)
        return result;
    // Only the call's own failure counts; the copy follows the NDIS status.
    if (request.status() == ndis::kStatusSuccess &&
        (type == ndis::kQuery || type == ndis::kQueryStatistics)) {
        // The reported count is capped at the caller's room: with length 4 and 6 bytes reported, 4
        // are copied.
        uint32_t n = request.bytesWritten();
        if (n > length)
            n = length;
        std::memcpy(out, request.data(), n);
    }
    // Also 0 when the NDIS status is a failure; out is then untouched.
    return result;
}

uint32_t setAdapterValue(DriverHandle& handle, uint32_t oid, uint32_t value) {
    NdisRequest request(ndis::kSet, oid, 4);
    request.setDataU32(value);
    return handle.request(request);
}
