// Filters and triggers give the result the user set up, end to end: a filter file and a settings
// file set the capture up as start-up and Load Settings do, a short trace is replayed through the
// capture document, and the packet file it writes shows which frames were kept.

#include "session/capture_document.h"

#include "app/settings_file.h"
#include "capture/capture_board.h"
#include "filters/filter_file.h"
#include "filters/filter_set.h"
#include "platform/preferences.h"
#include "protocols/protocol_spec.h"
#include "protocols/ps_validator.h"
#include "support/packet_file_reader.h"
#include "testing/fake_driver.h"
#include "testing/recording_notifier.h"
#include "triggers/trigger.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <functional>
#include <iterator>
#include <numeric>
#include <sstream>

namespace {

using Bytes = std::vector<uint8_t>;
using Numbers = std::vector<int>;

// The trace: the Ethernet type of each frame; frame i carries i at byte 14.
constexpr uint16_t kTrace[] = {0x0800, 0x0806, 0x0800, 0x0800, 0x8137, 0x0800,
                               0x0806, 0x0800, 0x86DD, 0x0800, 0x0806, 0x8137};
constexpr int kFrames = int(std::size(kTrace));
const Numbers kIp = {0, 2, 3, 5, 7, 9};
const Numbers kIpx = {4, 11};

// Frame i of the trace, 60 bytes, followed by its four check-sequence bytes.
Bytes traceFrame(int i) {
    Bytes f(64, 0);
    const uint8_t head[12] = {2, 0, 0, 0, 0, 2, 2, 0, 0, 0, 0, 3};
    std::copy(std::begin(head), std::end(head), f.begin());
    f[12] = uint8_t(kTrace[i] >> 8);
    f[13] = uint8_t(kTrace[i]);
    f[14] = uint8_t(i);
    return f;
}

Numbers framesOfTypes(std::initializer_list<uint16_t> types) {
    Numbers n;
    for (int i = 0; i < kFrames; ++i)
        if (std::find(types.begin(), types.end(), kTrace[i]) != types.end())
            n.push_back(i);
    return n;
}

// Filter-file flags words.
constexpr uint32_t kChecked = 0x80000000;
constexpr uint32_t kStartMark = 0x20000000;
constexpr uint32_t kStopMark = 0x10000000;
constexpr uint32_t kExclude = 0x00010000;
constexpr uint32_t kProtocolOn = 0x00004000;

// A filter-file record of a filter on one Ethernet type.
std::string filterRecord(const std::string& name, uint32_t flags, uint16_t type) {
    char line[160];
    std::snprintf(line, sizeof line, "%s\t0\t%x\tP(1 %04x/c0)\r\n;\r\n", name.c_str(),
                  flags | kProtocolOn, unsigned(type));
    return line;
}

struct TriggerLines {
    int time = 0, filter = 0, startStop = 0, notify = 0;
};

std::string triggerSection(const char* name, TriggerLines t) {
    std::ostringstream s;
    // A trigger time already past is loaded as the moment of loading: the time has come.
    s << "[" << name << "]\r\nTimeTrigger=" << t.time << "\r\nFilterTrigger=" << t.filter
      << "\r\nTriggerTime=0\r\nStartStopCapture=" << t.startStop << "\r\nNotify=" << t.notify
      << "\r\nPlaySound=0\r\nSound=\r\nShowMessage=1\r\nMessage=" << name << " fired\r\n";
    return s.str();
}

// A settings file with a 64 KB buffer that stops when full; "MaxFileSize=" is left empty.
std::string settingsFile(TriggerLines start, TriggerLines stop, const std::string& filters = "") {
    return "[TraceletSettings]\r\n[Filters]\r\n" + filters +
           "\r\n[Capture]\r\nStopWhenFull=1\r\nDiscardWhenFull=1\r\nMaxFileSize=\r\n"
           "SlicingOn=0\r\nSliceLength=64\r\nBufferSize=64\r\n" +
           triggerSection(Trigger::kStartName, start) + triggerSection(Trigger::kStopName, stop);
}

void writeText(const std::string& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
}

struct Kept {
    Numbers frames;  // trace numbers of the frames the packet file holds
    Numbers flagged; // those marked as having fired a trigger
};

class FilterResults : public ::testing::Test {
  protected:
    void SetUp() override { CreateTriggers(); }
    void TearDown() override {
        doc.reset();
        filters.reset();
        DestroyTriggers();
    }

