/*
 * Checks triggers from their stored settings to their effects: loading and saving through the
 * per-user settings, the byte program built from the time and filter conditions, and the sounds
 * and messages sent to the notifier. A named trigger reads its settings when constructed, and its
 * setters change only the object until it is saved. The settings store, the start and stop
 * triggers, the main filter set and the current notifier are shared by the whole process, so the
 * fixture and local objects set them up for each test. Tests that need the global triggers save
 * settings first and then call CreateTriggers, which loads them.
 */
#include "triggers/trigger.h"

#include "filters/filter.h"
#include "filters/filter_pack.h"
#include "filters/filter_set.h"
#include "filters/flag_accessor.h"
#include "filters/packet_processor.h"
#include "platform/broadcaster.h"
#include "platform/preferences.h"
#include "storage/packet_buffer.h"
#include "support/key_recorder.h"
#include "testing/recording_notifier.h"

#include <QSettings>

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace {

// What the store holds on disk, read past the store itself.
QVariant stored(const QString& path) {
    QSettings s(QSettings::NativeFormat, QSettings::UserScope, "Orvendel", "Tracelet");
    // Without this, a key missing from the user's file would be looked up in the organization-wide
    // and system-wide settings, and a key never written could seem to be stored.
    s.setFallbacksEnabled(false);
    return s.value("3.0/" + path);
}

// Constructing the recorder is enough to receive the notifications; no test installs it. It is a
// member, so it still exists while TearDown destroys the triggers.
class TriggerTest : public ::testing::Test {
  protected:
    // The store is emptied before each test rather than after it, because DestroyTriggers in
    // TearDown saves the live triggers and would fill it again. The sync writes the removal out at
    // once, for the other QSettings objects to see.
    void SetUp() override {
        QSettings s(QSettings::NativeFormat, QSettings::UserScope, "Orvendel", "Tracelet");
        s.clear();
        s.sync();
    }
    void TearDown() override { DestroyTriggers(); }
    RecordingNotifier recorder;
};

// Turns on every switch, all of them off by default, so that a setting lost on the way shows up in
// a comparison. Nothing is saved here; the caller does that.
Trigger makeTrigger(const char* name) {
    Trigger t(name);
    t.setTimeTrigger(true);
    t.setFilterTrigger(true);
    // Loading replaces a time already past with the current one, so only a time ahead of now
    // survives a round trip unchanged.
    t.setTriggerTime(CurrentTriggerTime() + 3600);
    t.setStartStopCapture(true);
    t.setNotify(true);
    t.sound().setEnabled(true);
    t.sound().setText("Trigger.wav");
    t.message().setEnabled(true);
    // The CR LF pair checks that a line break survives the settings file.
    t.message().setText("Line one\r\nline two");
    return t;
}

// Flag selectors are compared by address: both triggers must point to the same flag object. EXPECT
// rather than ASSERT lets one run report every differing setting.
void expectSameSettings(const Trigger& a, const Trigger& b) {
    EXPECT_EQ(a.name(), b.name());
    EXPECT_EQ(a.isStart(), b.isStart());
    EXPECT_EQ(a.timeTrigger(), b.timeTrigger());
    EXPECT_EQ(a.filterTrigger(), b.filterTrigger());
    EXPECT_EQ(a.triggerTime(), b.triggerTime());
    EXPECT_EQ(a.startStopCapture(), b.startStopCapture());
    EXPECT_EQ(a.notify(), b.notify());
    EXPECT_EQ(a.sound().enabled(), b.sound().enabled());
    EXPECT_EQ(a.sound().text(), b.sound().text());
    EXPECT_EQ(a.message().enabled(), b.message().enabled());
    EXPECT_EQ(a.message().text(), b.message().text());
    EXPECT_EQ(a.flagSelector(), b.flagSelector());
}

TEST_F(TriggerTest, LoadingAnEmptyStoreGivesTheDefaultsAndWritesThemBack) {
    // The default time is the moment of loading. The clock may tick during the test, so the value
    // is held between a reading before and one after.
    const int32_t before = CurrentTriggerTime();
    const Trigger start(Trigger::kStartName);
    const int32_t after = CurrentTriggerTime();
    EXPECT_TRUE(start.isStart());
    EXPECT_FALSE(start.timeTrigger() || start.filterTrigger() || start.startStopCapture() ||
                 start.notify() || start.sound().enabled() || start.message().enabled());
    EXPECT_EQ(start.sound().text(), "");
    EXPECT_EQ(start.message().text(), "");
    EXPECT_GE(start.triggerTime(), before);
    EXPECT_LE(start.triggerTime(), after);

    for (const char* key : {"TimeTrigger", "FilterTrigger", "TriggerTime", "StartStopCapture",
                            "Notify", "PlaySound", "Sound", "ShowMessage", "Message"}) {
        EXPECT_TRUE(stored(QString("Start Trigger/") + key).isValid()) << key;
    }
    // The time written back must be the very one the object holds, not a second reading of the
    // clock.
    EXPECT_EQ(stored("Start Trigger/TriggerTime").toInt(), start.triggerTime());
}

TEST_F(TriggerTest, OnlyTheExactStartNameMakesAStartTrigger) {
    EXPECT_TRUE(Trigger("Start Trigger").isStart());
    EXPECT_FALSE(Trigger("Stop Trigger").isStart());
    EXPECT_FALSE(Trigger("start trigger").isStart());
    // A trigger without a name counts as a start trigger although its name is empty, so isStart()
    // cannot be replaced by a comparison with kStartName.
    Trigger unnamed;
    EXPECT_TRUE(unnamed.isStart());
    EXPECT_EQ(unnamed.name(), "");
    EXPECT_EQ(unnamed.flagSelector(), &trigStartFlag());
}

TEST_F(TriggerTest, SaveAndLoadRoundTripMovesAPastTimeToNow) {
    const Trigger saved = makeTrigger(Trigger::kStopName);
    saved.SaveToPreferences();
    expectSameSettings(Trigger(Trigger::kStopName), saved);

    Trigger past = saved;
    // 1000 lies far in the past, so loading yields the current time instead; the other settings,
    // such as the message, are kept.
    past.setTriggerTime(1000);
    past.SaveToPreferences();
    const int32_t before = CurrentTriggerTime();
    const Trigger loaded(Trigger::kStopName);
    EXPECT_GE(loaded.triggerTime(), before);
    EXPECT_LE(loaded.triggerTime(), CurrentTriggerTime());
    EXPECT_EQ(loaded.message().text(), "Line one\r\nline two");
    // The store keeps the old time until the trigger is saved again.
    EXPECT_EQ(stored("Stop Trigger/TriggerTime").toInt(), 1000);
}

TEST_F(TriggerTest, SavingWritesTheNineKeysInOrderAndAnUnnamedTriggerNothing) {
    KeyRecorder keys;
    RegisterPreferenceListener(&keys);
    // The name is the settings group, as in "Start Trigger/Notify"; with an empty name there is no
    // group to write to.
    Trigger().SaveToPreferences();
    EXPECT_TRUE(keys.keys.empty());
    // The constructor also writes defaults into the empty store, yet the list below holds each key
    // once: only the explicit save may show up at the listener.
    makeTrigger(Trigger::kStartName).SaveToPreferences();
    const std::vector<std::string> expected = {
        "TimeTrigger", "FilterTrigger", "TriggerTime", "StartStopCapture", "Notify",
        "PlaySound",   "Sound",         "ShowMessage", "Message"};
    EXPECT_EQ(keys.keys, expected);
}

TEST_F(TriggerTest, ATriggerWithoutConditionBuildsNoProgram) {
    // The two low bits run through all combinations of the actions, for example bits = 2 gives
    // notify without start/stop. Actions alone are no condition, so the result stays null.
    for (int bits = 0; bits < 4; ++bits) {
        Trigger t(Trigger::kStartName);
        t.setStartStopCapture(bits & 1);
        t.setNotify(bits & 2);
        EXPECT_EQ(t.BuildTriggerProgram(), nullptr) << bits;
    }
}

TEST_F(TriggerTest, ATimeOnlyProgramIsTheTimeTestAndTheEndMarker) {
    Trigger t(Trigger::kStartName);
    t.setTimeTrigger(true);
    t.setTriggerTime(0x12345678);
    const auto program = t.BuildTriggerProgram();
    ASSERT_NE(program, nullptr);
    // The time follows 0xAE as four bytes, lowest first: 0x12345678 becomes 78 56 34 12. Four 0xAF
    // bytes close the program.
    const std::vector<uint8_t> expected = {0xAE, 0x78, 0x56, 0x34, 0x12, 0xAF, 0xAF, 0xAF, 0xAF};
    EXPECT_EQ(program->bytes(), expected);

    t.setTriggerTime(-2);
    // Negative times keep their two's complement form: -2 is 0xFFFFFFFE, stored as FE FF FF FF.
    const std::vector<uint8_t> negative = {0xAE, 0xFE, 0xFF, 0xFF, 0xFF, 0xAF, 0xAF, 0xAF, 0xAF};
    EXPECT_EQ(t.BuildTriggerProgram()->bytes(), negative);
}

// A filter that matches frames with a CRC or alignment error, marked for the given triggers.
std::unique_ptr<Filter> errorFilter(const char* name, bool start, bool stop, bool exclude) {
    auto f = std::make_unique<Filter>(name);
    f->flags.errorOn = 1;
    f->flags.crcAlign = 1;
    f->flags.startTrigger = start;
    f->flags.stopTrigger = stop;
    f->flags.exclude = exclude;
    return f;
}

// Asks the filter set directly for its part of the program. The expected bytes thus come from the
// same generator the trigger relies on, and the tests check what the trigger puts around them, not
// the filter encoding.
std::vector<uint8_t> selection(const FiltDoc& set, const EnableFlag& flags) {
    FilterPack pack;
    set.buildGroupProgram(pack, flags);
    return pack.bytes();
}

std::vector<uint8_t> concat(std::initializer_list<std::vector<uint8_t>> parts) {
    std::vector<uint8_t> out;
    for (const auto& p : parts)
        out.insert(out.end(), p.begin(), p.end());
    return out;
}

TEST_F(TriggerTest, ProgramsWithAFilterConditionCarryTheSetsSelection) {
    const std::vector<uint8_t> pad = {0xAF, 0xAF, 0xAF, 0xAF};
    const std::vector<uint8_t> time = {0xAE, 0x00, 0x10, 0x00, 0x00};
    const std::vector<uint8_t> never = {0xA8};

    Trigger stop(Trigger::kStopName);
    stop.setFilterTrigger(true);
    // Without a filter set nothing is marked: the selection never matches.
    EXPECT_EQ(stop.BuildTriggerProgram()->bytes(), concat({never, pad}));

    FiltDoc set;
    // Constructing the set makes it the main one, which is how BuildTriggerProgram finds it
    // without being handed it.
    ASSERT_EQ(mainFilterSet(), &set);
    // This filter is marked for the start trigger alone, so the stop trigger's program must stay
    // the one that never matches.
    set.addFilter(errorFilter("start only", true, false, false));
    EXPECT_EQ(stop.BuildTriggerProgram()->bytes(), concat({never, pad}));

    set.addFilter(errorFilter("stop", false, true, false));
    // Marked for both triggers, so it enters both selections; "start only" and "stop" are what
    // make the two differ.
    set.addFilter(errorFilter("stop excluded", true, true, true));
    const std::vector<uint8_t> stopSelection = selection(set, trigStopFlag());
    ASSERT_GT(stopSelection.size(), 2u);
    EXPECT_EQ(stopSelection[0], 0xA4);
    EXPECT_EQ(stop.BuildTriggerProgram()->bytes(), concat({stopSelection, pad}));

    stop.setTimeTrigger(true);
    stop.setTriggerTime(0x1000);
    // With both conditions the time test comes before the selection, behind a two-byte prefix that
    // a single condition does without. The time 0x1000 appears as 00 10 00 00.
    EXPECT_EQ(stop.BuildTriggerProgram()->bytes(),
              concat({{0xA4, 0x02}, time, stopSelection, pad}));

    Trigger start(Trigger::kStartName);
    start.setFilterTrigger(true);
    const std::vector<uint8_t> startSelection = selection(set, trigStartFlag());
    EXPECT_NE(startSelection, stopSelection);
    EXPECT_EQ(start.BuildTriggerProgram()->bytes(), concat({startSelection, pad}));
    EXPECT_EQ(start.flagSelector(), &trigStartFlag());
    EXPECT_EQ(stop.flagSelector(), &trigStopFlag());
}

TEST_F(TriggerTest, TheStopCodeFollowsTheStopTriggersStartStopCapture) {
    // The flag objects outlive each round, so the third one shows that the code also changes back
    // from 0x2000 to 0x3000.
    for (bool stops : {true, false, true}) {
        Trigger stop(Trigger::kStopName);
        stop.setStartStopCapture(stops);
        stop.SaveToPreferences();
        CreateTriggers();
        EXPECT_EQ(trigStopFlag().kindCode(), stops ? 0x3000 : 0x2000);
        EXPECT_EQ(trigStartFlag().kindCode(), 0x4000);
    }
}

TEST_F(TriggerTest, AStoredTriggerPacketFiresItsTriggerOnce) {
    Trigger start(Trigger::kStartName);
    start.setNotify(true);
    start.sound().setEnabled(true);
    start.sound().setText("start.wav");
    start.SaveToPreferences();
    Trigger stop(Trigger::kStopName);
    stop.setNotify(true);
    stop.sound().setEnabled(true);
    stop.sound().setText("stop.wav");
    stop.SaveToPreferences();
    CreateTriggers();

    PacketBuffer buffer;
    buffer.SetupBuffer(64 * 1024);
    PktProcMgr manager;
    manager.setPacketBuffer(&buffer);
    PktProc1 processor(manager);
    // The top hex digit decides: 4 fires the start trigger, 2 and 3 both fire the stop trigger,
    // while 0x0004 and 0xFFFF fire nothing. Six packets therefore give four sounds, in packet
    // order.
    for (uint16_t code : {0x4001, 0x2002, 0x3003, 0x0004, 0xFFFF, 0x4005}) {
        std::vector<uint8_t> frame(60, 0);
        PacketRecord* r = buffer.ReserveRecord(frame.data(), frame.size(), 60, 0, nullptr);
        ASSERT_NE(r, nullptr);
        buffer.CommitRecord(r, code, 0);
    }
    manager.catchUp();
    const std::vector<std::string> expected = {"sound:start.wav", "sound:stop.wav",
                                               "sound:stop.wav", "sound:start.wav"};
    EXPECT_EQ(recorder.calls(), expected);

    // Processed again (after a reset), the cleared packets notify no more.
    manager.resetAll(false);
    for (uint32_t i = 0; i < buffer.count(); ++i) {
        // The code is read back from the index, where the first pass has cleared it; feeding the
        // original codes here would fire the triggers again.
        const PacketIndexEntry e = buffer.indexEntry(i);
        Packet p(buffer.record(i), int32_t(i), e.code, e.second);
        manager.feedNew(p);
    }
    EXPECT_EQ(recorder.calls().size(), 4u);

    // Without triggers nothing fires.
    DestroyTriggers();
    const PacketIndexEntry e = buffer.indexEntry(0);
    // The code 0x4001 is given by hand instead of the cleared one, so that only the absence of
    // triggers can keep this packet silent.
    Packet p(buffer.record(0), 0, 0x4001, e.second);
    manager.feedNew(p);
    EXPECT_EQ(recorder.calls().size(), 4u);
}

TEST_F(TriggerTest, FireActionsFollowsNotifyAndTheActionSwitches) {
    struct Case {
        bool notify, sound, message;
        std::vector<std::string> calls;
    };
    // Notify is the master switch: without it neither action runs, even when both are enabled.
    // With it each action follows its own switch, the sound coming before the message.
    const Case cases[] = {
        {false, true, true, {}},
        {true, false, false, {}},
        {true, true, false, {"sound:Trigger.wav"}},
        {true, false, true, {"message:Trigger:Line one\r\nline two"}},
        {true, true, true, {"sound:Trigger.wav", "message:Trigger:Line one\r\nline two"}},
    };
    for (const Case& c : cases) {
        // A notifier of its own for each case takes over from the fixture's and starts with an
        // empty call list.
        RecordingNotifier local;
        Trigger t = makeTrigger(Trigger::kStartName);
        t.setNotify(c.notify);
        t.sound().setEnabled(c.sound);
        t.message().setEnabled(c.message);
        t.FireActions();
        EXPECT_EQ(local.calls(), c.calls) << c.notify << c.sound << c.message;
        for (const auto& m : local.messages())
            EXPECT_EQ(m.icon, NotifyIcon::None);
    }
}

// A notifier whose message box, while open, runs something else (as a modal loop would).
class ReentrantNotifier : public RecordingNotifier {
  public:
    std::function<void()> whileOpen;
    void showMessage(const std::string& text, const std::string& caption,
                     NotifyIcon icon) override {
        // Recorded before the callback runs, so the call list shows the outer message ahead of
        // whatever happens while its box is open.
        RecordingNotifier::showMessage(text, caption, icon);
        if (whileOpen) {
            // Run from a local, so the callable stays alive even if whileOpen is assigned anew
            // during the run.
            auto run = std::move(whileOpen);
            run();
        }
    }
};

TEST_F(TriggerTest, AnOpenMessageBoxKeepsASecondOneFromOpeningAndCopiesKeepBusy) {
    ReentrantNotifier notifier;
    Trigger t = makeTrigger(Trigger::kStopName);
    bool busyWhileOpen = false;
    bool copyBusy = false;
    notifier.whileOpen = [&] {
        busyWhileOpen = t.message().busy();
        // A copy made while the box is open takes over the busy state, so it would not open a
        // second box either.
        copyBusy = Trigger(t).message().busy();
        t.FireActions();
    };
    t.FireActions();
    EXPECT_TRUE(busyWhileOpen);
    EXPECT_TRUE(copyBusy);
    EXPECT_FALSE(t.message().busy());
    // The outer firing gives the sound and the message; the nested one adds only its sound,
    // because the message is still busy.
    const std::vector<std::string> expected = {
        "sound:Trigger.wav", "message:Trigger:Line one\r\nline two", "sound:Trigger.wav"};
    EXPECT_EQ(notifier.calls(), expected);

    // Once the box is closed, the next firing shows it again.
    t.FireActions();
    EXPECT_EQ(notifier.messages().size(), 2u);
}

TEST_F(TriggerTest, CreateLoadsBothTriggersAndDestroySavesThem) {
    // Only the stop trigger is saved beforehand, so its start/stop setting checked below must come
    // from the store, while the start trigger begins with defaults.
    makeTrigger(Trigger::kStopName).SaveToPreferences();
    EXPECT_EQ(startTrigger(), nullptr);
    CreateTriggers();
    ASSERT_NE(startTrigger(), nullptr);
    ASSERT_NE(stopTrigger(), nullptr);
    EXPECT_EQ(startTrigger()->name(), "Start Trigger");
    EXPECT_TRUE(startTrigger()->isStart());
    EXPECT_EQ(stopTrigger()->name(), "Stop Trigger");
    EXPECT_FALSE(stopTrigger()->isStart());
    EXPECT_TRUE(stopTrigger()->startStopCapture());

    // These changes live only in the object; finding them in the store afterwards proves that
    // DestroyTriggers saves before it deletes.
    startTrigger()->setNotify(true);
    startTrigger()->message().setText("changed at exit");
    DestroyTriggers();
    EXPECT_EQ(startTrigger(), nullptr);
    EXPECT_EQ(stopTrigger(), nullptr);
    EXPECT_EQ(stored("Start Trigger/Notify").toInt(), 1);
    EXPECT_EQ(stored("Start Trigger/Message").toString(), "changed at exit");
}

} // namespace
