#pragma once
// The filter file: text records of filters (CR LF lines), its tolerant reader and its writer,
// import into a set with duplicate detection, and export.

#include <istream>
#include <ostream>
#include <string>

class Filter;
class FiltDoc;

/// Writes one filter record.
void writeFilterRecord(std::ostream& out, const Filter& filter);
/// Writes every filter of the set that is not removed, in set order.
void writeFilterFile(std::ostream& out, const FiltDoc& set);
/// Reads one record into the filter after passing white space and comment lines; false (nothing
/// read) at the end of the input, after a failure, or at a "]".
bool readFilterRecord(std::istream& in, Filter& filter);
/// Reads records until the end condition, adds those with a name to the set with notify-on-add
/// off, then turns it on and announces that everything changed. Any bytes at all are accepted.
void readFilterFile(std::istream& in, FiltDoc& set);

struct ImportResult {
    bool opened = false;
    int added = 0;
    int duplicates = 0;
};
/// Merges the filters of a filter file into the set by name (without regard to case): new names
/// are added, a removed filter of the same name comes back, others count as duplicates. Saves
/// the set (when changed) and reports duplicates through the notifier.
ImportResult importFilters(FiltDoc& set, const std::string& path);
/// The same into the main filter set; nothing happens without one.
ImportResult importFilters(const std::string& path);
/// Writes the set to another file (forced), leaving the set's own file name as it was.
bool exportFilters(FiltDoc& set, const std::string& path);
