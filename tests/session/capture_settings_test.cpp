// The "Capture" settings as one value: the defaults the capture has always read with, written
// back when missing, and a store that writes (and so announces) only what changed.

#include "session/capture_settings.h"

#include "platform/broadcaster.h"
#include "platform/preferences.h"

#include <QSettings>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

class KeyRecorder : public TListener {
  public:
    void notify(int32_t code, void* argument) override {
        if (code == PreferenceChanged)
            keys.push_back(PreferenceKey(argument));
    }
    std::vector<std::string> keys;
};

TEST(CaptureSettings, AFreshStoreGetsTheDefaultsWrittenBack) {
    {
        QSettings disk(QSettings::NativeFormat, QSettings::UserScope, "Orvendel", "Tracelet");
        disk.remove("3.0/Capture");
        disk.sync();
    }
    const CaptureSettings loaded = CaptureSettings::Load();
    EXPECT_EQ(loaded, CaptureSettings{});
    const struct {
        const char* key;
        int32_t value;
    } defaults[] = {{"BufferSize", 2048},       {"SlicingOn", 0},
                    {"SliceLength", 64},        {"StopWhenFull", 1},
                    {"DiscardWhenFull", 1},     {"MaxFileSize", 10},
                    {"CaptureBufferCount", 64}, {"CaptureThreadPriority", 2},
                    {"LinkSpeedKBits", 0}};
    for (const auto& d : defaults) {
        EXPECT_TRUE(CaptureSettings::IsKey(d.key)) << d.key;
        // Written back: a reader with another default finds the stored one.
        EXPECT_EQ(GetPrefInt("Capture", d.key, -12345), d.value) << d.key;
    }
    EXPECT_EQ(GetPrefString("Capture", "QuickSaveFileName", "other"), "PS.PKT");
    EXPECT_FALSE(CaptureSettings::IsKey("FilterMode")); // the filter set's own
    EXPECT_EQ(loaded.bufferBytes(), 2048u * 1024);
    EXPECT_EQ(loaded.sliceLimit(), 0);
    EXPECT_EQ(loaded.maxFileBytes(), 10u << 20);
}

TEST(CaptureSettings, StoreWritesOnlyWhatChangedAndLoadReadsItBack) {
    KeyRecorder recorder;
    RegisterPreferenceListener(&recorder);
    CaptureSettings settings = CaptureSettings::Load();
    settings.sliceLength += 1;
    settings.slicingOn = !settings.slicingOn;
    settings.quickSaveFileName = "/tmp/run.PKT";
    settings.Store();
    EXPECT_EQ(recorder.keys,
              (std::vector<std::string>{"SlicingOn", "SliceLength", "QuickSaveFileName"}));
    EXPECT_EQ(CaptureSettings::Load(), settings);
    recorder.keys.clear();
    settings.Store(); // nothing changed
    EXPECT_TRUE(recorder.keys.empty());
    // A slice limit only while slicing is on, within 16 bits.
    settings.slicingOn = true;
    settings.sliceLength = 70000;
    EXPECT_EQ(settings.sliceLimit(), 65535);
}

} // namespace
