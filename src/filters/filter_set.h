#pragma once
// The filter set (filter document): every filter of the program with the filter mode, the
// builders of the capture and trigger programs, and the change notices to its views and to the
// listeners of its broadcaster. The first set constructed is the program's main set.

#include "filters/filter.h"
#include "filters/filter_pack.h"
#include "filters/flag_accessor.h"
#include "platform/broadcaster.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class FiltDoc;

/// View notifications (argument in brackets).
inline constexpr int32_t vnFilterAdded = 2000;       // index
inline constexpr int32_t vnFilterRemoved = 2001;     // index
inline constexpr int32_t vnFilterChanged = 2002;     // index, -1 all, 65535 none named
inline constexpr int32_t vnFilterModeChanged = 2003; // mode
inline constexpr int32_t vnFilterListReset = 2004;   // none

/// Broadcaster codes of the filter set; 2002 and 2003 carry an int32 (see filterSetArgument).
inline constexpr int32_t FilterSetChanged = 2002;  // index, -1 for all
inline constexpr int32_t FilterModeChanged = 2003; // mode
inline constexpr int32_t StartTriggerChanged = 2005;
inline constexpr int32_t StopTriggerChanged = 2006;

/// The integer a filter-set broadcast carries in its void* argument.
inline int32_t filterSetArgument(void* argument) {
    return int32_t(reinterpret_cast<intptr_t>(argument));
}

/// A view of a filter set (the filters window, a filter list): told of every change.
class FilterSetView {
  public:
    FilterSetView() = default;
    FilterSetView(const FilterSetView&) = delete;
    FilterSetView& operator=(const FilterSetView&) = delete;
    /// Detaches from its set.
    virtual ~FilterSetView();
    /// One of vnFilterAdded .. vnFilterListReset with its argument.
    virtual void filterSetNotify(int32_t code, int32_t argument) = 0;
    FiltDoc* filterSet() const { return m_set; }

  private:
    friend class FiltDoc;
    FiltDoc* m_set = nullptr;
};

class FiltDoc {
  public:
    static constexpr int kCaptureAll = 0;
    static constexpr int kCaptureMatching = 1;
    static constexpr int kCaptureNotMatching = 2;

    /// Reads the mode from "FilterMode" of "Capture"; becomes the main set when there is none
    /// and `mayBeMain` (a set read only for an import never does).
    explicit FiltDoc(bool mayBeMain = true);
    ~FiltDoc();
    FiltDoc(const FiltDoc&) = delete;
    FiltDoc& operator=(const FiltDoc&) = delete;

    size_t count() const { return m_filters.size(); }
    Filter* filter(size_t index) {
        return index < m_filters.size() ? m_filters[index].get() : nullptr;
    }
    const Filter* filter(size_t index) const {
        return index < m_filters.size() ? m_filters[index].get() : nullptr;
    }
    /// Index of the filter with that name, compared without regard to case; -1 when none.
    int findFilter(const std::string& name) const;
    /// Index of the filter object; -1 when it is not in this set.
    int indexOf(const Filter* filter) const;

    /// Appends and numbers the filter (number = new count); returns its index. At 4,095 filters
    /// the first removed filter leaves the set and its number is taken; with none removed the
    /// filter is refused with a message, and -1 is returned.
    int addFilter(std::unique_ptr<Filter> filter);
    /// Marks the filter removed; it stays in the set so numbers never change.
    void removeFilter(int index);
    /// Capture filters changed for the index (-1 for all): views and broadcaster get 2002.
    void filterChanged(int index);
    /// Views get a list reset, then everything counts as changed.
    void allChanged();
    int filterMode() const { return m_mode; }
    /// Stores and writes "FilterMode", announces the change (2002 for all, then 2003).
    void setFilterMode(int mode);
    void startTriggerChanged();
    void stopTriggerChanged();

    /// Number of filters for which the accessor's get is true.
    int countMembers(const EnableFlag& accessor) const;
    /// The capture program of the current mode followed by sixteen PAD bytes.
    std::unique_ptr<FilterPack> buildCaptureProgram() const;
    /// Appends the group program of the accessor: FALSE without members, else AND 2 of the
    /// exclude group (AND) and the include group (OR), each TRUE when empty.
    void buildGroupProgram(FilterPack& program, const EnableFlag& accessor) const;

    TBroadcaster& broadcaster() { return m_broadcaster; }
    void attachView(FilterSetView* view);
    void detachView(FilterSetView* view);

    bool isDirty() const { return m_dirty; }
    void setDirty(bool dirty) { m_dirty = dirty; }
    bool notifyOnAdd() const { return m_notifyOnAdd; }
    void setNotifyOnAdd(bool on);

    /// The filter file of the set.
    const std::string& path() const { return m_path; }
    void setPath(std::string path) { m_path = std::move(path); }
    /// Points the set at the file and reads its filters (filter_file.cpp); false when it
    /// cannot be opened.
    bool open(const std::string& path);
    /// Rewrites the set's file when dirty or forced (every filter not removed); false when it
    /// could not be written, in which case the file is left as it was.
    bool save(bool force = false);
    /// "FILE: reason" of the last failed open or save.
    const std::string& lastError() const { return m_lastError; }
    void setLastError(std::string error) { m_lastError = std::move(error); }
    /// A set whose file must not be written (the headless command's): save() leaves it alone.
    bool fileWritable() const { return m_fileWritable; }
    void setFileWritable(bool writable) { m_fileWritable = writable; }
    /// True after open() met damage, until a save has kept the original as FILE.bak.
    bool readWithDamage() const { return m_readWithDamage; }

    /// Takes the filter at the index out of the set (used by import on its separate set).
    std::unique_ptr<Filter> takeFilter(size_t index);

  private:
    void captureFiltersChanged(int index);
    /// Takes the first removed filter out of the set; its number, or 0 when none is removed.
    int releaseRemovedNumber();
    void refuseFilter(const Filter& filter);
    /// Tells the user of the filters refused while notify-on-add was off, in one message.
    void tellRefused();
    void notifyViews(int32_t code, int32_t argument);

    std::vector<std::unique_ptr<Filter>> m_filters;
    TBroadcaster m_broadcaster;
    std::vector<FilterSetView*> m_views;
    std::string m_path;
    std::string m_lastError;
    int m_mode = kCaptureAll;
    bool m_notifyOnAdd = true;
    bool m_dirty = false;
    struct Refused {
        int count = 0;
        int triggers = 0; // marked for the start or the stop trigger
        std::string first;
    } m_refused; // while notify-on-add is off
    bool m_fileWritable = true;
    bool m_readWithDamage = false;
};

/// The program's main filter set (the first one constructed), or null while there is none.
FiltDoc* mainFilterSet();
