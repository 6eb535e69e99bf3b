// The capture document with the fake driver: adapters, the tick, full-buffer policies, time
// triggers, settings broadcasts and the packet file.

#include "session/capture_document.h"
#include "session/rate_meter.h"

#include "capture/capture_board.h"
#include "filters/filter_set.h"
#include "platform/preferences.h"
#include "storage/packet_file.h"
#include "support/address_space_limit.h"
#include "support/packet_file_reader.h"
#include "support/wait_until.h"
#include "testing/fake_driver.h"
#include "testing/recording_notifier.h"
#include "triggers/trigger.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <dirent.h>
#include <functional>
#include <mutex>
#include <sys/stat.h>

namespace {

using Bytes = std::vector<uint8_t>;

// A non-IP frame of n bytes (type 0x88B5, local experimental) followed by its check bytes.
Bytes frame(size_t n, uint8_t mark = 0x50) {
    Bytes f(n + 4, 0);
    const uint8_t head[14] = {2, 0, 0, 0, 0, 2, 2, 0, 0, 0, 0, 3, 0x88, 0xB5};
    std::copy(head, head + 14, f.begin());
    for (size_t i = 14; i < n; ++i)
        f[i] = uint8_t(mark + i);
    return f;
}

class RecordingManager : public OrvCaptureManager {
  public:
    void* GetHandle() override { return nullptr; }
    void* GetWindow() override { return this; }
    void RefreshAll() override { calls.push_back("RefreshAll"); }
    void BufferCycled() override { calls.push_back("BufferCycled"); }
    void CaptureReset() override { calls.push_back("CaptureReset"); }
    void RefreshStatistics() override { calls.push_back("RefreshStatistics"); }
    void StatisticsChanged() override {
        calls.push_back("StatisticsChanged");
        if (onStatistics)
            onStatistics();
    }
    void AdapterChanged() override { calls.push_back("AdapterChanged"); }
    void StateChanged() override { calls.push_back("StateChanged"); }
    void FiltersChanged() override { calls.push_back("FiltersChanged"); }
    void SettingsChanged() override { calls.push_back("SettingsChanged"); }

    int count(const std::string& name) const {
        return int(std::count(calls.begin(), calls.end(), name));
    }
    std::vector<std::string> calls;
    std::function<void()> onStatistics;
};

class ScriptedSelector : public AdapterSelector {
  public:
    bool SelectAdapterDialog(void* parent, const TAdapterList& adapters, int& selection) override {
        shownOver = parent;
        offered = adapters.size();
        preselected.push_back(selection);
        selection = choice;
        return ok;
    }
    bool ok = true;
    int choice = -1;
    void* shownOver = nullptr;
    size_t offered = 0;
    std::vector<int> preselected; // the selection each dialog opened with
};

// Names of the files in a folder, sorted.
std::vector<std::string> filesIn(const std::string& dir) {
    std::vector<std::string> names;
    if (DIR* d = opendir(dir.c_str())) {
        while (dirent* e = readdir(d))
            if (e->d_name[0] != '.')
                names.push_back(e->d_name);
        closedir(d);
    }
    std::sort(names.begin(), names.end());
    return names;
}

class CaptureDocumentTest : public ::testing::Test {
  protected:
    void SetUp() override {
        SetPrefInt("Capture", "BufferSize", 64); // 64 KB
        SetPrefInt("Capture", "CaptureBufferCount", 64);
        SetPrefInt("Capture", "SlicingOn", 0);
        SetPrefInt("Capture", "SliceLength", 64);
        SetPrefInt("Capture", "StopWhenFull", 1);
        SetPrefInt("Capture", "DiscardWhenFull", 1);
        SetPrefInt("Capture", "MaxFileSize", 10);
        SetPrefString("Capture", "QuickSaveFileName", "PS.PKT");
        SetPrefString("Adapter", "AdapterName", "");
        for (const char* t : {Trigger::kStartName, Trigger::kStopName})
            for (const char* key : {"TimeTrigger", "FilterTrigger", "StartStopCapture", "Notify",
                                    "ShowMessage", "PlaySound"})
                SetPrefInt(t, key, 0);
        CreateTriggers();
        filters = std::make_unique<FiltDoc>();
        filters->setFilterMode(FiltDoc::kCaptureAll);
        doc = std::make_unique<psCapDoc>(filters.get());
        doc->setCaptureManager(&manager);
        ASSERT_TRUE(doc->AttachBoard(fakeAdapterInfo(driver)));
        manager.calls.clear();
    }
    void TearDown() override {
        doc.reset();
        filters.reset();
        DestroyTriggers();
    }

    // Continuous capture that stores each full buffer as "<folder>/trace..." files.
    void storeFullBuffersIn(const char* folder) {
        SetPrefInt("Capture", "StopWhenFull", 0);
        SetPrefInt("Capture", "DiscardWhenFull", 0);
        ASSERT_EQ(mkdir(folder, 0755), 0);
        SetPrefString("Capture", "QuickSaveFileName", std::string(folder) + "/trace");
    }

    // Hands one frame to the board as the capture thread would; false when it was not stored.
    bool accept(const Bytes& f) {
        TBoard* board = doc->board();
        const TBoard::Guard guard(*board);
        const uint32_t before = doc->buffer().count();
        board->AcceptFrame(f.data(), f.size(), uint16_t(f.size() - 4), driverStampNow());
        return doc->buffer().count() > before;
    }
    // Fills the buffer until it refuses a frame; returns the frames stored.
    int fill(size_t n = 1000) {
        int stored = 0;
        while (accept(frame(n)))
            ++stored;
        return stored;
    }

