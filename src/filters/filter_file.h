#pragma once
// The filter file: text records of filters (CR LF lines), its tolerant reader and its writer,
// import into a set with duplicate detection, and export.

#include <istream>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

class Filter;
class FiltDoc;

/// Why a filter name cannot be used: it would not read back as the same name from a filter file
/// or a settings file. Empty when the name is fine. For every place a name comes in (filter
/// files, import, settings files, the filter edit dialog).
std::string filterNameProblem(std::string_view name);
/// The name as the writers put it in a file: one that reads back, whatever the name holds.
std::string writableFilterName(std::string_view name);

/// Writes one filter record.
void writeFilterRecord(std::ostream& out, const Filter& filter);
/// Writes every filter of the set that is not removed, in set order.
void writeFilterFile(std::ostream& out, const FiltDoc& set);
/// Reads one record into the filter after passing white space and comment lines; false (nothing
/// read) at the end of the input.
bool readFilterRecord(std::istream& in, Filter& filter);

/// What was wrong with a filter file that was read.
struct FilterFileDamage {
    int line = 0;             // where the damaged record begins, counted from 1
    std::string what;         // what is wrong with it
    bool restNotRead = false; // reading stopped there
};
struct FilterFileReport {
    std::vector<FilterFileDamage> damage;
    bool damaged() const { return !damage.empty(); }
};
/// The one message telling the user of the damage: "FILE, line N: ..." per damaged record, with
/// "(the rest of the file was not read)" where reading stopped. Lines are counted from
/// firstLine (a filter block embedded in a settings file starts further down).
std::string filterFileDamageMessage(const std::string& file, const FilterFileReport& report,
                                    int firstLine = 1);

/// Reads records until the end condition, adds those with a sound name to the set with
/// notify-on-add off, then turns it on and announces that everything changed. A damaged record
/// is passed over (where the format allows going on) and noted in the report; a name that
/// would not read back is refused and noted. Reading leaves the set's dirty state as it was.
void readFilterFile(std::istream& in, FiltDoc& set, FilterFileReport* report = nullptr);

/// Where a filter file shown to the user comes from (for a settings file's filter block).
struct FilterFileOrigin {
    std::string shownName; // the name in messages; the file's own when empty
    int firstLine = 1;     // the line number of the file's first line
};

struct ImportResult {
    bool opened = false;
    int added = 0;
    int duplicates = 0;
};
/// Merges the filters of a filter file into the set by name (without regard to case): new names
/// are added, a removed filter of the same name comes back, others count as duplicates. Saves
/// the set (when changed) and reports duplicates through the notifier. While it merges and saves
/// it holds a lock on the set's file and first takes in the filters another run has added to
/// that file since it was read, so two runs never lose each other's filters.
ImportResult importFilters(FiltDoc& set, const std::string& path,
                           const FilterFileOrigin& origin = {});
/// The same into the main filter set; nothing happens without one.
ImportResult importFilters(const std::string& path, const FilterFileOrigin& origin = {});
/// Writes the set to another file (forced), leaving the set's own file name as it was.
bool exportFilters(FiltDoc& set, const std::string& path);
