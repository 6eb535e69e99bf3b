// tracelet-capture: captures from one adapter (or replays a pcap file) into the capture buffer
// and writes the packet file, without a window.

#include "capture/process_capabilities.h"
#include "headless/headless_capture.h"
#include "headless/headless_options.h"
#include "headless/sample_trace.h"
#include "tracelet_version.h"

#include <cstdio>
#include <ctime>

namespace {

using namespace headless_exit;

int makeSample(const std::string& path) {
    std::string error;
    if (!WriteSampleTrace(path, std::time(nullptr), error)) {
        std::fprintf(stderr, "tracelet-capture: cannot write the sample trace %s\n", error.c_str());
        return kFailed;
    }
    std::printf("Wrote the sample trace %s (%zu frames).\n", path.c_str(),
                BuildSampleFrames().size());
    return kDone;
}

} // namespace

int main(int argc, char** argv) {
    // Capture rights granted to the program file are effective only while a capture opens;
    // before any thread starts, so that every thread inherits this.
    keepCaptureRightsPermittedOnly();
    HeadlessOptions options;
    std::string error;
    if (!ParseHeadlessOptions(argc, argv, options, error)) {
        std::fprintf(stderr, "tracelet-capture: %s\n(tracelet-capture --help lists the options)\n",
                     error.c_str());
        return kUsage;
    }
    if (options.help) {
        std::fputs(HeadlessUsage(), stdout);
        return kDone;
    }
    if (options.version) {
        std::printf("tracelet-capture %s\n", TRACELET_VERSION);
        return kDone;
    }
    if (!options.makeSample.empty())
        return makeSample(options.makeSample);
    if (options.list)
        return ListAdapters();
    return RunHeadlessCapture(options);
}