    RecordingNotifier notes;
    RecordingManager manager;
    std::shared_ptr<FakeDriver> driver = std::make_shared<FakeDriver>();
    std::unique_ptr<FiltDoc> filters;
    std::unique_ptr<psCapDoc> doc;
};

TEST_F(CaptureDocumentTest, TickMovesCountersAndHandsPacketsToTheProcessors) {
    EXPECT_EQ(doc->allocatedSize(), 64u * 1024);
    doc->setClock([] { return int64_t(0); }); // the rates stand still with the clock
    doc->ResetCapture(true);
    doc->StartCapture();
    ASSERT_TRUE(doc->IsCapturing());
    EXPECT_GT(doc->startTime(), 0);
    for (size_t n : {60, 100, 1514})
        ASSERT_TRUE(accept(frame(n)));
    manager.calls.clear();
    doc->Tick();
    EXPECT_EQ(doc->seenPackets(), 3u);
    EXPECT_EQ(doc->storedPackets(), 3u);
    EXPECT_EQ(doc->storedBytes(), 64u + 104 + 1518);
    EXPECT_EQ(doc->processed(), 3u);
    EXPECT_EQ(doc->processor().processed(), 3u);
    EXPECT_EQ(doc->bytesAvailable(), int64_t(doc->buffer().bytesAvailable()));
    EXPECT_EQ(manager.count("StatisticsChanged"), 1);
    doc->Tick(); // nothing new, and no time has passed
    EXPECT_EQ(manager.count("StatisticsChanged"), 1);

    // A tick re-entered from inside a tick (a message loop under a message box) does nothing.
    int nested = 0;
    manager.onStatistics = [&] {
        ++nested;
        doc->Tick();
    };
    ASSERT_TRUE(accept(frame(80)));
    doc->Tick();
    EXPECT_EQ(nested, 1);
    EXPECT_EQ(doc->processed(), 4u);
    doc->StopCapture();
    EXPECT_FALSE(doc->IsCapturing());
    EXPECT_GE(doc->stopTime(), doc->startTime());
}

TEST_F(CaptureDocumentTest, PendingInputPausesTheHandOverOnlyOnceCaptureHasStopped) {
    bool pending = true;
    doc->setUserInputPending([&] { return pending; });
    doc->StartCapture();
    for (int i = 0; i < 5; ++i)
        ASSERT_TRUE(accept(frame(60)));
    doc->Tick();
    EXPECT_EQ(doc->processed(), 5u); // during capture every packet is handed over
    for (int i = 0; i < 5; ++i)
        ASSERT_TRUE(accept(frame(60)));
    doc->StopCapture();
    doc->Tick();
    EXPECT_EQ(doc->storedPackets(), 10u);
    EXPECT_EQ(doc->processed(), 5u);
    pending = false;
    doc->Tick();
    EXPECT_EQ(doc->processed(), 10u);
}

// The document's processor acts only on packets with an error flag or a trigger code: the tick
// counts runs of other packets without reading them, yet the error counts take in every packet,
// and a processor that must see every packet still gets each one, in order. The same holds in a
// buffer that overwrites its oldest packets.
class HandOver : public CaptureDocumentTest, public ::testing::WithParamInterface<bool> {};

TEST_P(HandOver, CountsEveryPacketWhetherItIsReadOrNot) {
    const bool overwrite = GetParam();
    if (overwrite) {
        SetPrefInt("Capture", "StopWhenFull", 0);
        SetPrefInt("Capture", "OverwriteWhenFull", 1);
        doc->ResetCapture(true);
        ASSERT_TRUE(doc->buffer().overwriting());
    }
    struct Seeing : PktProc {
        using PktProc::PktProc;
        void process(Packet& packet) override {
            lengths.push_back(packet.record()->length());
            PktProc::process(packet);
        }
        std::vector<uint16_t> lengths;
    };
    Bytes runt = frame(40);
    runt[11] = 9; // not from this adapter: a runt, not an own short frame
    const PktProc1& counts = doc->processor();
    doc->StartCapture();
    const struct {
        std::vector<Bytes> frames;
        uint32_t processed, runts, oversize;
    } ticks[] = {
        {{frame(60), frame(60), frame(60)}, 3, 0, 0},
        {{frame(60), runt, frame(2000)}, 6, 1, 1},
        {{frame(60), frame(60)}, 8, 1, 1},
        {{runt}, 9, 2, 1},
    };
    for (const auto& t : ticks) {
        for (const Bytes& f : t.frames)
            ASSERT_TRUE(accept(f));
        doc->Tick();
        EXPECT_EQ(doc->processed(), t.processed);
        EXPECT_EQ(counts.processed(), t.processed);
        EXPECT_EQ(counts.runts(), t.runts);
        EXPECT_EQ(counts.oversize(), t.oversize);
        EXPECT_EQ(counts.errorPackets(), t.runts + t.oversize);
    }
    if (overwrite)
        return; // what follows is a processor catching up, which a filling buffer does

    Seeing seeing(*doc);
    doc->Tick(); // catches up with the nine stored so far
    for (const size_t n : {70, 80})
        ASSERT_TRUE(accept(frame(n)));
    doc->Tick();
    ASSERT_EQ(seeing.lengths.size(), 11u);
    EXPECT_EQ(seeing.lengths[0], 64);
    EXPECT_EQ(seeing.lengths[9], 74);
    EXPECT_EQ(seeing.lengths[10], 84);
    EXPECT_EQ(counts.processed(), 11u);
    EXPECT_EQ(counts.runts(), 2u);
}

INSTANTIATE_TEST_SUITE_P(CaptureDocumentTest, HandOver, ::testing::Values(false, true),
                         [](const auto& info) {
                             return std::string(info.param ? "Overwriting" : "Filling");
                         });

TEST_F(CaptureDocumentTest, AFullBufferStopsTheCaptureWhenStopWhenFull) {
    doc->StartCapture();
    const int stored = fill();
    ASSERT_GT(stored, 10);
    doc->Tick();
    EXPECT_EQ(doc->boardState(), kBoardReady);
    EXPECT_FALSE(doc->IsCapturing());
    EXPECT_GT(doc->stopTime(), 0);
    EXPECT_EQ(doc->storedPackets(), uint32_t(stored));
    EXPECT_EQ(doc->processed(), uint32_t(stored));
    EXPECT_EQ(doc->bytesAvailable(), 0);
}

TEST_F(CaptureDocumentTest, ABufferFilledByARefusedFrameAloneStillCountsAsFull) {
    doc->StartCapture();
    while (doc->buffer().bytesAvailable() > 200)
        ASSERT_TRUE(accept(frame(100)));
    doc->Tick();
    EXPECT_GT(doc->bytesAvailable(), 0);
    EXPECT_FALSE(accept(frame(1514))); // refused: nothing new to count, but the buffer is full
    doc->Tick();
    EXPECT_EQ(doc->bytesAvailable(), 0);
    EXPECT_EQ(doc->boardState(), kBoardReady);
}

TEST_F(CaptureDocumentTest, ContinuousCaptureDiscardsAFullBufferAndGoesOn) {
    SetPrefInt("Capture", "StopWhenFull", 0);
    doc->StartCapture();
    fill();
    doc->Tick();
    EXPECT_EQ(manager.count("BufferCycled"), 1);
    EXPECT_EQ(doc->boardState(), kBoardCapturing);
    EXPECT_EQ(doc->storedPackets(), 0u);
    EXPECT_EQ(doc->seenPackets(), 0u);
    EXPECT_EQ(doc->processed(), 0u);
    EXPECT_EQ(doc->bytesWritten(), 0u);
    EXPECT_EQ(filesIn("."), std::vector<std::string>{});
    ASSERT_TRUE(accept(frame(60)));
    doc->Tick();
    EXPECT_EQ(doc->storedPackets(), 1u);
}

TEST_F(CaptureDocumentTest, ContinuousCaptureStoresBuffersUpToMaxFileSizeWithoutOverwriting) {
    ASSERT_NO_FATAL_FAILURE(storeFullBuffersIn("caps"));
    SetPrefInt("Capture", "MaxFileSize", 1);
    SetPrefInt("Capture", "BufferSize", 256); // a few buffers' worth of stored bytes exceed 1 MiB
    doc->StartCapture();
    uint64_t expectedWritten = 0;
    int storedFiles = 0, discarded = 0;
    for (int round = 0; round < 6; ++round) {
        fill();
        uint64_t pending;
        {
            const TBoard::Guard guard(*doc->board());
            pending = doc->buffer().storedBytes();
        }
        const bool shouldStore = pending + doc->bytesWritten() + 50 < (1u << 20);
        const size_t filesBefore = filesIn("caps").size();
        doc->Tick();
        doc->finishStore(); // the buffer is written on a thread of its own
        EXPECT_EQ(doc->boardState(), kBoardCapturing);
        EXPECT_EQ(doc->storedPackets(), 0u);
        ASSERT_EQ(filesIn("caps").size() > filesBefore, shouldStore) << round;
        if (!shouldStore) {
            ++discarded;
            continue;
        }
        ++storedFiles;
        const PacketFileContents file = ReadPacketFile(doc->path());
        ASSERT_EQ(file.fault, "");
        EXPECT_GT(file.count, 0u);
        expectedWritten += file.size;
    }
    EXPECT_GE(storedFiles, 2);
    EXPECT_GE(discarded, 1);
    EXPECT_EQ(doc->bytesWritten(), expectedWritten);
    // Stored within the same second, the files still all have names of their own.
    const auto names = filesIn("caps");
    ASSERT_EQ(names.size(), size_t(storedFiles));
    for (const std::string& name : names) {
        EXPECT_EQ(name.rfind("trace_", 0), 0u) << name;
        EXPECT_EQ(name.substr(name.size() - 4), ".pkt") << name;
    }
    EXPECT_TRUE(notes.messages().empty());
    // A user start begins the allowance again.
    doc->ResetCapture(true);
    EXPECT_EQ(doc->bytesWritten(), 0u);
}

TEST_F(CaptureDocumentTest, BuffersDiscardedPastMaxFileSizeAreCountedAsNotStored) {
    ASSERT_NO_FATAL_FAILURE(storeFullBuffersIn("unstored"));
    SetPrefInt("Capture", "MaxFileSize", 1);
    SetPrefInt("Capture", "BufferSize", 2048); // one full buffer is already past 1 MiB
    doc->StartCapture();
    const int stored = fill();
    doc->Tick();
    EXPECT_EQ(filesIn("unstored"), std::vector<std::string>{});
    EXPECT_EQ(doc->unstoredPackets(), uint64_t(stored));
    doc->ResetCapture(true);
    EXPECT_EQ(doc->unstoredPackets(), 0u);
}

TEST_F(CaptureDocumentTest, ContinuousCaptureThatCannotStoreSaysSoOnceAndDiscards) {
    SetPrefInt("Capture", "StopWhenFull", 0);
    SetPrefInt("Capture", "DiscardWhenFull", 0);
    SetPrefString("Capture", "QuickSaveFileName", "no/such/folder/PS.PKT");
    doc->StartCapture();
    for (int round = 0; round < 3; ++round) {
        fill();
        doc->Tick();
        doc->finishStore();
        EXPECT_EQ(doc->boardState(), kBoardCapturing);
        EXPECT_EQ(doc->storedPackets(), 0u);
    }
    const auto messages = notes.messages();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_NE(messages[0].text.find("no/such/folder/PS_"), std::string::npos) << messages[0].text;
    EXPECT_NE(messages[0].text.find("No such file or directory"), std::string::npos);
    EXPECT_EQ(doc->bytesWritten(), 0u);
}

// A full buffer is written on a thread of its own while the capture goes on in the second
// block. When that block fills before the store has ended, the store has fallen behind: the
// frames wait (held, in the kernel ring) instead of being refused, and the buffer is handed
// over once the store has ended.
TEST_F(CaptureDocumentTest, AStoreThatFallsBehindHoldsFramesBackAndLosesNone) {
    ASSERT_NO_FATAL_FAILURE(storeFullBuffersIn("behind"));
    std::mutex gate;
    std::unique_lock closed(gate);
    std::atomic<int> writes{0};
    // The gate stands before the writing: the store reads its buffer all the while.
    doc->setStoreWriter([&](const std::string& path, const PacketBuffer& buffer, uint32_t count,
                            const PacketFileTimes& times, std::string& error,
                            const std::function<void()>&) {
        const std::lock_guard wait(gate);
        ++writes;
        return WritePacketFile(path, buffer, count, times, error);
    });
    doc->StartCapture();
    const int first = fill();
    doc->Tick(); // handed to the store, which waits at the gate
    EXPECT_EQ(doc->storedPackets(), 0u);
    const int second = fill(); // the capture goes on meanwhile, into the second block
    EXPECT_EQ(second, first);
    doc->Tick(); // the store has not ended: this buffer waits, full
    EXPECT_EQ(doc->storedPackets(), uint32_t(second));
    EXPECT_FALSE(accept(frame(1000))) << "held, not stored";
    EXPECT_EQ(doc->lostWhileFull(), 0u);
    EXPECT_EQ(filesIn("behind").size(), 0u);

    closed.unlock();
    ASSERT_TRUE(waitUntil([&] {
        doc->Tick();
        return doc->storedPackets() == 0;
    }));
    doc->StopCapture();
    EXPECT_EQ(writes.load(), 2);
    uint32_t records = 0;
    for (const std::string& name : filesIn("behind")) {
        const PacketFileContents file = ReadPacketFile("behind/" + name);
        EXPECT_EQ(file.fault, "") << name;
        records += file.count;
    }
    EXPECT_EQ(records, uint32_t(first + second));
    EXPECT_EQ(doc->lostWhileFull(), 0u);
    EXPECT_EQ(doc->unstoredPackets(), 0u);
    EXPECT_TRUE(notes.messages().empty());
}

// A store frees its buffer once the records are in the file; the sync that makes the file safe
// follows while the capture goes on in that buffer. Up to BackgroundStore::kMaxInFlight files
// sync at once; the next full buffer then waits, its frames held back. A file that fails in its
// sync, after its buffer was freed, is told once and its packets counted as not stored; the files
// under way beside it still end as they do.
TEST_F(CaptureDocumentTest, FilesSyncWhileTheCaptureGoesOnAndAFailedSyncIsCounted) {
    ASSERT_NO_FATAL_FAILURE(storeFullBuffersIn("syncing"));
    std::mutex gate;
    std::unique_lock closed(gate);
    std::atomic<int> calls{0};
    // Writes the file whole, frees the buffer, then waits at the gate as a slow sync would; the
    // first file fails there (results are taken oldest first, so its failure is known before a
    // place for the held buffer is).
    doc->setStoreWriter([&](const std::string& path, const PacketBuffer& buffer, uint32_t count,
                            const PacketFileTimes& times, std::string& error,
                            const std::function<void()>& released) -> uint64_t {
        const int call = ++calls;
        const uint64_t length = WritePacketFile(path, buffer, count, times, error);
        released();
        const std::lock_guard wait(gate);
        if (call != 1)
            return length;
        std::remove(path.c_str());
        error = path + ": Input/output error";
        return 0;
    });
    doc->StartCapture();
    std::vector<int> buffers;
    const auto handOver = [&] {
        buffers.push_back(fill());
        doc->Tick();
    };
    for (size_t i = 0; i < BackgroundStore::kMaxInFlight; ++i) {
        handOver();
        // The store frees the buffer on its thread: the next one is handed over at once.
        ASSERT_TRUE(waitUntil([&] {
            doc->Tick();
            return doc->storedPackets() == 0;
        })) << i;
    }
    handOver(); // four files are syncing: this buffer waits, full
    EXPECT_EQ(doc->storedPackets(), uint32_t(buffers.back()));
    EXPECT_FALSE(accept(frame(1000))) << "held, not stored";
    EXPECT_TRUE(notes.messages().empty());

    closed.unlock();
    ASSERT_TRUE(waitUntil([&] {
        doc->Tick();
        return doc->storedPackets() == 0 && !notes.messages().empty();
    }));
    doc->StopCapture();

    EXPECT_EQ(calls.load(), int(BackgroundStore::kMaxInFlight));
    const auto messages = notes.messages();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_NE(messages[0].text.find("Input/output error"), std::string::npos) << messages[0].text;
    // The first file failed; the last buffer, full once storing had failed, is not stored.
    EXPECT_EQ(doc->unstoredPackets(), uint64_t(buffers[0] + buffers.back()));
    EXPECT_EQ(doc->lostWhileFull(), 0u);
    uint32_t records = 0;
    for (const std::string& name : filesIn("syncing")) {
        const PacketFileContents file = ReadPacketFile("syncing/" + name);
        EXPECT_EQ(file.fault, "") << name;
        records += file.count;
    }
    EXPECT_EQ(filesIn("syncing").size(), BackgroundStore::kMaxInFlight - 1);
    EXPECT_EQ(records, uint32_t(buffers[1] + buffers[2] + buffers[3]));
}

// A store that fails on its thread is told as a failed store always was, once; its packets count
// as not stored, later buffers are discarded, and the file stored before it stays whole.
TEST_F(CaptureDocumentTest, AFailedBackgroundStoreIsToldOnceAndKeepsTheEarlierFile) {
    ASSERT_NO_FATAL_FAILURE(storeFullBuffersIn("failing"));
    int calls = 0;
    doc->setStoreWriter([&](const std::string& path, const PacketBuffer& buffer, uint32_t count,
                            const PacketFileTimes& times, std::string& error,
                            const std::function<void()>&) -> uint64_t {
        if (++calls == 1)
            return WritePacketFile(path, buffer, count, times, error);
        error = path + ": No space left on device";
        return 0;
    });
    doc->StartCapture();
    const int first = fill();
    doc->Tick();
    doc->finishStore();
    const std::vector<std::string> stored = filesIn("failing");
    ASSERT_EQ(stored.size(), 1u);
    const uint64_t written = doc->bytesWritten();
    const int second = fill();
    doc->Tick(); // handed to the store, which fails on its thread
    ASSERT_TRUE(waitUntil([&] {
        doc->Tick(); // the tick that finds the ended store tells the user
        return !notes.messages().empty();
    }));
    const int third = fill();
    doc->Tick(); // discarded: storing has failed
    doc->StopCapture();

    const auto messages = notes.messages();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].caption, "Error");
    EXPECT_EQ(messages[0].icon, NotifyIcon::Warning);
    EXPECT_EQ(messages[0].text.rfind("Continuous capture could not store the full buffer:\r\n", 0),
              0u)
        << messages[0].text;
    EXPECT_NE(messages[0].text.find("No space left on device"), std::string::npos);
    EXPECT_EQ(doc->unstoredPackets(), uint64_t(second + third));
    EXPECT_EQ(doc->bytesWritten(), written);
    EXPECT_EQ(filesIn("failing"), stored);
    EXPECT_EQ(ReadPacketFile("failing/" + stored[0]).count, uint32_t(first));
}