    // As start-up and Load Settings do: the filter file becomes the program's filter set, the
    // settings file is applied, the mode chosen, the adapter opened and a capture started.
    void start(const std::string& filterFile, const std::string& settings, int mode) {
        writeText("case.flt", filterFile);
        writeText("case.ini", settings);
        filters = std::make_unique<FiltDoc>();
        ASSERT_TRUE(filters->open("case.flt"));
        ASSERT_TRUE(LoadSettingsFile("case.ini"));
        filters->setFilterMode(mode);
        doc = std::make_unique<psCapDoc>(filters.get());
        ASSERT_TRUE(doc->AttachBoard(fakeAdapterInfo(driver)));
        doc->ResetCapture(true);
        doc->StartCapture();
        ASSERT_TRUE(doc->IsCapturing());
    }

    // Hands trace frames [from, to) to the board as the capture thread does.
    void replay(int from, int to) {
        TBoard* board = doc->board();
        for (int i = from; i < to; ++i) {
            const Bytes f = traceFrame(i);
            const TBoard::Guard guard(*board);
            board->AcceptFrame(f.data(), f.size(), uint16_t(f.size() - 4), driverStampNow());
        }
    }

    // Ends the capture as the user does and reads back the packet file it saves.
    Kept saved() {
        doc->StopCapture();
        doc->Tick();
        doc->setPath("case.pkt");
        EXPECT_GT(doc->WritePackets(), 0u);
        const PacketFileContents file = ReadPacketFile("case.pkt");
        EXPECT_EQ(file.fault, "");
        Kept kept;
        for (const PacketFileRecord& r : file.records) {
            const int n = r.data.size() > 14 ? r.data[14] : -1;
            kept.frames.push_back(n);
            if (r.flags & packet_flags::kTrigger)
                kept.flagged.push_back(n);
        }
        return kept;
    }

