#pragma once
// Files of a support case the headless command tests hand to tracelet-capture.

#include "filters/filter.h"
#include "filters/filter_file.h"
#include "filters/filter_set.h"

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