TEST_F(CaptureDocumentTest, TimeTriggersInStatesThreeAndFour) {
    Trigger* start = startTrigger();
    start->setTimeTrigger(true);
    start->setTriggerTime(CurrentTriggerTime() - 5);
    start->setNotify(true);
    start->message().setEnabled(true);
    start->message().setText("started");
    filters->startTriggerChanged(); // arms the board: captures begin waiting

    doc->StartCapture();
    EXPECT_EQ(doc->boardState(), kBoardWaiting);
    // Without "StartStopCapture" it stays waiting and notifies once, not at every tick (which
    // put up a message box every 200 ms); a new start arms it again.
    doc->Tick();
    doc->Tick();
    EXPECT_EQ(doc->boardState(), kBoardWaiting);
    EXPECT_EQ(notes.messages().size(), 1u);
    EXPECT_EQ(notes.messages()[0].caption, "Trigger");
    EXPECT_EQ(notes.messages()[0].text, "started");
    doc->StartCapture();
    doc->Tick();
    doc->Tick();
    EXPECT_EQ(notes.messages().size(), 2u);

    // An edited trigger is armed again.
    start->setStartStopCapture(true);
    filters->startTriggerChanged();
    manager.calls.clear();
    doc->Tick();
    EXPECT_EQ(doc->boardState(), kBoardCapturing);
    EXPECT_EQ(manager.count("StateChanged"), 1);
    EXPECT_EQ(notes.messages().size(), 3u);
    doc->Tick(); // no longer waiting: the start trigger stays quiet
    EXPECT_EQ(notes.messages().size(), 3u);

    Trigger* stop = stopTrigger();
    stop->setTimeTrigger(true);
    stop->setTriggerTime(CurrentTriggerTime() - 1);
    stop->setStartStopCapture(true);
    filters->stopTriggerChanged();
    ASSERT_TRUE(accept(frame(60)));
    doc->Tick(); // fires, requests the stop and carries it out in the same tick
    EXPECT_EQ(doc->boardState(), kBoardReady);
    EXPECT_GT(doc->stopTime(), 0);
    EXPECT_EQ(doc->storedPackets(), 1u); // what was stored before the stop stays
}

