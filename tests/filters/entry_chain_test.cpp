// A run that starts in a chain (the capture or trigger program of a set of station filters)
// looks the frame up once and tries the filters whose station holds: the same codes as the
// general decoded loop and the byte walk, for every filter set of the table over frames
// untagged and tagged, matching one, several or no filter, cut short anywhere and sliced.

#include "filters/decoded_entry.h"
#include "filters/filter_program.h"
#include "filters/filter_set.h"
#include "platform/preferences.h"
#include "protocols/addr_spec.h"
#include "protocols/protocol_spec.h"
#include "support/parsed_spec.h"
#include "test_frames.h"

#include <gtest/gtest.h>

#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

using Bytes = std::vector<uint8_t>;

namespace {

Bytes stationMac(int i) {
    return {0x02, 0x00, 0x5E, uint8_t(i >> 8), uint8_t(i), 0x10};
}

const Bytes kNobody = {0x02, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE};
const uint16_t kTypes[] = {0x88B5, 0x0800, 0x0806};

// Station i in both directions (or only as the first address, with a second one), with the
// protocol the maker gives, if any.
std::unique_ptr<Filter> stationFilter(FiltDoc& set, int i,
                                      std::unique_ptr<ProtocolSpec> protocol = nullptr) {
    auto f = std::make_unique<Filter>("station " + std::to_string(i), &set);
    f->setAddress1(std::make_unique<EtherAddr>(stationMac(i).data(), 0x3F));
    f->flags.enabled = 1;
    f->flags.addressOn = 1;
    f->flags.oneToTwo = 1;
    f->flags.twoToOne = 1;
    if (protocol) {
        f->setProtocol(std::move(protocol));
        f->flags.protocolOn = 1;
    }
    return f;
}

std::unique_ptr<ProtocolSpec> etherType(uint16_t type, uint8_t mask = 0x03) {
    const uint8_t bytes[2] = {uint8_t(type >> 8), uint8_t(type)};
    return std::make_unique<EtherProto>(bytes, mask);
}

struct SetCase {
    const char* name;
    std::function<void(FiltDoc&)> fill;
    int mode = FiltDoc::kCaptureMatching;
    bool trigger = false;      // the start trigger's program of the set instead
    bool startsInChain = true; // the program's shape is one the start answers
};

const SetCase kSets[] = {
    {"ten stations with a type each, as the capture bench's",
     [](FiltDoc& s) {
         for (int i = 1; i <= 10; ++i)
             s.addFilter(stationFilter(s, i, etherType(kTypes[i % 3])));
     }},
    {"the same, capturing what matches none",
     [](FiltDoc& s) {
         for (int i = 1; i <= 10; ++i)
             s.addFilter(stationFilter(s, i, etherType(kTypes[i % 3])));
     },
     FiltDoc::kCaptureNotMatching},
    {"stations alone",
     [](FiltDoc& s) {
         for (int i = 1; i <= 6; ++i)
             s.addFilter(stationFilter(s, i));
     }},
    {"one station in several filters, each with its own type",
     [](FiltDoc& s) {
         for (int i = 1; i <= 6; ++i)
             s.addFilter(stationFilter(s, i % 2 + 1, etherType(kTypes[i % 3])));
     }},
    {"types tested on their high byte only",
     [](FiltDoc& s) {
         for (int i = 1; i <= 6; ++i)
             s.addFilter(stationFilter(s, i, etherType(kTypes[i % 3], 0x01)));
     }},
    {"a type that is a tag's own",
     [](FiltDoc& s) {
         for (int i = 1; i <= 6; ++i)
             s.addFilter(stationFilter(s, i, etherType(i % 2 ? 0x8100 : 0x88A8)));
     }},
    {"a station from one address to another",
     [](FiltDoc& s) {
         for (int i = 1; i <= 6; ++i) {
             auto f = stationFilter(s, i);
             f->setAddress2(std::make_unique<EtherAddr>(stationMac(i + 1).data(), 0x3F));
             f->flags.twoToOne = 0;
             s.addFilter(std::move(f));
         }
     }},
    {"802.2 SAPs and SNAP types: other shapes after the station",
     [](FiltDoc& s) {
         for (int i = 1; i <= 6; ++i) {
             const uint8_t sap[1] = {0xF0}, snap[5] = {0, 0, 0, 0x08, 0x00};
             s.addFilter(stationFilter(
                 s, i,
                 i % 2 ? std::unique_ptr<ProtocolSpec>(std::make_unique<LsapProto>(sap, 0x01))
                       : std::make_unique<SnapProto>(snap, 0x1F)));
         }
     }},
    {"an offset row besides the type",
     [](FiltDoc& s) {
         for (int i = 1; i <= 6; ++i) {
             auto f = stationFilter(s, i, etherType(kTypes[i % 3]));
             OFilter row;
             row.offset = 20;
             row.value = uint8_t(i);
             row.flags = OFilter::kActive;
             f->offsets.push_back(row);
             f->flags.offsetOn = i % 2;
             s.addFilter(std::move(f));
         }
     }},
    {"forty stations: more tests than one lookup answers",
     [](FiltDoc& s) {
         for (int i = 1; i <= 40; ++i)
             s.addFilter(stationFilter(s, i, etherType(kTypes[i % 3])));
     }},
    {"an excluded station: its lookup ends the run with no match",
     [](FiltDoc& s) {
         auto out = stationFilter(s, 3);
         out->flags.exclude = 1;
         s.addFilter(std::move(out));
         for (int i = 1; i <= 6; ++i)
             s.addFilter(stationFilter(s, i, etherType(kTypes[i % 3])));
     }},
    {"IP stations, read past the tags behind a family check",
     [](FiltDoc& s) {
         for (int i = 1; i <= 6; ++i) {
             auto f = std::make_unique<Filter>("ip " + std::to_string(i), &s);
             f->setAddress1(parsed<IPAddr>(("10.0.0." + std::to_string(i)).c_str()));
             f->flags.enabled = 1;
             f->flags.addressOn = 1;
             f->flags.oneToTwo = 1;
             f->flags.twoToOne = 1;
             s.addFilter(std::move(f));
         }
     },
     FiltDoc::kCaptureMatching, false, false},
    {"start trigger stations",
     [](FiltDoc& s) {
         for (int i = 1; i <= 6; ++i) {
             auto f = stationFilter(s, i, etherType(kTypes[i % 3]));
             f->flags.enabled = 0;
             f->flags.startTrigger = 1;
             s.addFilter(std::move(f));
         }
     },
     FiltDoc::kCaptureAll, true},
};

const Bytes kOneTag = {0x81, 0x00, 0x00, 0x14}, kOtherTag = {0x88, 0xA8, 0x00, 0x07};

// A frame from `src` to `dst` of the type (or length) and payload, behind `tags` tags, `length`
// bytes long (before the check sequence the record keeps).
TestFrame frame(const Bytes& dst, const Bytes& src, uint16_t type, int tags, size_t length,
                const Bytes& payload = {}) {
    Bytes b = dst;
    b.insert(b.end(), src.begin(), src.end());
    for (int t = 0; t < tags; ++t)
        b.insert(b.end(), (t == 0 ? kOneTag : kOtherTag).begin(),
                 (t == 0 ? kOneTag : kOtherTag).end());
    b.insert(b.end(), {uint8_t(type >> 8), uint8_t(type)});
    b.insert(b.end(), payload.begin(), payload.end());
    for (size_t i = b.size(); i < 64; ++i)
        b.push_back(uint8_t(i));
    // IP addresses where IP stations look: 10.0.0.x at 26 and 30 past the tags.
    const size_t ip = 26 + 4 * size_t(tags);
    b[ip] = 10, b[ip + 1] = 0, b[ip + 2] = 0, b[ip + 3] = dst[5] & 7;
    b[ip + 4] = 10, b[ip + 5] = 0, b[ip + 6] = 0, b[ip + 7] = src[5] & 7;
    b.resize(length);
    b.insert(b.end(), 4, 0);
    return TestFrame(b, 0);
}

// A deque: a copied frame would lose its slice.
std::deque<TestFrame> frames() {
    std::deque<TestFrame> out;
    const Bytes who[] = {kNobody, stationMac(1), stationMac(2), stationMac(5), stationMac(33)};
    const uint16_t types[] = {0x88B5, 0x0800, 0x0806, 0x8100, 0x88A8, 0x0030};
    for (const Bytes& dst : who) {
        for (const Bytes& src : who) {
            for (uint16_t type : types) {
                for (int tags = 0; tags <= 2; ++tags)
                    out.push_back(frame(dst, src, type, tags, 60));
            }
        }
    }
    // 802.2 frames to a SAP and with a SNAP type.
    const Bytes llc[] = {{0xF0, 0xF0, 0x03}, {0xAA, 0xAA, 0x03, 0, 0, 0, 0x08, 0x00}};
    for (const Bytes& payload : llc) {
        for (const Bytes& dst : who) {
            for (int tags = 0; tags <= 2; ++tags)
                out.push_back(frame(dst, stationMac(2), 0x0030, tags, 60, payload));
        }
    }
    // Cut short anywhere in the addresses, tags, type and the bytes read with them.
    for (size_t length = 0; length <= 30; ++length) {
        for (int tags = 0; tags <= 2; ++tags) {
            out.push_back(frame(stationMac(1), kNobody, 0x88B5, tags, length));
            out.push_back(frame(kNobody, stationMac(2), 0x0800, tags, length));
        }
    }
    // Kept bytes shorter than the frame.
    for (uint16_t slice = 0; slice <= 24; slice += 3) {
        out.push_back(frame(stationMac(2), stationMac(1), 0x0800, 1, 60));
        out.back().slice(slice);
    }
    return out;
}

class EntryChain : public ::testing::Test {
  protected:
    void SetUp() override { SetPrefInt("Capture", "FilterMode", 0); }
};

TEST_F(EntryChain, AgreesWithTheGeneralLoopAndTheByteWalk) {
    const std::deque<TestFrame> all = frames();
    for (const SetCase& c : kSets) {
        FiltDoc set(false);
        c.fill(set);
        set.setFilterMode(c.mode);
        FilterPack pack;
        if (c.trigger)
            set.buildGroupProgram(pack, trigStartFlag());
        else
            pack = *set.buildCaptureProgram();
        DecodedProgram decoded;
        ASSERT_TRUE(decoded.decode(pack.data(), pack.size())) << c.name;
        EXPECT_EQ(decoded.startsInChain(), c.startsInChain) << c.name;
        const PreparedFilterProgram prepared(pack.data(), pack.size());
        int matched = 0;
        for (size_t f = 0; f < all.size(); ++f) {
            const PacketRecord* r = all[f].record();
            uint16_t base = 0, generalBase = 0;
            const int16_t expected = runFilterProgram(r, pack.data(), pack.size());
            ASSERT_EQ(decoded.run(r, base), expected) << c.name << ", frame " << f;
            ASSERT_EQ(decoded.runGeneral(r, generalBase), expected) << c.name << ", frame " << f;
            ASSERT_EQ(prepared.run(r), expected) << c.name << ", frame " << f;
            matched += expected != 0;
        }
        // Each set both keeps and drops some of the frames.
        EXPECT_GT(matched, 0) << c.name;
        EXPECT_LT(matched, int(all.size())) << c.name;
    }
}

// The bench's set over its frame: the tenth filter holds, as the destination with its type,
// behind tags too; a frame of the right station and another type, or too short for the type,
// is dropped.
TEST_F(EntryChain, TheBenchSetKeepsItsFramesByTheTenthFilter) {
    FiltDoc set(false);
    for (int i = 1; i <= 10; ++i)
        set.addFilter(stationFilter(set, i, etherType(i == 10 ? 0x88B5 : 0x0806)));
    set.setFilterMode(FiltDoc::kCaptureMatching);
    const auto program = set.buildCaptureProgram();
    const PreparedFilterProgram prepared(program->data(), program->size());
    const Bytes sender = {0x02, 0, 0, 0, 0, 0x01};
    for (int tags = 0; tags <= 2; ++tags) {
        EXPECT_EQ(prepared.run(frame(stationMac(10), sender, 0x88B5, tags, 60).record()), 10);
        EXPECT_EQ(prepared.run(frame(sender, stationMac(10), 0x88B5, tags, 60).record()), 10);
        EXPECT_EQ(prepared.run(frame(stationMac(10), sender, 0x0800, tags, 60).record()), 0);
        EXPECT_EQ(prepared.run(frame(stationMac(10), sender, 0x88B5, tags, 13).record()), 0);
    }
}

} // namespace