    RecordingNotifier notes;
    std::shared_ptr<FakeDriver> driver = std::make_shared<FakeDriver>();
    std::unique_ptr<FiltDoc> filters;
    std::unique_ptr<psCapDoc> doc;
};

// An offset row at the last byte of the frame reads it; one at the check-sequence bytes the
// record keeps after the frame (zeros here, as most adapters give none) lies beyond the frame and
// fails, as any test beyond it does, rather than matching every frame.
TEST_F(FilterResults, OffsetRowsEndWithTheFrame) {
    for (const auto& [offset, kept] : {std::pair{"3b", kFrames}, {"3c", 0}, {"3f", 0}}) {
        SCOPED_TRACE(offset);
        const std::string row =
            std::string("zero\t0\t80002000\r\n\tO(zero\t") + offset + " ff 0 1)\r\n;\r\n";
        start(row, settingsFile({}, {}), FiltDoc::kCaptureMatching);
        replay(0, kFrames);
        EXPECT_EQ(saved().frames.size(), size_t(kept));
        TearDown();
        SetUp();
    }
}

// A trigger program's result takes the place of the capture code only when it is a match of that
// trigger's marked filters. The first three rows kept every frame (or all but the excluded ones)
// before; the others show the trigger results that stay as they were.
TEST_F(FilterResults, OnlyTriggerMatchesOverrideTheCaptureFilters) {
    const std::string ipx = filterRecord("IPX", kChecked, 0x8137);
    struct Case {
        const char* what;
        std::string filters;
        TriggerLines start, stop;
        int mode;
        Numbers kept, flagged;
        bool stopped;
    };
    const Case cases[] = {
        {"a time-only stop trigger that notifies", ipx, {}, {1, 0, 0, 1}, 1, kIpx, {}, false},
        {"a time-only stop trigger that stops", ipx, {}, {1, 0, 1, 1}, 1, kIpx, {}, true},
        {"a stop trigger whose marked filters are all excluded",
         ipx + filterRecord("not ARP", kStopMark | kExclude, 0x0806),
         {},
         {0, 1, 0, 1},
         1,
         kIpx,
         {},
         false},
        {"a stop trigger on ARP that notifies keeps ARP whatever the capture filters say",
         ipx + filterRecord("ARP", kStopMark, 0x0806),
         {},
         {1, 1, 0, 1},
         1,
         framesOfTypes({0x0806, 0x8137}),
         {},
         false},
        {"a stop trigger on ARP that stops",
         ipx + filterRecord("ARP", kStopMark, 0x0806),
         {},
         {0, 1, 1, 0},
         1,
         {1},
         {1},
         true},
        {"a time-only start trigger that notifies keeps waiting",
         ipx,
         {1, 0, 0, 1},
         {},
         0,
         {},
         {},
         false},
        {"a start trigger on IPv6 starts the capture",
         ipx + filterRecord("IPv6", kStartMark, 0x86DD),
         {0, 1, 1, 0},
         {},
         1,
         {8, 11},
         {8},
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        start(c.filters, settingsFile(c.start, c.stop), c.mode);
        replay(0, kFrames);
        doc->Tick(); // the time conditions fire here, after every frame has been decided
        EXPECT_EQ(doc->boardState() == kBoardReady, c.stopped);
        const Kept kept = saved();
        EXPECT_EQ(kept.frames, c.kept);
        EXPECT_EQ(kept.flagged, c.flagged);
        TearDown();
        SetUp();
    }
    // The empty "MaxFileSize=" of the settings file read as its default.
    EXPECT_EQ(GetPrefInt("Capture", "MaxFileSize", -1), 10);
}

// The trigger programs follow the filters, as the capture program does, while the board runs: a
// stop filter removed, edited or unmarked after the capture began no longer stops it.
TEST_F(FilterResults, TriggerProgramsFollowFilterChangesWhileCapturing) {
    const auto typeOf = [](FiltDoc& set, const char* name, uint8_t high, uint8_t low) {
        Filter* f = set.filter(size_t(set.findFilter(name)));
        const uint8_t bytes[2] = {high, low};
        f->protocol = std::make_unique<EtherProto>(bytes, 0x03);
        set.filterChanged(set.findFilter(name));
    };
    const auto mark = [](FiltDoc& set, const char* name, bool on) {
        trigStopFlag().set(*set.filter(size_t(set.findFilter(name))), on);
        set.filterChanged(set.findFilter(name));
    };
    struct Case {
        const char* what;
        std::function<void(FiltDoc&)> edit;
        Numbers kept;
        bool stopped;
    };
    Numbers all(kFrames);
    std::iota(all.begin(), all.end(), 0);
    const Case cases[] = {
        {"the stop filter is removed", [](FiltDoc& s) { s.removeFilter(s.findFilter("ARP")); }, all,
         false},
        {"the stop filter is edited to IPv6",
         [&](FiltDoc& s) { typeOf(s, "ARP", 0x86, 0xDD); },
         {0, 1, 2, 3, 4, 5, 6, 7, 8},
         true},
        {"the stop mark moves to IPv6",
         [&](FiltDoc& s) {
             mark(s, "ARP", false);
             mark(s, "IPv6", true);
         },
         {0, 1, 2, 3, 4, 5, 6, 7, 8},
         true},
    };
    const std::string flt = filterRecord("ARP", kStopMark, 0x0806) +
                            filterRecord("IPv6", 0, 0x86DD) + filterRecord("IPX", kChecked, 0x8137);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        start(flt, settingsFile({}, {0, 1, 1, 0}), FiltDoc::kCaptureAll);
        replay(0, 1);
        c.edit(*filters);
        replay(1, kFrames);
        doc->Tick();
        EXPECT_EQ(doc->boardState() == kBoardReady, c.stopped);
        EXPECT_EQ(saved().frames, c.kept);
        TearDown();
        SetUp();
    }
}

// An Ethernet type typed on the protocol page filters what the validator took it for: "800" is
// IP. The filter file holds bytes, so it reads back the same.
TEST_F(FilterResults, TypedEthernetTypesCaptureTheFramesOfThatType) {
    struct Case {
        const char* typed;
        const char* clause; // in the filter file
        Numbers kept;
    };
    const Case cases[] = {
        {"800", "P(1 08/c0)", kIp},
        {"0x806", "P(1 0806/c0)", framesOfTypes({0x0806})},
        {"86dd", "P(1 86dd/c0)", {8}},
        {"8", "P(1 08/80)", framesOfTypes({0x0800, 0x0806})}, // 08-*
        {"0x81", "P(1 81/80)", kIpx},                         // 81-*
        {"81-37", "P(1 8137/c0)", kIpx},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        auto validator = validatorForKind(0);
        ASSERT_TRUE(validator->IsValid(c.typed));
        std::unique_ptr<MediaSpec> spec = validator->newSpec();
        std::istringstream text(c.typed);
        spec->read(text);
        auto filter = std::make_unique<Filter>("typed");
        filter->flags.enabled = 1;
        filter->flags.protocolOn = 1;
        filter->protocol.reset(static_cast<ProtocolSpec*>(spec.release()));
        std::ostringstream flt;
        {
            FiltDoc set(false);
            set.addFilter(std::move(filter));
            writeFilterFile(flt, set);
        }
        EXPECT_NE(flt.str().find(c.clause), std::string::npos) << flt.str();
        start(flt.str(), settingsFile({}, {}), FiltDoc::kCaptureMatching);
        replay(0, kFrames);
        EXPECT_EQ(saved().frames, c.kept);
        TearDown();
        SetUp();
    }
}

// Filter numbers stay below 4,096, so a code's kind bits only ever say what a trigger said.
TEST_F(FilterResults, AFilterFilePastTheNumberLimitIsCutWithOneMessage) {
    // Before, the checked "IP" filter got number 12,289 (0x3001): its code read as a stop-trigger
    // match, so the first IP frame was flagged and stopped the capture.
    std::string flt;
    for (int i = 1; i < 12289; ++i)
        flt += filterRecord("f" + std::to_string(i), 0, 0x9999);
    flt += filterRecord("IP", kChecked, 0x0800);
    start(flt, settingsFile({}, {0, 1, 1, 0}), FiltDoc::kCaptureMatching);
    EXPECT_EQ(filters->count(), 4095u);
    EXPECT_EQ(filters->findFilter("IP"), -1);
    replay(0, kFrames);
    doc->Tick();
    EXPECT_TRUE(doc->IsCapturing());
    const Kept kept = saved();
    EXPECT_EQ(kept.frames, Numbers{});
    const auto messages = notes.messages();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].text, "The filter \"f4096\" was not added: a filter set holds at most "
                                "4095 filters.\r\nRemove filters that are no longer needed, then "
                                "add it again.");
}