TEST_F(CaptureDocumentTest, StopTriggerPacketsNotifyOnceAndStopTheCapture) {
    auto marked = std::make_unique<Filter>("experimental");
    marked->flags.offsetOn = 1;
    marked->flags.stopTrigger = 1;
    marked->offsets = {{"type high", 12, 0x88, 0xFF, OFilter::kActive},
                       {"type low", 13, 0xB5, 0xFF, OFilter::kActive}};
    filters->addFilter(std::move(marked));
    Trigger* stop = stopTrigger();
    stop->setFilterTrigger(true);
    stop->setNotify(true);
    stop->message().setEnabled(true);
    stop->message().setText("stop seen");
    UpdateStopTriggerCode();
    filters->stopTriggerChanged();

    doc->StartCapture();
    ASSERT_TRUE(accept(frame(60)));
    doc->Tick();
    doc->Tick();
    EXPECT_EQ(doc->boardState(), kBoardCapturing); // it only notifies
    ASSERT_EQ(notes.messages().size(), 1u);
    EXPECT_EQ(notes.messages()[0].text, "stop seen");
    EXPECT_EQ(doc->indexEntry(0).code, 0x0001); // the kind bits are cleared once it notified

    stop->setStartStopCapture(true);
    UpdateStopTriggerCode();
    filters->stopTriggerChanged();
    ASSERT_TRUE(accept(frame(60)));
    EXPECT_EQ(doc->boardState(), kBoardStopRequested);
    doc->Tick();
    EXPECT_EQ(doc->boardState(), kBoardReady);
    EXPECT_GT(doc->stopTime(), 0);
    EXPECT_EQ(notes.messages().size(), 2u);
    EXPECT_EQ(doc->storedPackets(), 2u);
    EXPECT_EQ(doc->record(1)->flags() & 0x40, 0x40); // the packet that stopped the capture
}

TEST_F(CaptureDocumentTest, BufferSizeWriteEmptiesOnlyWhenTheSizeChanges) {
    doc->StartCapture();
    for (int i = 0; i < 3; ++i)
        ASSERT_TRUE(accept(frame(60)));
    doc->StopCapture();
    doc->Tick();
    manager.calls.clear();
    SetPrefInt("Capture", "BufferSize", 64); // the same size
    EXPECT_EQ(doc->storedPackets(), 3u);
    EXPECT_EQ(doc->buffer().count(), 3u);
    EXPECT_EQ(manager.count("CaptureReset"), 0);
    EXPECT_EQ(manager.count("SettingsChanged"), 1);

    SetPrefInt("Capture", "BufferSize", 32);
    EXPECT_EQ(doc->storedPackets(), 0u);
    EXPECT_EQ(doc->buffer().count(), 0u);
    EXPECT_EQ(doc->allocatedSize(), 32u * 1024);
    EXPECT_EQ(manager.count("CaptureReset"), 1);
}

