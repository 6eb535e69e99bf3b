// Runs of failing tests that the decoded program answers by lookup (an OR of many station
// addresses): the same codes as the byte walk, wherever the run enters them and however much of
// the frame is kept.

#include "filters/decoded_program.h"
#include "filters/filter_opcodes.h"
#include "filters/filter_program.h"
#include "test_frames.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

using namespace filter_op;
using Bytes = std::vector<uint8_t>;

namespace {

// An AND of single-byte tests at consecutive offsets, as an address compiles; `masks` (when
// given) per byte.
void address(Bytes& out, uint16_t offset, const Bytes& value, const Bytes& masks = {}) {
    out.insert(out.end(), {AND, uint8_t(value.size())});
    for (size_t i = 0; i < value.size(); ++i) {
        const uint16_t at = uint16_t(offset + i);
        out.insert(out.end(), {TEST, uint8_t(at), uint8_t(at >> 8), value[i],
                               masks.empty() ? uint8_t(0xFF) : masks[i]});
    }
}

void code(Bytes& out, uint8_t c) {
    out.insert(out.end(), {CODE, 0, c});
}

const Bytes kStation[] = {
    {0x00, 0x1b, 0x21, 0x3a, 0x4f, 0x10}, {0x00, 0x1b, 0x21, 0x3a, 0x4f, 0x11},
    {0x3c, 0x52, 0x82, 0x07, 0x19, 0xa4}, {0xf8, 0xbc, 0x12, 0x44, 0x01, 0x9e},
    {0x00, 0x50, 0x56, 0xa1, 0x22, 0x03}, {0x00, 0x50, 0x56, 0xa1, 0x22, 0x04}};

// Station i (from 1) in either direction with Ethernet type 0x0800 + i, yielding `codes[i - 1]`:
// the capture program of a set of station filters.
Bytes stationsWithTypes(const std::vector<uint8_t>& codes) {
    Bytes p{OR, uint8_t(codes.size())};
    for (size_t i = 0; i < codes.size(); ++i) {
        code(p, codes[i]);
        p.insert(p.end(), {AND, 3, OR, 2});
        address(p, 0, kStation[i]);
        address(p, 6, kStation[i]);
        p.insert(p.end(), {TEST, 12, 0, 0x08, 0xFF, TEST, 13, 0, uint8_t(i + 1), 0xFF});
    }
    return p;
}

// Station i (from 1) as source, then as destination, yielding i.
Bytes stations(size_t count) {
    Bytes p{OR, uint8_t(count)};
    for (size_t i = 0; i < count; ++i) {
        code(p, uint8_t(i + 1));
        p.insert(p.end(), {OR, 2});
        address(p, 6, kStation[i]);
        address(p, 0, kStation[i]);
    }
    return p;
}

// A frame of `length` bytes, then the check sequence the record keeps after it.
TestFrame frame(const Bytes& dst, const Bytes& src, uint8_t type, size_t length = 60) {
    Bytes b(dst);
    b.insert(b.end(), src.begin(), src.end());
    b.insert(b.end(), {0x08, type});
    b.resize(length, 0);
    b.insert(b.end(), 4, 0);
    return TestFrame(b, 0);
}

const Bytes kNobody{0x02, 0, 0, 0, 0, 0x99};

struct ChainCase {
    const char* name;
    Bytes program;
    TestFrame frame;
    int16_t expected;
};

TEST(DecodedChain, RulesOfTheLookup) {
    Bytes masked{OR, 6};
    // The last byte compared in its high half only; values carry bits outside the mask.
    for (uint8_t i = 0; i < 6; ++i) {
        code(masked, uint8_t(i + 1));
        address(masked, 0, {0x02, 0, 0, 0, 0, uint8_t(0x1F + (i / 2) * 0x10)},
                {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xF0});
    }
    const ChainCase cases[] = {
        {"first filter that holds wins, not the highest code",
         stationsWithTypes({6, 5, 4, 3, 2, 1}), frame(kStation[1], kStation[3], 2), 5},
        {"a later station holds too, but its type fails", stationsWithTypes({6, 5, 4, 3, 2, 1}),
         frame(kStation[1], kStation[3], 4), 3},
        {"entered after a failed type: the station before is not looked at again",
         stationsWithTypes({1, 2, 3, 4, 5, 6}), frame(kStation[0], kStation[2], 3), 3},
        {"entered after a failed type, nothing later holds", stationsWithTypes({1, 2, 3, 4, 5, 6}),
         frame(kStation[0], kNobody, 3), 0},
        {"the last station, no earlier one", stationsWithTypes({1, 2, 3, 4, 5, 6}),
         frame(kNobody, kStation[5], 6), 6},
        {"no station", stationsWithTypes({1, 2, 3, 4, 5, 6}), frame(kNobody, kNobody, 1), 0},
        {"a source beyond the kept bytes fails; a later destination holds", stations(4),
         frame(kStation[2], {kStation[0].begin(), kStation[0].begin() + 4}, 0, 10), 3},
        {"a source ending at the frame's last byte is read", stations(4),
         frame(kNobody, kStation[1], 0, 12), 2},
        {"a frame too short for any station", stations(4), frame(kStation[0], {}, 0, 5), 0},
        {"bits outside the mask are not compared", masked,
         frame({0x02, 0, 0, 0, 0, 0x25}, kNobody, 0), 3},
        {"values equal under the mask: the first wins", masked,
         frame({0x02, 0, 0, 0, 0, 0x10}, kNobody, 0), 1},
        {"under the mask, nobody", masked, frame({0x02, 0, 0, 0, 0, 0x45}, kNobody, 0), 0},
    };
    for (const ChainCase& c : cases) {
        DecodedProgram decoded;
        ASSERT_TRUE(decoded.decode(c.program.data(), c.program.size())) << c.name;
        EXPECT_GE(decoded.chainCount(), 1u) << c.name;
        const PreparedFilterProgram prepared(c.program.data(), c.program.size());
        EXPECT_EQ(runFilterProgram(c.frame.record(), c.program.data(), c.program.size()),
                  c.expected)
            << c.name;
        EXPECT_EQ(prepared.run(c.frame.record()), c.expected) << c.name;
    }
}

// Where a program's addresses lie: a few offsets, each with its width and masks, so that many
// tests share them.
struct Place {
    uint16_t offset;
    Bytes masks;
};

class RandomStations {
  public:
    explicit RandomStations(std::mt19937& rng) : m_rng(rng) {
        const uint16_t offsets[] = {0, 6, 26, 30, 52};
        const int places = 2 + pick(2);
        for (int i = 0; i < places; ++i) {
            Bytes masks(size_t(1 + pick(8)), 0xFF);
            for (uint8_t& m : masks)
                m = pick(5) == 0 ? uint8_t(pick(256)) : 0xFF;
            m_places.push_back({offsets[pick(5)], masks});
        }
        for (int i = 0; i < 2 + pick(5); ++i) {
            Bytes station(8);
            for (uint8_t& b : station)
                b = uint8_t(pick(3) == 0 ? pick(256) : pick(2));
            m_stations.push_back(station);
        }
    }