TEST_F(FilterResults, AFullSetReusesTheNumbersOfRemovedFiltersThenRefuses) {
    std::string flt;
    for (int i = 1; i <= 4095; ++i)
        flt += i == 5 ? filterRecord("IPX", kChecked, 0x8137)
                      : filterRecord("f" + std::to_string(i), 0, 0x9999);
    start(flt, settingsFile({}, {0, 1, 1, 0}), FiltDoc::kCaptureMatching);
    // Removed filters stay in the set with their numbers while the program runs...
    filters->removeFilter(6); // f7
    filters->removeFilter(2); // f3
    // ...until a settings file brings new filters to a full set: two fit in the numbers given up.
    const std::string more = filterRecord("IP", kChecked, 0x0800) +
                             filterRecord("ARP", kChecked, 0x0806) +
                             filterRecord("IPv6", kChecked, 0x86DD);
    writeText("more.ini", settingsFile({}, {0, 1, 1, 0}, more));
    ASSERT_TRUE(LoadSettingsFile("more.ini"));
    EXPECT_EQ(filters->count(), 4095u);
    EXPECT_EQ(filters->findFilter("f3"), -1);
    EXPECT_EQ(filters->findFilter("f7"), -1);
    EXPECT_EQ(filters->findFilter("IPv6"), -1);
    const auto messages = notes.messages();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_NE(messages[0].text.find("\"IPv6\" was not added"), std::string::npos);

    replay(0, kFrames);
    doc->Tick();
    EXPECT_TRUE(doc->IsCapturing());
    const Kept kept = saved();
    EXPECT_EQ(kept.frames, framesOfTypes({0x0800, 0x0806, 0x8137}));
    EXPECT_EQ(kept.flagged, Numbers{});
    // The codes name the filters by the numbers they took; the filters in use kept theirs.
    for (uint32_t i = 0; i < doc->storedPackets(); ++i) {
        const uint16_t type =
            uint16_t(doc->record(i)->data()[12] << 8 | doc->record(i)->data()[13]);
        EXPECT_EQ(doc->indexEntry(i).code, type == 0x0800 ? 3 : type == 0x0806 ? 7 : 5) << i;
    }
}

} // namespace