TEST_F(CaptureDocumentTest, ABufferSizeChangeWhileCapturingGoesOnInTheNewBuffer) {
    doc->StartCapture();
    ASSERT_TRUE(accept(frame(60)));
    SetPrefInt("Capture", "BufferSize", 128);
    EXPECT_TRUE(doc->IsCapturing());
    EXPECT_EQ(doc->allocatedSize(), 128u * 1024);
    ASSERT_TRUE(accept(frame(60)));
    doc->Tick();
    EXPECT_EQ(doc->storedPackets(), 1u);
}

TEST_F(CaptureDocumentTest, SlicingFollowsThePreferences) {
    SetPrefInt("Capture", "SliceLength", 100);
    SetPrefInt("Capture", "SlicingOn", 1);
    doc->StartCapture();
    ASSERT_TRUE(accept(frame(1514)));
    SetPrefInt("Capture", "SlicingOn", 0);
    ASSERT_TRUE(accept(frame(1514)));
    doc->Tick();
    EXPECT_EQ(doc->record(0)->sliceLength(), 100);
    EXPECT_EQ(doc->record(1)->sliceLength(), 0);
    EXPECT_EQ(doc->record(2), nullptr);
}

TEST_F(CaptureDocumentTest, FilterBroadcastsRebuildTheProgramAndTellTheView) {
    filters->filterChanged(-1);
    filters->setFilterMode(FiltDoc::kCaptureMatching);
    EXPECT_GE(manager.count("FiltersChanged"), 2);
    // Mode 1 with no checked filter keeps nothing.
    doc->StartCapture();
    EXPECT_FALSE(accept(frame(60)));
    filters->setFilterMode(FiltDoc::kCaptureAll);
    EXPECT_TRUE(accept(frame(60)));
}

// Emptying the buffer, by Clear All Packets or by a continuous-capture cycle, is no start
// trigger: a capture that waited goes on waiting and keeps only start-trigger packets.
TEST_F(CaptureDocumentTest, ClearOrACycleWhileWaitingGoesOnWaiting) {
    auto marked = std::make_unique<Filter>("experimental");
    marked->flags.offsetOn = 1;
    marked->flags.startTrigger = 1;
    marked->offsets = {{"type high", 12, 0x88, 0xFF, OFilter::kActive}};
    filters->addFilter(std::move(marked));
    Trigger* start = startTrigger();
    start->setFilterTrigger(true);
    start->setNotify(true); // notifies on every start-trigger packet, never starts capturing
    filters->startTriggerChanged();
    SetPrefInt("Capture", "StopWhenFull", 0);
    doc->StartCapture();
    ASSERT_EQ(doc->boardState(), kBoardWaiting);

    doc->ClearAllPackets();
    EXPECT_EQ(doc->boardState(), kBoardWaiting);
    EXPECT_EQ(manager.count("CaptureReset"), 2); // the trigger change, then the clear

    Bytes other = frame(1000);
    other[12] = 0x08; // not a start-trigger packet
    EXPECT_FALSE(accept(other));
    ASSERT_GT(fill(), 10); // start-trigger packets fill the buffer
    doc->Tick();
    EXPECT_EQ(manager.count("BufferCycled"), 1);
    EXPECT_EQ(doc->boardState(), kBoardWaiting);
    EXPECT_FALSE(accept(other));
    EXPECT_TRUE(accept(frame(60)));

    // A running capture still goes on running.
    start->setNotify(false);
    filters->startTriggerChanged();
    doc->StartCapture();
    ASSERT_EQ(doc->boardState(), kBoardCapturing);
    doc->ClearAllPackets();
    EXPECT_EQ(doc->boardState(), kBoardCapturing);
}

TEST_F(CaptureDocumentTest, WritePacketsWritesTheStoredPacketsAndReportsFailures) {
    doc->StartCapture();
    ASSERT_TRUE(accept(frame(60)));
    ASSERT_TRUE(accept(frame(1514)));
    doc->StopCapture();
    doc->Tick();
    doc->setPath("saved.pkt");
    EXPECT_EQ(doc->WritePackets(), 50u + 80 + 16 + 1518);
    const PacketFileContents file = ReadPacketFile("saved.pkt");
    EXPECT_EQ(file.fault, "");
    EXPECT_EQ(file.count, 2u);
    EXPECT_EQ(file.startTime, PacketFileTime(doc->startTime()));
    EXPECT_EQ(file.stopTime, PacketFileTime(doc->stopTime()));
    EXPECT_TRUE(doc->Commit());

    doc->setPath("missing/saved.pkt");
    EXPECT_EQ(doc->WritePackets(), 0u);
    const auto messages = notes.messages();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(
        messages[0].text,
        "The packet file could not be written:\r\nmissing/saved.pkt: No such file or directory");
    EXPECT_EQ(doc->storedPackets(), 2u); // nothing is lost
}

// ---- adapters ------------------------------------------------------------------------------

class AdapterChoiceTest : public ::testing::Test {
  protected:
    void SetUp() override {
        SetPrefInt("Capture", "BufferSize", 64);
        CreateTriggers();
        filters = std::make_unique<FiltDoc>();
        for (const char* name : {"veth0", "veth1", "veth2"})
            driver->adapters[name] = FakeAdapter{};
        table.entries = {{"veth0", {std::string("veth0"), std::string("Office")}},
                         {"veth1", {std::string("veth1"), std::string("Lab")}},
                         {"veth2", {std::string("veth2"), std::string("Office")}}};
    }
    void TearDown() override {
        filters.reset();
        DestroyTriggers();
    }
    std::unique_ptr<psCapDoc> makeDocument(bool withAdapters = true) {
        auto doc = std::make_unique<psCapDoc>(filters.get());
        doc->setAdapterListSource([this, withAdapters](DriverError*) {
            return withAdapters ? buildAdapterList(0, table, driver) : nullptr;
        });
        doc->setAdapterSelector(&selector);
        return doc;
    }

    RecordingNotifier notes;
    RecordingManager manager;
    ScriptedSelector selector;
    std::shared_ptr<FakeDriver> driver = std::make_shared<FakeDriver>();
    FakeTable table;
    std::unique_ptr<FiltDoc> filters;
};

TEST_F(AdapterChoiceTest, TheLastMatchingRememberedAdapterWinsAndIsRememberedAgain) {
    SetPrefString("Adapter", "AdapterName", "Office");
    {
        auto doc = makeDocument();
        doc->setCaptureManager(&manager);
        doc->SelectInitialAdapter();
        ASSERT_NE(doc->board(), nullptr);
        EXPECT_EQ(doc->board()->adapter().deviceName(), "veth2");
        EXPECT_EQ(selector.offered, 0u); // no dialog
        EXPECT_EQ(manager.count("AdapterChanged"), 2);
    }
    SetPrefString("Adapter", "AdapterName", "");
    {
        auto doc = makeDocument();
        doc->setCaptureManager(&manager);
        selector.choice = 1;
        doc->SelectInitialAdapter(); // nothing remembered: the dialog asks
        EXPECT_EQ(selector.shownOver, &manager);
        EXPECT_EQ(selector.offered, 3u);
        ASSERT_NE(doc->board(), nullptr);
        EXPECT_EQ(doc->board()->adapter().deviceName(), "veth1");
    }
    EXPECT_EQ(GetPrefString("Adapter", "AdapterName", ""), "Lab");
    EXPECT_EQ(GetPrefInt("Adapter", "AdapterMediaType", -1), 0);

    {
        auto doc = makeDocument();
        doc->setRememberAdapter(false); // a replayed file is not the user's adapter
        doc->AttachBoard(*(*buildAdapterList(0, table, driver))[0]);
    }
    EXPECT_EQ(GetPrefString("Adapter", "AdapterName", ""), "Lab");
}

