#pragma once
// Filter names as the filter windows compare, check and describe them.

#include <string>

class Filter;

/// The filter name comparison: equal without regard to letter case.
bool sameFilterName(const std::string& a, const std::string& b);
/// Whether the filter file gives the name back as it is: not empty, not beginning with a blank,
/// "[", "*" or "]", no tab or line break anywhere.
bool nameReadsBack(const std::string& name);
/// The message shown when a name would not read back.
std::string unreadableNameMessage(const std::string& name);
/// "Addr", "Proto", "Offset", "Error" for the parts that are on, joined with ", ".
std::string filterAttributes(const Filter& filter);
