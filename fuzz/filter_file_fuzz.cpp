// Any bytes read as a filter file: no crash, hang or out-of-bounds access, and what is read
// writes out in a form that reads back to the same text (the writer and reader agree).

#include "filters/filter_file.h"
#include "filters/filter_program.h"
#include "filters/filter_set.h"

#include <QDir>
#include <QSettings>

#include <cstdint>
#include <cstdlib>
#include <sstream>
#include <string>

namespace {

std::string writtenSet(const FiltDoc& set) {
    std::ostringstream out;
    writeFilterFile(out, set);
    return out.str();
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // Keep the preference store away from the real user's settings.
    const QString base = QDir::tempPath() + QStringLiteral("/tracelet-fuzz-settings");
    QDir().mkpath(base);
    qputenv("XDG_CONFIG_HOME", base.toLocal8Bit());
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, base);
    QSettings::setPath(QSettings::NativeFormat, QSettings::SystemScope, base);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // Sets are made once: each construction reads the preference store, which is slow.
    static FiltDoc mainSet; // the sets read below must not become the main set
    static FiltDoc first(false), second(false);
    for (FiltDoc* set : {&first, &second}) {
        while (set->count())
            set->takeFilter(set->count() - 1);
    }
    const std::string input(reinterpret_cast<const char*>(data), size);

    std::istringstream in(input);
    readFilterFile(in, first);
    const std::string once = writtenSet(first);

    std::istringstream again(once);
    readFilterFile(again, second);
    if (second.count() != first.count() || writtenSet(second) != once)
        std::abort();

    // Whatever was read compiles into a program the interpreter runs safely.
    for (size_t i = 0; i < first.count(); ++i)
        enableFlag().set(*first.filter(i), true);
    FilterPack program;
    first.buildGroupProgram(program, enableFlag());
    runFilterProgram(nullptr, &program);
    return 0;
}