TEST_F(AdapterChoiceTest, TheDialogOpensOnTheAdapterInUse) {
    auto doc = makeDocument();
    doc->setCaptureManager(&manager);
    // None in use: nothing preselected. Then the second "Office" (same description as the first)
    // is in use, and the dialog opens on it, not on its namesake.
    selector.choice = 2;
    doc->SelectAdapter();
    ASSERT_NE(doc->board(), nullptr);
    selector.choice = 1;
    doc->SelectAdapter();
    doc->SelectAdapter();
    EXPECT_EQ(selector.preselected, (std::vector<int>{-1, 2, 1}));
}

TEST_F(AdapterChoiceTest, NoAdaptersNoManagerOrNoSelectionAreReported) {
    {
        auto doc = makeDocument(false);
        doc->SelectInitialAdapter();
        doc->setCaptureManager(&manager);
        doc->SelectAdapter();
    }
    {
        auto doc = makeDocument();
        doc->SelectAdapter(); // no capture manager
        doc->setCaptureManager(&manager);
        selector.choice = -1;
        doc->SelectAdapter(); // OK without a choice and no board
        selector.ok = false;
        doc->SelectAdapter(); // cancel: nothing
        EXPECT_EQ(doc->board(), nullptr);
    }
    const auto m = notes.messages();
    ASSERT_EQ(m.size(), 4u);
    EXPECT_EQ(m[0].text, psCapDoc::kNoAdaptersAtStart);
    EXPECT_EQ(m[0].icon, NotifyIcon::Warning);
    EXPECT_EQ(m[1].text, psCapDoc::kNoAdaptersWhenChoosing);
    EXPECT_EQ(m[2].text, psCapDoc::kNoCaptureManager);
    EXPECT_EQ(m[2].icon, NotifyIcon::Error);
    EXPECT_EQ(m[3].text, psCapDoc::kNoAdapterSelected);
}

TEST_F(AdapterChoiceTest, MissingCaptureRightsAreNamedWhenNoAdapterIsFound) {
    auto doc = std::make_unique<psCapDoc>(filters.get());
    doc->setAdapterListSource([](DriverError* error) {
        *error = {driver_status::kPermissionDenied, "capture needs CAP_NET_RAW"};
        return std::unique_ptr<TAdapterList>();
    });
    doc->SelectInitialAdapter();
    ASSERT_EQ(notes.messages().size(), 1u);
    EXPECT_EQ(notes.messages()[0].text, std::string("capture needs CAP_NET_RAW\r\n\r\n") +
                                            psCapDoc::kNoAdaptersWithoutRights);
}

// A size that cannot be had stayed in the store, so every later start failed the same way (or,
// past a memory cgroup's limit, was killed): the document falls back to the default, says so,
// and keeps the default in the store.
TEST_F(AdapterChoiceTest, ABufferThatCannotBeHadGivesWayToTheDefaultWhichIsStored) {
    SetPrefInt("Capture", "BufferSize", 0x7FFFFFFF); // about 2 TB
    auto doc = makeDocument();
    ASSERT_EQ(notes.messages().size(), 1u);
    EXPECT_EQ(notes.messages()[0].text,
              "SetupBuffer: packet buffer too large\r\nThe buffer size of 2147483647 KB is not "
              "kept: the default of 2048 KB is used.");
    EXPECT_EQ(doc->allocatedSize(), 2048u * 1024);
    EXPECT_EQ(GetPrefInt("Capture", "BufferSize", 0), 2048);
    SetPrefInt("Capture", "BufferSize", 64);
    EXPECT_EQ(doc->allocatedSize(), 64u * 1024);
}

// The buffer is touched whole when it is made: one larger than the process may use got it killed
// (past a memory cgroup's limit, with no word). It is refused first, naming the limit, whether
// it is stored at start-up or written later.
TEST_F(AdapterChoiceTest, ABufferLargerThanTheProcessMayUseIsRefusedNamingTheLimit) {
    constexpr int32_t kTooLarge = 1024 * 1024; // 1 GiB
    SetPrefInt("Capture", "BufferSize", kTooLarge);
    std::unique_ptr<psCapDoc> doc;
    {
        ScopedAddressSpaceLimit limit(uint64_t(256) << 20);
        ASSERT_TRUE(limit.set());
        doc = makeDocument();
        SetPrefInt("Capture", "BufferSize", 4096);
        SetPrefInt("Capture", "BufferSize", kTooLarge);
    }
    ASSERT_EQ(notes.messages().size(), 2u);
    for (const auto& m : notes.messages()) {
        EXPECT_EQ(m.text.rfind("SetupBuffer: packet buffer too large:\r\na buffer of 1,048,576 KB "
                               "does not fit in the memory this process may use: the address-space "
                               "limit of the process (RLIMIT_AS",
                               0),
                  0u)
            << m.text;
        EXPECT_NE(m.text.find("The buffer size of 1048576 KB is not kept: the default of 2048 KB "
                              "is used."),
                  std::string::npos)
            << m.text;
    }
    EXPECT_EQ(doc->allocatedSize(), 2048u * 1024);
    EXPECT_EQ(GetPrefInt("Capture", "BufferSize", 0), 2048);
}

} // namespace

TEST_F(CaptureDocumentTest, CaptureThreadMessagesWakeTheTickWhichShowsThem) {
    SetPrefInt("Capture", "CaptureBufferCount", 0); // the thread cannot set up and says why
    int forwarded = 0;
    doc->setWakeHandler([&] { ++forwarded; });
    doc->StartCapture();
    EXPECT_TRUE(doc->waitForWake(std::chrono::steady_clock::now() + std::chrono::seconds(5)));
    EXPECT_EQ(forwarded, 1);
    EXPECT_TRUE(notes.messages().empty()) << "shown on the interface thread only";
    doc->Tick();
    ASSERT_EQ(notes.messages().size(), 1u);
    EXPECT_NE(notes.messages()[0].text.find("CaptureBufferCount"), std::string::npos);
}

