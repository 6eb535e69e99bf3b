#pragma once
// Files of a support case the headless command tests hand to tracelet-capture.

#include "filters/filter.h"
#include "filters/filter_file.h"
#include "filters/filter_set.h"
#include "platform/preferences.h"
#include "triggers/trigger.h"

#include <fstream>
#include <memory>
#include <string>

/// A filter file with one checked filter, "IPX", that matches Ethernet type 0x8137.
inline void writeIpxFilterFile(const std::string& path) {
    FiltDoc set(false);
    auto ipx = std::make_unique<Filter>("IPX");
    ipx->flags.enabled = 1;
    ipx->flags.offsetOn = 1;
    ipx->offsets = {{"type high", 12, 0x81, 0xFF, OFilter::kActive},
                    {"type low", 13, 0x37, 0xFF, OFilter::kActive}};
    set.addFilter(std::move(ipx));
    std::ofstream flt(path, std::ios::binary);
    writeFilterFile(flt, set);
}

/// The capture and trigger values a settings file written by a test carries: a small buffer that
/// stops when full, no slicing, both triggers off; and an empty "TL.flt".
inline void setCaseDefaults() {
    for (auto [key, value] : {std::pair{"BufferSize", 2048},
                              {"SlicingOn", 0},
                              {"SliceLength", 64},
                              {"StopWhenFull", 1},
                              {"DiscardWhenFull", 1}})
        SetPrefInt("Capture", key, value);
    for (const char* t : {Trigger::kStartName, Trigger::kStopName})
        for (const char* key :
             {"TimeTrigger", "FilterTrigger", "StartStopCapture", "Notify", "ShowMessage"})
            SetPrefInt(t, key, 0);
    std::ofstream("TL.flt").flush();
}
