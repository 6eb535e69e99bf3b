// Preference reads against a large settings file (about 10 MB of other values): a read is
// answered from memory, not by parsing the file again.

#include "platform/preferences.h"

#include <QDir>
#include <QSettings>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

namespace {

void pointAtLargeStore() {
    static QTemporaryDir dir;
    static bool made = false;
    if (made)
        return;
    made = true;
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, dir.path());
    QSettings s(QSettings::NativeFormat, QSettings::UserScope, "Orvendel", "Tracelet");
    for (int i = 0; i < 200000; ++i)
        s.setValue(QStringLiteral("3.0/Other/k%1").arg(i), QString(40, QLatin1Char('x')));
    s.setValue("3.0/Capture/BufferSize", 2048);
    s.sync();
}

void BM_GetPrefIntFromALargeStore(benchmark::State& state) {
    pointAtLargeStore();
    GetPrefInt("Capture", "BufferSize", 1); // the one parse
    for (auto _ : state)
        benchmark::DoNotOptimize(GetPrefInt("Capture", "BufferSize", 1));
}
BENCHMARK(BM_GetPrefIntFromALargeStore);

} // namespace