    /// An OR of station filters: a station at one or two places, sometimes with a type.
    Bytes program() {
        const int filters = 1 + pick(24);
        Bytes p{OR, uint8_t(filters)};
        for (int i = 0; i < filters; ++i) {
            if (pick(3) == 0)
                code(p, uint8_t(1 + pick(7)));
            const Bytes& station = m_stations[size_t(pick(int(m_stations.size())))];
            const int kind = pick(4);
            if (kind == 0) {
                stationAt(p, station);
                continue;
            }
            if (kind == 3)
                p.insert(p.end(), {AND, 2});
            p.insert(p.end(), {kind == 1 ? AND : OR, 2});
            stationAt(p, station);
            stationAt(p, station);
            if (kind == 3)
                p.insert(p.end(), {TEST, 12, 0, uint8_t(pick(2)), 0xFF});
        }
        return p;
    }

    /// A frame with stations at some of the places, of any length up to 60.
    TestFrame frame() {
        Bytes b(60);
        for (uint8_t& v : b)
            v = uint8_t(pick(4) == 0 ? pick(256) : pick(2));
        for (const Place& place : m_places) {
            if (pick(2) == 0)
                continue;
            const Bytes& station = m_stations[size_t(pick(int(m_stations.size())))];
            for (size_t i = 0; i < place.masks.size() && place.offset + i < b.size(); ++i)
                b[place.offset + i] = pick(8) == 0 ? uint8_t(pick(256)) : station[i];
        }
        b.resize(pick(2) == 0 ? size_t(pick(61)) : b.size());
        return TestFrame(b, 0);
    }

  private:
    int pick(int n) { return std::uniform_int_distribution<int>(0, n - 1)(m_rng); }

    // Mostly at one of the program's places; now and then a width or masks of its own.
    void stationAt(Bytes& p, const Bytes& station) {
        const Place& place = m_places[size_t(pick(int(m_places.size())))];
        Bytes masks = place.masks;
        if (pick(10) == 0)
            masks.resize(size_t(1 + pick(8)), uint8_t(pick(256)));
        Bytes value(station.begin(), station.begin() + long(masks.size()));
        for (uint8_t& v : value)
            if (pick(6) == 0)
                v = uint8_t(v ^ (pick(256) & 0xF0)); // bits outside partial masks differ
        address(p, place.offset, value, masks);
    }

    std::mt19937& m_rng;
    std::vector<Place> m_places;
    std::vector<Bytes> m_stations;
};

// Many programs of station filters, each over frames that match none, one or several of them
// and frames that end inside their addresses: the decoded run gives what the byte walk gives.
TEST(DecodedChain, AgreesWithTheByteWalkOnStationFilters) {
    std::mt19937 rng(2024);
    size_t chains = 0;
    for (int round = 0; round < 4000; ++round) {
        RandomStations gen(rng);
        const Bytes program = gen.program();
        DecodedProgram decoded;
        ASSERT_TRUE(decoded.decode(program.data(), program.size()));
        chains += decoded.chainCount();
        const PreparedFilterProgram prepared(program.data(), program.size());
        for (int f = 0; f < 24; ++f) {
            const TestFrame frame = gen.frame();
            ASSERT_EQ(prepared.run(frame.record()),
                      runFilterProgram(frame.record(), program.data(), program.size()))
                << "round " << round << ", frame " << f;
        }
    }
    EXPECT_GT(chains, 2000u); // most programs are looked up somewhere
}

} // namespace