// Mended: continuous capture lost the frames that arrived between "buffer full" and the next
// tick, and those that arrived while the full buffer was written; the counts covered only the
// last buffer. Through the capture thread, every frame now lands in a stored file or in the
// buffer (or the discarded buffer, for a discard), none is lost, and the totals cover the run.
TEST_F(CaptureDocumentTest, ContinuousCaptureThroughTheThreadLosesNoFrame) {
    constexpr int kFrames = 150;
    SetPrefInt("Capture", "BufferSize", 1); // 1 KB: eleven 60-byte frames
    SetPrefInt("Capture", "StopWhenFull", 0);
    SetPrefInt("Capture", "MaxFileSize", 10);
    ASSERT_EQ(mkdir("cont", 0755), 0);
    SetPrefString("Capture", "QuickSaveFileName", "cont/run");
    for (const bool store : {true, false}) {
        SCOPED_TRACE(store ? "stored" : "discarded");
        SetPrefInt("Capture", "DiscardWhenFull", store ? 0 : 1);
        manager.calls.clear();
        doc->ResetCapture(true);
        doc->StartCapture();
        ASSERT_TRUE(doc->IsCapturing());
        FakeHandle& handle = *driver->last;
        for (int i = 0; i < kFrames; ++i) {
            Bytes f = frame(60);
            f[14] = uint8_t(i);
            handle.inject(f);
        }
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (doc->totalSeenPackets() < kFrames && std::chrono::steady_clock::now() < deadline) {
            doc->waitForWake(std::chrono::steady_clock::now() + std::chrono::milliseconds(200));
            doc->Tick();
        }
        doc->StopCapture();
        doc->Tick();
        EXPECT_EQ(doc->totalSeenPackets(), uint64_t(kFrames));
        EXPECT_EQ(doc->totalStoredPackets(), uint64_t(kFrames));
        EXPECT_EQ(doc->lostWhileFull(), 0u);
        const CaptureStatistics& figures = doc->statistics();
        EXPECT_EQ(figures.lost(), 0u);
        const int cycles = manager.count("BufferCycled");
        EXPECT_GE(cycles, kFrames / 11);

        // The frames of the last buffer are the last ones sent, in order.
        const uint32_t inBuffer = doc->storedPackets();
        ASSERT_GT(inBuffer, 0u);
        for (uint32_t i = 0; i < inBuffer; ++i)
            EXPECT_EQ(doc->record(i)->data()[14], uint8_t(kFrames - inBuffer + i));
        // The figures shown: the run's totals, the buffer's own count, and what was thrown away.
        EXPECT_EQ(figures.runSeenPackets, uint64_t(kFrames));
        EXPECT_EQ(figures.runStoredPackets, uint64_t(kFrames));
        EXPECT_EQ(figures.storedPackets, inBuffer);
        EXPECT_EQ(figures.discarded, store ? 0u : uint64_t(kFrames - inBuffer));
        EXPECT_EQ(figures.notStored, 0u);
        if (!store)
            continue;
        // Stored: the files and the buffer hold every frame once, in order.
        std::vector<uint8_t> numbers;
        const auto names = filesIn("cont");
        EXPECT_EQ(int(names.size()), cycles);
        for (const std::string& name : names)
            for (const PacketFileRecord& r : ReadPacketFile("cont/" + name).records)
                numbers.push_back(r.data[14]);
        std::sort(numbers.begin(), numbers.end());
        EXPECT_EQ(numbers.size() + inBuffer, size_t(kFrames));
        for (size_t i = 0; i < numbers.size(); ++i)
            ASSERT_EQ(numbers[i], uint8_t(i));
    }
}

// A frame that is still refused (here: the capture stops when full) is counted, as the kernel's
// drops are, and the totals survive the buffer.
TEST_F(CaptureDocumentTest, FramesRefusedWhileTheBufferIsFullAreCounted) {
    doc->StartCapture();
    const int stored = fill();
    EXPECT_FALSE(accept(frame(1000)));
    doc->Tick();
    EXPECT_FALSE(doc->IsCapturing());
    EXPECT_EQ(doc->lostWhileFull(), 2u); // the frame that found it full, and the one after
    EXPECT_EQ(doc->statistics().lost(), 2u);
    EXPECT_EQ(doc->totalStoredPackets(), uint64_t(stored));
    doc->ResetCapture(true); // a user start or clear begins the counts again
    EXPECT_EQ(doc->lostWhileFull(), 0u);
    EXPECT_EQ(doc->totalStoredPackets(), 0u);
}

// "Overwrite oldest packets" with a stop trigger on frame 3,500 of 4,000, 100 ms apart by their
// stamps, into a 1 MB buffer: the buffer holds one run of consecutive frames ending at the
// trigger frame (or at the last frame of the stop delay), oldest first, in the saved file too.
struct OverwriteCase {
    const char* name;
    int32_t stopDelay; // seconds
    uint32_t lastKept; // the frame number the run ends at
};

class OverwriteCapture : public CaptureDocumentTest,
                         public ::testing::WithParamInterface<OverwriteCase> {};

TEST_P(OverwriteCapture, KeepsTheLastBufferFullUpToTheStopTriggerAndItsDelay) {
    const OverwriteCase& c = GetParam();
    constexpr uint32_t kFrames = 4000, kTrigger = 3500;
    auto numbered = [](uint32_t number) {
        Bytes f = frame(300);
        std::memcpy(f.data() + 14, &number, 4);
        f[20] = number == kTrigger ? 0xEE : 0x00;
        return f;
    };
    auto numberOf = [](const uint8_t* data) {
        uint32_t number;
        std::memcpy(&number, data + 14, 4);
        return number;
    };
    auto marked = std::make_unique<Filter>("the event");
    marked->flags.offsetOn = 1;
    marked->flags.stopTrigger = 1;
    marked->offsets = {{"mark", 20, 0xEE, 0xFF, OFilter::kActive}};
    filters->addFilter(std::move(marked));
    Trigger* stop = stopTrigger();
    stop->setFilterTrigger(true);
    stop->setStartStopCapture(true);
    stop->setStopDelay(c.stopDelay);
    stop->setNotify(true);
    stop->message().setEnabled(true);
    stop->message().setText("the event");
    UpdateStopTriggerCode();
    filters->stopTriggerChanged();

    SetPrefInt("Capture", "BufferSize", 1024);
    SetPrefInt("Capture", "StopWhenFull", 0);
    SetPrefInt("Capture", "OverwriteWhenFull", 1);
    doc->ResetCapture(true);
    ASSERT_TRUE(doc->buffer().overwriting());
    doc->StartCapture();
    // The frames' own stamps are the clock: 100 ms apart from now on.
    const uint64_t first = driverStampNow();
    for (uint32_t i = 0; i < kFrames; ++i) {
        {
            TBoard* board = doc->board();
            const TBoard::Guard guard(*board);
            const Bytes f = numbered(i);
            board->AcceptFrame(f.data(), f.size(), 300, first + uint64_t(i) * 1000000);
        }
        if (i % 100 == 99)
            doc->Tick(); // the processors follow the moving front while the capture goes on
    }
    doc->Tick();
    ASSERT_EQ(doc->boardState(), kBoardReady);

    const uint32_t held = doc->storedPackets();
    ASSERT_EQ(held, doc->buffer().count());
    // About a buffer-full: 320 bytes a record, the room of one largest record left free.
    EXPECT_GT(held, 2900u);
    EXPECT_LT(held, 3300u);
    EXPECT_EQ(doc->overwrittenPackets(), c.lastKept + 1 - held);
    EXPECT_EQ(doc->totalStoredPackets(), c.lastKept + 1u);
    for (uint32_t k = 0; k < held; ++k)
        ASSERT_EQ(numberOf(doc->record(k)->data()), c.lastKept + 1 - held + k) << k;
    // The trigger frame keeps its flag; every packet reached the processors once, and the
    // trigger notified once.
    const uint32_t triggerAt = held - 1 - (c.lastKept - kTrigger);
    EXPECT_EQ(doc->record(triggerAt)->flags() & 0x40, 0x40);
    EXPECT_EQ(doc->processor().processed(), c.lastKept + 1);
    EXPECT_EQ(notes.messages().size(), 1u);

    doc->setPath("event.pkt");
    ASSERT_GT(doc->WritePackets(), 0u);
    const PacketFileContents file = ReadPacketFile("event.pkt");
    ASSERT_EQ(file.fault, "");
    ASSERT_EQ(file.records.size(), held);
    for (uint32_t k = 0; k < held; ++k)
        ASSERT_EQ(numberOf(file.records[k].data.data()), c.lastKept + 1 - held + k) << k;
    EXPECT_EQ(file.records[triggerAt].flags & 0x40, 0x40);
}

