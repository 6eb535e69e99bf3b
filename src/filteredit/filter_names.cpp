/*
 * Helpers that compare and check filter names and word a filter's active parts for display.
 */
#include "filteredit/filter_names.h"

#include "filters/filter.h"
#include "filters/filter_file.h"

#include <algorithm>
#include <cctype>

bool sameFilterName(const std::string& a, const std::string& b) {
    // The size test must come first, since std::equal reads as many characters of b as a has. The
    // casts keep negative char values out of tolower, where they are undefined.
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) ==
                      std::tolower(static_cast<unsigned char>(y));
           });
}

bool nameReadsBack(const std::string& name) {
    return filterNameProblem(name).empty();
}

std::string unreadableNameMessage(const std::string& name) {
    return "The filter name \"" + name +
           "\" cannot be stored in a filter file. A name must not be empty, must not begin with "
           "a blank, \"[\", \"*\" or \"]\", and must not contain a tab or a line break.";
}

std::string filterAttributes(const Filter& filter) {
    std::string text;
    // Puts the separator before every word but the first: address and error give "Addr, Error", no
    // parts an empty string.
    const auto add = [&](bool on, const char* word) {
        if (!on)
            return;
        if (!text.empty())
            text += ", ";
        text += word;
    };
    add(filter.flags.addressOn, "Addr");
    add(filter.flags.protocolOn, "Proto");
    add(filter.flags.offsetOn, "Offset");
    add(filter.flags.errorOn, "Error");
    return text;
}
