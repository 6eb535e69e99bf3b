#pragma once
// The capture bench's filter set: ten filters, one station each in both directions with an
// Ethernet type; only the tenth (02:00:00:00:00:02, type 0x88B5) matches the bench's frames, so
// in mode 1 the capture program looks at all ten for every frame.

#include "filters/filter_set.h"
#include "protocols/addr_spec.h"
#include "protocols/protocol_spec.h"

#include <memory>
#include <string>

inline void addTenStationFilters(FiltDoc& set) {
    static const uint8_t kStations[10][6] = {
        {0x00, 0x1b, 0x21, 0x3a, 0x4f, 0x10}, {0x00, 0x1b, 0x21, 0x3a, 0x4f, 0x11},
        {0x3c, 0x52, 0x82, 0x07, 0x19, 0xa4}, {0xf8, 0xbc, 0x12, 0x44, 0x01, 0x9e},
        {0x00, 0x50, 0x56, 0xa1, 0x22, 0x03}, {0x00, 0x50, 0x56, 0xa1, 0x22, 0x04},
        {0xb8, 0x27, 0xeb, 0x5d, 0x60, 0x31}, {0x00, 0x0c, 0x29, 0x8e, 0x12, 0x77},
        {0xa4, 0xbb, 0x6d, 0x02, 0x3f, 0xc0}, {0x02, 0x00, 0x00, 0x00, 0x00, 0x02},
    };
    for (int i = 1; i <= 10; ++i) {
        auto filter = std::make_unique<Filter>("station " + std::to_string(i), &set);
        filter->setAddress1(std::make_unique<EtherAddr>(kStations[i - 1], 0x3F));
        const uint8_t type[2] = {uint8_t(i == 10 ? 0x88 : 0x08), uint8_t(i == 10 ? 0xB5 : 0x06)};
        filter->setProtocol(std::make_unique<EtherProto>(type, 0x03));
        filter->flags.enabled = 1;
        filter->flags.addressOn = 1;
        filter->flags.oneToTwo = 1;
        filter->flags.twoToOne = 1;
        filter->flags.protocolOn = 1;
        set.addFilter(std::move(filter));
    }
}
