// The capture document's tick handing 100,000 newly stored packets to the packet processors.

#include "capture/capture_board.h"
#include "filters/filter_set.h"
#include "platform/preferences.h"
#include "session/capture_document.h"

#include <QDir>
#include <QSettings>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <mutex>
#include <vector>

namespace {

// The benchmark writes preferences: they go to a folder of its own, never the user's settings.
class PrivateSettings {
  public:
    PrivateSettings() : m_dir(QDir::tempPath() + QStringLiteral("/tracelet-bench-XXXXXX")) {
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, m_dir.path());
        QSettings::setPath(QSettings::NativeFormat, QSettings::SystemScope, m_dir.path());
    }

  private:
    QTemporaryDir m_dir;
};

constexpr uint32_t kPackets = 100000;

void BM_TickHandsOverStoredPackets(benchmark::State& state) {
    static PrivateSettings settings;
    SetPrefInt("Capture", "BufferSize", 16 * 1024);
    SetPrefInt("Capture", "StopWhenFull", 1);
    FiltDoc filters;
    filters.setFilterMode(FiltDoc::kCaptureAll);
    psCapDoc doc(&filters);
    // A board without a driver: the benchmark stores the frames itself, as the capture thread
    // would, so only the tick is measured.
    doc.AttachBoard(TAdapterInfo());
    TBoard& board = *doc.board();
    std::vector<uint8_t> frame(64, 0x5A);
    frame[12] = 0x08;
    frame[13] = 0x00;
    for (auto _ : state) {
        state.PauseTiming();
        doc.ResetCapture(true);
        board.setState(kBoardCapturing);
        {
            const TBoard::Guard guard(board);
            for (uint32_t i = 0; i < kPackets; ++i)
                board.AcceptFrame(frame.data(), frame.size(), 60, 0);
        }
        state.ResumeTiming();
        doc.Tick();
        state.PauseTiming();
        const bool complete = doc.processed() == kPackets;
        board.setState(kBoardReady);
        state.ResumeTiming();
        if (!complete) {
            state.SkipWithError("not every packet was handed over");
            break;
        }
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kPackets);
}
BENCHMARK(BM_TickHandsOverStoredPackets)->Unit(benchmark::kMillisecond);

} // namespace
