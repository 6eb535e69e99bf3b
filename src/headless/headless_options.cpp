/*
 * Turns the argument list into a HeadlessOptions and holds the usage text. A single pass reads the
 * arguments left to right and stops at the first bad one, checking each option by itself; the
 * rules between options are applied after the pass, so the order on the command line does not
 * matter to them. Those later checks tell a given option from an absent one by a non-empty string,
 * an engaged optional or a local flag, so the pass has to refuse empty values. Nothing here opens
 * the named files.
 */
#include "headless/headless_options.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>

namespace {

// Accepts the text when strtod consumes all of it: "2.5" and "1e3" pass, "5s" stops at the "s" and
// fails. strtod also reads "inf" and "nan", which the isfinite test turns away. The value may have
// been written even when the result is false.
bool parseNumber(const std::string& text, double& value) {
    if (text.empty())
        return false;
    char* end = nullptr;
    // strtod does not clear errno on success, so a leftover error would make a good number look
    // out of range.
    errno = 0;
    value = std::strtod(text.c_str(), &end);
    return errno == 0 && end && *end == '\0' && std::isfinite(value);
}

} // namespace

const char* HeadlessUsage() {
    return "usage: tracelet-capture --list\n"
           "       tracelet-capture [--adapter NAME] [--replay FILE.pcap [--replay-speed "
           "max|real]]\n"
           "                        [--settings FILE.ini] [--filters FILE.flt] [--mode 0|1|2]\n"
           "                        [--policy stop|discard|store|overwrite]\n"
           "                        [--seconds N] --out FILE.pkt\n"
           "       tracelet-capture --make-sample FILE.pcap\n"
           "       tracelet-capture --version\n"
           "\n"
           "  --list            print the adapters that can be captured from\n"
           "  --adapter NAME    interface to capture from (default: the remembered adapter,\n"
           "                    else the only one offered)\n"
           "  --replay FILE     capture from a pcap file instead of an interface\n"
           "  --replay-speed    max (default) or real: feed the file at its recorded pace\n"
           "  --settings FILE   apply a settings file, as Load Settings does\n"
           "  --filters FILE    use this filter file as the program's filter set\n"
           "  --mode 0|1|2      filter mode: 0 all packets, 1 matching the checked filters,\n"
           "                    2 matching none of them\n"
           "  --policy P        when the buffer is full: stop, discard (and go on), store (to\n"
           "                    files, and go on) or overwrite (the oldest packets; a stop\n"
           "                    trigger then freezes the newest); kept like --mode\n"
           "  --seconds N       stop after N seconds\n"
           "  --out FILE        packet file to write when the capture ends\n"
           "  --make-sample F   write the built-in sample trace as a pcap file and end\n"
           "\n"
           "The capture also ends on the stop trigger, on a full buffer when the buffer is set to\n"
           "stop when full, at the end of a replay, or on Ctrl+C. Exit codes: 0 done, 1 capture "
           "or\n"
           "file error, 2 usage error.\n";
}

