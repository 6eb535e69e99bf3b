/*
 * Checks the sample frames by their raw bytes, by the class the frame classifier gives them and by
 * the pcap file written from them. Each test builds the list afresh with BuildSampleFrames, and
 * the first two sort frames by the start of their `what` text, so those labels are part of what is
 * tested. The byte helpers read fixed untagged offsets (type at 12, IP header at 14, transport at
 * 34), so VLAN tags are cut out of a well-formed frame before they are used. The last test leaves
 * sample.pcap in the working directory.
 */
#include "headless/sample_trace.h"
#include "protocols/taxode.h"
#include "protocols/vlan_tags.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <set>

namespace {

using Bytes = std::vector<uint8_t>;

uint16_t be16(const Bytes& b, size_t at) {
    return uint16_t(b[at] << 8 | b[at + 1]);
}
// Each byte is widened before its shift, since a top byte of 0x80 or more would not fit a signed
// int: D4 C3 B2 A1 gives 0xA1B2C3D4. There is no bounds check, so the caller makes sure that at +
// 3 is inside.
uint32_t le32(const Bytes& b, size_t at) {
    return uint32_t(b[at]) | uint32_t(b[at + 1]) << 8 | uint32_t(b[at + 2]) << 16 |
           uint32_t(b[at + 3]) << 24;
}

// Summing a header together with its own checksum field gives 0 when it is intact. This takes a
// header of 20 bytes, without options, in a frame of at least 34 bytes.
bool ipHeaderValid(const Bytes& f) {
    return InternetChecksum(f.data() + 14, 20) == 0;
}

// The transport checksum over the pseudo-header, 0 when it verifies.
uint16_t transportCheck(const Bytes& f) {
    // The length comes from the IP header and not from the frame size, which keeps Ethernet
    // padding out of the sum: a 60-byte frame with a total of 40 has n = 20 and 6 bytes of
    // padding. A total below 20 would make n wrap round.
    const size_t total = be16(f, 16);
    const size_t l4 = 14 + 20, n = total - 20;
    // The pseudo-header is both addresses as 16-bit words, the protocol byte at 23 and the
    // transport length. It goes in as the starting sum.
    uint32_t sum = be16(f, 26) + be16(f, 28) + be16(f, 30) + be16(f, 32) + f[23] + uint32_t(n);
    return InternetChecksum(f.data() + l4, n, sum);
}

TEST(SampleTrace, HoldsEveryKindOfFrameTheDemonstrationNeeds) {
    const auto frames = BuildSampleFrames();
    std::set<std::string> kinds;
    int runts = 0, errors = 0, lengthFields = 0;
    // Starting from 0 with a strict comparison, the first frame must come after time 0 and no two
    // frames may share a time.
    int64_t last = 0;
    for (const SampleFrame& f : frames) {
        // The kind is the first word of the label; a label without a space is taken whole.
        kinds.insert(f.what.substr(0, f.what.find(' ')));
        EXPECT_GT(f.microseconds, last) << f.what;
        last = f.microseconds;
        // Runts leave before the tag and header checks, which need the bytes they lack.
        if (f.what.rfind("runt", 0) == 0) {
            ++runts;
            EXPECT_LT(f.bytes.size(), 60u) << f.what;
            continue;
        }
        EXPECT_GE(f.bytes.size(), 60u) << f.what;
        // Damaged frames leave here, as they would fail the size or checksum checks below on
        // purpose.
        if (f.what.rfind("error", 0) == 0) {
            ++errors;
            continue;
        }
        // A tagged frame's own fields lie behind its tags: checked as the frame without them.
        const size_t tags = vlan::tagBytes(f.bytes.data(), f.bytes.size());
        // 1514 is the 14-byte header plus 1500 bytes of payload. Tags come on top, so one 4-byte
        // tag allows 1518.
        EXPECT_LE(f.bytes.size(), 1514u + tags) << f.what;
        Bytes b = f.bytes;
        // Tags sit between the source address and the type; with none, the range is empty and
        // nothing is erased.
        b.erase(b.begin() + 12, b.begin() + 12 + long(tags));
        const uint16_t type = be16(b, 12);
        // A value this small is an 802.3 payload length, not a type. The frame may be longer than
        // it says because of padding, but never shorter.
        if (type < 1500) {
            ++lengthFields;
            EXPECT_LE(14u + type, b.size()) << f.what;
        }
        if (type == 0x0800) {
            EXPECT_TRUE(ipHeaderValid(b)) << f.what;
            EXPECT_EQ(transportCheck(b), 0) << f.what;
            // Documentation, unspecified or broadcast addresses only.
            for (size_t at : {26u, 30u})
                EXPECT_TRUE((b[at] == 192 && b[at + 1] == 0 && b[at + 2] == 2) ||
                            (b[at] == 198 && b[at + 1] == 51 && b[at + 2] == 100) || b[at] == 0 ||
                            b[at] == 255)
                    << f.what;
        }
    }
    for (const char* k : {"ARP", "DNS", "HTTP", "DHCP", "IPX", "AARP", "AppleTalk", "PVST+"})
        EXPECT_TRUE(kinds.count(k)) << k;
    EXPECT_GE(runts, 2);
    EXPECT_GE(errors, 3);
    EXPECT_GE(lengthFields, 3); // raw 802.3 IPX, 802.2 IPX and the AppleTalk SNAP frames

    // The damaged frames are damaged where they say.
    for (const SampleFrame& f : frames) {
        if (f.what == "error: IP header checksum wrong") {
            EXPECT_FALSE(ipHeaderValid(f.bytes));
        }
        if (f.what == "error: TCP checksum wrong") {
            // The IP header must still verify, so that the damage lies in the TCP part alone.
            EXPECT_TRUE(ipHeaderValid(f.bytes));
            EXPECT_NE(transportCheck(f.bytes), 0);
        }
        if (f.what == "error: oversize frame (jabber)") {
            EXPECT_GT(f.bytes.size(), 1514u);
        }
    }
}

// Every family of the trace, untagged, behind one tag and behind two, is classified as what it
// carries; the trace's own tagged frames are classified as they would be untagged.
TEST(SampleTrace, TaggedFramesAreClassifiedAsWhatTheyCarry) {
    ASSERT_TRUE(loadTaxodes());
    auto classify = [](const Bytes& b) { return classifyFrame(b.data(), b.size()); };
    const Bytes oneTag = {0x81, 0x00, 0x00, 0x14},
                twoTags = {0x88, 0xA8, 0x00, 0x64, 0x81, 0x00, 0x00, 0x14};
    int taggedInTrace = 0, pvst = 0;
    // Unlike runts, the damaged frames take part: a wrong checksum must not change the class.
    for (const SampleFrame& f : BuildSampleFrames()) {
        if (f.what.rfind("runt", 0) == 0)
            continue;
        SCOPED_TRACE(f.what);
        const size_t tags = vlan::tagBytes(f.bytes.data(), f.bytes.size());
        Bytes plain = f.bytes;
        plain.erase(plain.begin() + 12, plain.begin() + 12 + long(tags));
        const TaxodeId id = classify(plain);
        EXPECT_GE(id, 10);
        // For a frame tagged in the trace this shows the classifier looking past the tags; for an
        // untagged one both sides are the same bytes.
        EXPECT_EQ(classify(f.bytes), id);
        // Frames that bring their own tags stop here, so the tags added below are the only ones on
        // a frame.
        if (tags) {
            ++taggedInTrace;
            continue;
        }
        for (const Bytes* t : {&oneTag, &twoTags}) {
            Bytes b = plain;
            b.insert(b.begin() + 12, t->begin(), t->end());
            EXPECT_EQ(classify(b), id) << t->size() / 4 << " tags";
        }
        if (f.what.rfind("PVST+", 0) == 0) {
            ++pvst;
            EXPECT_EQ(id, 12);
        }
    }
    EXPECT_GE(taggedInTrace, 4);
    EXPECT_GE(pvst, 1);
}

TEST(SampleTrace, WritesAClassicPcapFile) {
    std::string error;
    ASSERT_TRUE(WriteSampleTrace("sample.pcap", 1700000000, error)) << error;
    std::ifstream in("sample.pcap", std::ios::binary);
    const Bytes file{std::istreambuf_iterator<char>(in), {}};
    ASSERT_GE(file.size(), 24u);
    EXPECT_EQ(le32(file, 0), 0xA1B2C3D4u);
    EXPECT_EQ(le32(file, 20), 1u); // Ethernet
    const auto frames = BuildSampleFrames();
    size_t at = 24, n = 0;
    // A record is a 16-byte header and then the frame. The loop ends when no full header is left,
    // so the check of `at` after it catches stray bytes at the end.
    while (at + 16 <= file.size()) {
        // This must stop the test, not just report, because frames[n] is read next.
        ASSERT_LT(n, frames.size());
        // Frame times are offsets from the start second passed to the writer: an offset of
        // 1,500,000 is stored as second 1700000001 and 500000 microseconds.
        const uint64_t us = uint64_t(le32(file, at)) * 1000000 + le32(file, at + 4);
        EXPECT_EQ(us, 1700000000ULL * 1000000 + uint64_t(frames[n].microseconds));
        const uint32_t length = le32(file, at + 8);
        EXPECT_EQ(length, frames[n].bytes.size());
        // Captured and original length agree, so no frame is marked as cut.
        EXPECT_EQ(le32(file, at + 12), length);
        // Checked before the comparison, which would otherwise read past the end of the file data.
        ASSERT_LE(at + 16 + length, file.size());
        EXPECT_TRUE(std::equal(frames[n].bytes.begin(), frames[n].bytes.end(),
                               file.begin() + long(at) + 16));
        at += 16 + length;
        ++n;
    }
    EXPECT_EQ(at, file.size());
    EXPECT_EQ(n, frames.size());

    // With the folder missing the write fails, and the error names the path followed by the
    // system's reason.
    EXPECT_FALSE(WriteSampleTrace("no/such/dir/s.pcap", 0, error));
    EXPECT_EQ(error, "no/such/dir/s.pcap: No such file or directory");
}

} // namespace