INSTANTIATE_TEST_SUITE_P(CaptureDocumentTest, OverwriteCapture,
                         ::testing::Values(OverwriteCase{"AtOnce", 0, 3500},
                                           // 30 s of frames 100 ms apart follow the event
                                           OverwriteCase{"StopDelay", 30, 3800}),
                         [](const auto& info) { return std::string(info.param.name); });

// The utilization the shells show: while capturing, the rate of the last second, which falls to
// 0 once the traffic stops (and the panel hears of every step); after the stop, the capture's
// average, the same however often it is looked at.
TEST_F(CaptureDocumentTest, UtilizationIsTheLastSecondsRateThenTheCapturesAverage) {
    int64_t now = 1000000;
    doc->setClock([&] { return now; });
    doc->ResetCapture(true);
    doc->StartCapture();
    ASSERT_TRUE(doc->IsCapturing());
    // Ten 60-byte frames (64 with the check sequence, 72 with the preamble) a second, for 2 s.
    for (int tick = 1; tick <= 10; ++tick) {
        for (int i = 0; i < 2; ++i)
            ASSERT_TRUE(accept(frame(60)));
        now += 200000;
        doc->Tick();
    }
    const CaptureStatistics& figures = doc->statistics();
    EXPECT_TRUE(figures.running);
    EXPECT_EQ(figures.elapsed, 2000000u);
    EXPECT_DOUBLE_EQ(figures.kbitsLastInterval, 5.76);
    EXPECT_DOUBLE_EQ(figures.kbitsOverCapture, 5.76);
    EXPECT_DOUBLE_EQ(figures.utilization(), 5.76);

    // The traffic stops: the figure falls, tick by tick, and reaches 0 within the second.
    manager.calls.clear();
    for (int tick = 1; tick <= 6; ++tick) {
        now += 200000;
        doc->Tick();
    }
    EXPECT_EQ(figures.utilization(), 0.0);
    EXPECT_GE(manager.count("StatisticsChanged"), 5);
    EXPECT_DOUBLE_EQ(figures.kbitsOverCapture, 5.76 * 2.0 / 3.2);

    // Stopped: the average over the capture, 3.2 s, whenever and however often it is read.
    now += 200000;
    doc->StopCapture();
    const double average = 20 * 72 * 8 / 3.4 / 1000.0;
    EXPECT_DOUBLE_EQ(figures.utilization(), average);
    manager.calls.clear();
    for (int tick = 0; tick < 3; ++tick) {
        now += 5000000;
        doc->Tick();
        EXPECT_DOUBLE_EQ(doc->statistics().utilization(), average);
    }
    EXPECT_EQ(manager.count("StatisticsChanged"), 0);
    // A clear starts a new run with nothing in it.
    doc->ClearAllPackets();
    EXPECT_EQ(doc->statistics().utilization(), 0.0);
    EXPECT_EQ(doc->statistics().runSeenPackets, 0u);
}

// The figures a shell formats come from one snapshot: the buffer's bytes, its usage and the
// losses, taken under the board's lock at the tick.
TEST_F(CaptureDocumentTest, StatisticsHoldTheBuffersBytesAndTheLosses) {
    doc->ResetCapture(true);
    doc->StartCapture();
    FakeHandle& handle = *driver->last;
    handle.droppedFrames = 3;
    const int stored = fill();
    EXPECT_FALSE(accept(frame(1000)));
    doc->Tick();
    const CaptureStatistics& figures = doc->statistics();
    EXPECT_FALSE(figures.running);
    EXPECT_EQ(figures.bytesAvailable, 0u);
    EXPECT_EQ(figures.bytesUsed, doc->buffer().bytesUsed());
    EXPECT_DOUBLE_EQ(figures.usage, 1.0);
    EXPECT_EQ(figures.runStoredPackets, uint64_t(stored));
    EXPECT_EQ(figures.lostWhileFull, 2u);
    EXPECT_EQ(figures.kernelDrops, 3u);
    EXPECT_EQ(figures.lost(), 5u);
    // A clear after the stop takes the system's drops of that capture out of the count.
    doc->ClearAllPackets();
    EXPECT_EQ(doc->statistics().lost(), 0u);
    EXPECT_EQ(doc->statistics().bytesUsed, 0u);
    EXPECT_EQ(doc->statistics().bytesAvailable, 64u * 1024);
}

TEST(UtilizationKbits, CountsThePreambleOfEveryFrame) {
    const struct {
        uint64_t bytes, packets, microseconds;
        double kbits;
    } rows[] = {
        {640, 10, 1000000, 5.76}, // ten 60-byte frames (64 counted) in a second
        {640, 10, 2000000, 2.88}, // the same over two
        {1518, 1, 1000, 12208.0}, // one full frame in a millisecond
        {640, 10, 0, 0.0},        // no time: nothing
    };
    for (const auto& r : rows)
        EXPECT_DOUBLE_EQ(UtilizationKbits(r.bytes, r.packets, r.microseconds), r.kbits)
            << r.bytes << " bytes over " << r.microseconds << " us";
}

TEST(RateMeter, SlidesOverTheLastSecondAndStartsAgainWhenTheTotalGoesBack) {
    RateMeter meter;
    EXPECT_EQ(meter.perSecond(), 0.0);
    meter.restart(0, 0);
    EXPECT_EQ(meter.perSecond(), 0.0); // no time yet
    meter.add(100000, 50);
    EXPECT_DOUBLE_EQ(meter.perSecond(), 500.0); // over the first moments
    for (int64_t t = 200000; t <= 3000000; t += 100000)
        meter.add(t, uint64_t(t / 1000)); // 1,000 a second
    EXPECT_DOUBLE_EQ(meter.perSecond(), 1000.0);
    // Ticks come irregularly (a wanted tick between two periodic ones): still the last second.
    meter.add(3050000, 3050);
    meter.add(3100000, 3100);
    EXPECT_NEAR(meter.perSecond(), 1000.0, 1e-9);
    // The total stops growing: half a second later about half the rate, and none once a kept
    // sample after the last growth is a second old (with ticks every 200 ms: 1.2 s at most).
    meter.add(3600000, 3100);
    EXPECT_NEAR(meter.perSecond(), 500.0, 130.0);
    meter.add(4200000, 3100);
    EXPECT_LT(meter.perSecond(), 100.0);
    meter.add(4600000, 3100); // the sample of 3.6 s is a second old
    EXPECT_EQ(meter.perSecond(), 0.0);
    // A total that went back (the counts were cleared) starts again from it.
    meter.add(4700000, 10);
    EXPECT_EQ(meter.perSecond(), 0.0);
    meter.add(4800000, 110);
    EXPECT_DOUBLE_EQ(meter.perSecond(), 1000.0);
}