// Options are reset first, so nothing from an earlier call survives. On failure they may be partly
// filled and should not be used; on success the error text is left untouched.
bool ParseHeadlessOptions(int argc, const char* const* argv, HeadlessOptions& o,
                          std::string& error) {
    o = HeadlessOptions();
    bool speedGiven = false;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        std::string value;
        bool hasValue = false;
        // Splits at the first "=", so "--out=a=b" gives the value "a=b". Arguments with a single
        // dash are not split, and "-h=1" ends as an unknown option.
        if (arg.rfind("--", 0) == 0) {
            const size_t eq = arg.find('=');
            if (eq != std::string::npos) {
                value = arg.substr(eq + 1);
                arg = arg.substr(0, eq);
                hasValue = true;
            }
        }
        // Captures the loop index by reference, so taking the next argument also skips it in the
        // loop. That argument is taken as it stands, even if it looks like an option: "--out
        // --list" names a file "--list".
        auto takeValue = [&](std::string& into) {
            if (!hasValue) {
                if (i + 1 >= argc) {
                    error = "option " + arg + " needs a value";
                    return false;
                }
                value = argv[++i];
            }
            // Covers both "--out=" and an empty next argument; stored, either would later count as
            // the option not being given.
            if (value.empty()) {
                error = "option " + arg + " needs a value";
                return false;
            }
            into = value;
            return true;
        };
        auto noValue = [&](bool& flag) {
            if (hasValue) {
                error = "option " + arg + " takes no value";
                return false;
            }
            flag = true;
            return true;
        };

        std::string text;
        if (arg == "--help" || arg == "-h") {
            if (!noValue(o.help))
                return false;
        } else if (arg == "--version") {
            if (!noValue(o.version))
                return false;
        } else if (arg == "--list") {
            if (!noValue(o.list))
                return false;
        } else if (arg == "--make-sample") {
            if (!takeValue(o.makeSample))
                return false;
        } else if (arg == "--adapter") {
            if (!takeValue(o.adapter))
                return false;
        } else if (arg == "--replay") {
            if (!takeValue(o.replay))
                return false;
        } else if (arg == "--replay-speed") {
            if (!takeValue(text))
                return false;
            if (text == "max")
                o.replayRealSpeed = false;
            else if (text == "real")
                o.replayRealSpeed = true;
            else {
                error = "--replay-speed must be max or real, not \"" + text + "\"";
                return false;
            }
            // "max" leaves replayRealSpeed at its default, so this flag is what shows that the
            // option was given at all.
            speedGiven = true;
        } else if (arg == "--settings") {
            if (!takeValue(o.settings))
                return false;
        } else if (arg == "--filters") {
            if (!takeValue(o.filters))
                return false;
        } else if (arg == "--mode") {
            if (!takeValue(text))
                return false;
            if (text != "0" && text != "1" && text != "2") {
                error = "--mode must be 0, 1 or 2, not \"" + text + "\"";
                return false;
            }
            o.mode = text[0] - '0';
        } else if (arg == "--policy") {
            if (!takeValue(text))
                return false;
            static const std::pair<const char*, FullBufferPolicy> kPolicies[] = {
                {"stop", FullBufferPolicy::Stop},
                {"discard", FullBufferPolicy::Discard},
                {"store", FullBufferPolicy::Store},
                {"overwrite", FullBufferPolicy::Overwrite}};
            // Clears the result of an earlier --policy; otherwise "--policy stop --policy x" would
            // pass the test below with the old value.
            o.policy.reset();
            for (const auto& [name, policy] : kPolicies)
                if (text == name)
                    o.policy = policy;
            if (!o.policy) {
                error = "--policy must be stop, discard, store or overwrite, not \"" + text + "\"";
                return false;
            }
        } else if (arg == "--seconds") {
            if (!takeValue(text))
                return false;
            // Fractions such as 0.5 are accepted, zero and negatives are not; the upper bound is
            // 86400 * 366 = 31,622,400 seconds, inclusive.
            double seconds = 0;
            // At most a year, so the deadline arithmetic stays far from overflow.
            if (!parseNumber(text, seconds) || seconds <= 0 || seconds > 86400 * 366) {
                error = "--seconds must be a positive number of seconds, not \"" + text + "\"";
                return false;
            }
            o.seconds = seconds;
        } else if (arg == "--out") {
            if (!takeValue(o.out))
                return false;
        } else {
            // Option values were already consumed above, so a word without a dash here belongs to
            // no option.
            error = arg.rfind('-', 0) == 0 ? "unknown option " + arg
                                           : "unexpected argument \"" + arg + "\"";
            return false;
        }
    }

    // Help overrides the combination rules below, but an argument error anywhere on the line has
    // already been returned.
    if (o.help)
        return true;
    const int modes = int(o.list) + int(!o.makeSample.empty()) + int(o.version);
    // The optionals are tested for presence, not value, so "--mode 0" counts as given.
    const bool captureOptions = !o.adapter.empty() || !o.replay.empty() || speedGiven ||
                                !o.settings.empty() || !o.filters.empty() || o.mode || o.policy ||
                                o.seconds || !o.out.empty();
    // "--list --version" counts two modes and "--list --out x" mixes one with a capture option;
    // both are refused, and the message names the first mode in the order list, version,
    // make-sample.
    if (modes > 1 || (modes == 1 && captureOptions)) {
        error = o.list      ? "--list takes no other options"
                : o.version ? "--version takes no other options"
                            : "--make-sample takes no other options";
        return false;
    }
    if (modes == 1)
        return true;
    // From here on no mode was chosen, so the line asks for a capture.
    if (speedGiven && o.replay.empty()) {
        error = "--replay-speed needs --replay";
        return false;
    }
    if (!o.adapter.empty() && !o.replay.empty()) {
        error = "--adapter and --replay exclude each other";
        return false;
    }
    if (o.out.empty()) {
        error = "--out FILE.pkt is required";
        return false;
    }
    return true;
}
