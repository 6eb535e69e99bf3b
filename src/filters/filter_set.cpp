/*
 * Keeps the filters as owned objects in one vector and compiles those an accessor picks into a
 * byte program, while telling attached views and broadcaster listeners of changes. A filter gets
 * its number on being added, and that number goes into the result codes; its index is only its
 * place in the vector and moves up when an earlier filter is erased. Views and set point at each
 * other, so attaching, detaching and both destructors must keep the two sides in step.
 */
#include "filters/filter_set.h"

#include "filters/filter_code.h"
#include "filters/filter_compiler.h"
#include "filters/filter_opcodes.h"
#include "filters/operand_list.h"
#include "platform/notifier.h"
#include "platform/preferences.h"

#include <algorithm>
#include <cctype>
#include <utility>

using namespace filter_op;

namespace {

FiltDoc* g_mainSet = nullptr;

constexpr const char* kFullSetText = "a filter set holds at most 4095 filters.";

// The value is widened to pointer size first, so that -1 (all filters) comes back as -1 when
// filterSetArgument narrows it.
void* argumentOf(int32_t value) {
    return reinterpret_cast<void*>(intptr_t(value));
}

// The sizes must be compared first: std::equal reads as many characters of b as a has.
bool sameName(const std::string& a, const std::string& b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               // std::tolower is undefined for negative values other than EOF, which a plain char
               // above 127 can be; hence the casts.
               return std::tolower(static_cast<unsigned char>(x)) ==
                      std::tolower(static_cast<unsigned char>(y));
           });
}

// A stored mode outside 0..2 comes from a damaged store; it is taken as 0 (capture all), the
// setting under which no filter can keep packets from being captured.
int validMode(int mode) {
    return mode >= 0 && mode <= 2 ? mode : FiltDoc::kCaptureAll;
}

} // namespace

FiltDoc* mainFilterSet() {
    return g_mainSet;
}

// m_set is null here when the set was destroyed first or the view was detached before.
FilterSetView::~FilterSetView() {
    if (m_set)
        m_set->detachView(this);
}

FiltDoc::FiltDoc(bool mayBeMain) {
    m_filters.reserve(10);
    m_mode = validMode(GetPrefInt("Capture", "FilterMode", 0));
    if (mayBeMain && !g_mainSet)
        g_mainSet = this;
}

FiltDoc::~FiltDoc() {
    // Views may outlive the set; with the pointer cleared, their destructors do not call into a
    // destroyed object.
    for (FilterSetView* view : m_views)
        view->m_set = nullptr;
    // No other living set moves up: mainFilterSet() returns null until a further set that may be
    // main is constructed.
    if (g_mainSet == this)
        g_mainSet = nullptr;
}

// Removed filters are still in the vector and are found too; of equal names the first wins.
int FiltDoc::findFilter(const std::string& name) const {
    for (size_t i = 0; i < m_filters.size(); ++i) {
        if (sameName(m_filters[i]->name, name))
            return int(i);
    }
    return -1;
}

int FiltDoc::indexOf(const Filter* filter) const {
    for (size_t i = 0; i < m_filters.size(); ++i) {
        if (m_filters[i].get() == filter)
            return int(i);
    }
    return -1;
}

int FiltDoc::addFilter(std::unique_ptr<Filter> filter) {
    if (!filter)
        return -1;
    // With three filters in the set the new one gets number 4 at index 3.
    int number = int(m_filters.size()) + 1;
    if (number > filter_code::kMaxFilterNumber) {
        // A number past 4,095 would spill into a code's kind bits. Removed filters keep their
        // numbers while the program runs, so only now, at the limit, does one of them give its
        // number up; the filters in use never change theirs.
        number = releaseRemovedNumber();
        if (number == 0) {
            refuseFilter(*filter);
            return -1;
        }
    }
    // Taken before the move, which leaves `filter` null while the object itself stays where it is.
    Filter& f = *filter;
    m_filters.push_back(std::move(filter));
    const int index = int(m_filters.size() - 1);
    f.owner = this;
    f.number = int16_t(number);
    // A disabled or removed filter takes no part in the capture program, so only the views hear of
    // it.
    if (m_notifyOnAdd && f.flags.enabled && !f.flags.removed)
        captureFiltersChanged(index);
    notifyViews(vnFilterAdded, index);
    // Cleared after the notices, so that views still see the flag as it came in.
    f.flags.nameChanged = 0;
    m_dirty = true;
    return index;
}

int FiltDoc::releaseRemovedNumber() {
    auto it = std::find_if(m_filters.begin(), m_filters.end(),
                           [](const auto& f) { return f->flags.removed; });
    // 0 can stand for "none" because addFilter numbers from 1.
    if (it == m_filters.end())
        return 0;
    // Read before the erase, which destroys the filter.
    const int number = (*it)->number;
    // The removed filter leaves the set for good (an import can no longer bring it back), and
    // the positions after it move up: the views read the list again.
    m_filters.erase(it);
    notifyViews(vnFilterListReset, 0);
    return number;
}

void FiltDoc::refuseFilter(const Filter& filter) {
    // While a file is read (notify-on-add off) the refusals are counted and told once when the
    // reading ends: naming only the first hid thousands of filters, trigger filters among them.
    if (!m_notifyOnAdd) {
        if (m_refused.count++ == 0)
            m_refused.first = filter.name;
        // A filter marked for both triggers counts once.
        if (filter.flags.startTrigger || filter.flags.stopTrigger)
            ++m_refused.triggers;
        return;
    }
    notifier().showMessage("The filter \"" + filter.name + "\" was not added: " + kFullSetText +
                               "\r\nRemove filters that are no longer needed, then add it again.",
                           "Error", NotifyIcon::Warning);
}

void FiltDoc::tellRefused() {
    // The tally is emptied before the message is shown, so the same refusals are not told twice.
    const Refused refused = std::exchange(m_refused, {});
    if (refused.count == 0)
        return;
    std::string text;
    if (refused.count == 1) {
        text = "The filter \"" + refused.first + "\" was not added";
    } else {
        text = std::to_string(refused.count) + " filters were not added, the first of them \"" +
               refused.first + "\"";
    }
    // Three refusals with two trigger filters among them read: 3 filters were not added, the first
    // of them "A" (2 of them marked for a trigger).
    if (refused.triggers == 1 && refused.count == 1)
        text += " (it is marked for a trigger)";
    else if (refused.triggers > 0)
        text += " (" + std::to_string(refused.triggers) + " of them marked for a trigger)";
    text +=
        std::string(": ") + kFullSetText +
        (refused.count == 1 ? "\r\nRemove filters that are no longer needed, then add it again."
                            : "\r\nRemove filters that are no longer needed, then add them again.");
    notifier().showMessage(text, "Error", NotifyIcon::Warning);
}

// Switching off starts a fresh tally for the reading ahead; switching on reports what it gathered.
void FiltDoc::setNotifyOnAdd(bool on) {
    m_notifyOnAdd = on;
    if (on)
        tellRefused();
    else
        m_refused = {};
}

void FiltDoc::removeFilter(int index) {
    // A negative index turns into a huge size_t, for which filter() returns null.
    Filter* f = filter(size_t(index));
    if (index < 0 || !f)
        return;
    f->flags.removed = 1;
    notifyViews(vnFilterRemoved, index);
    // Views hear of every removal, but a filter with none of these flags was in no program, so
    // nothing needs rebuilding for it.
    if (f->flags.enabled || f->flags.selected || f->flags.startTrigger || f->flags.stopTrigger)
        captureFiltersChanged(index);
    m_dirty = true;
}

void FiltDoc::filterChanged(int index) {
    captureFiltersChanged(index);
}

void FiltDoc::allChanged() {
    notifyViews(vnFilterListReset, 0);
    captureFiltersChanged(-1);
}

void FiltDoc::setFilterMode(int mode) {
    // Set before the notices go out, so that a listener which rebuilds the program at once gets
    // the new mode.
    m_mode = validMode(mode);
    SetPrefInt("Capture", "FilterMode", m_mode);
    captureFiltersChanged(-1);
    notifyViews(vnFilterModeChanged, m_mode);
    m_broadcaster.broadcast(FilterModeChanged, argumentOf(m_mode));
    m_dirty = true;
}

void FiltDoc::startTriggerChanged() {
    m_broadcaster.broadcast(StartTriggerChanged, nullptr);
    m_dirty = true;
}

void FiltDoc::stopTriggerChanged() {
    m_broadcaster.broadcast(StopTriggerChanged, nullptr);
    m_dirty = true;
}

// Removed filters are not counted with the program's four accessors, whose get() leaves them out.
int FiltDoc::countMembers(const EnableFlag& accessor) const {
    return int(std::count_if(m_filters.begin(), m_filters.end(),
                             [&](const auto& f) { return accessor.get(*f); }));
}

std::unique_ptr<FilterPack> FiltDoc::buildCaptureProgram() const {
    auto program = std::make_unique<FilterPack>();
    switch (m_mode) {
    case kCaptureMatching:
        buildGroupProgram(*program, enableFlag());
        break;
    case kCaptureNotMatching:
        // NOT applies to the whole group that follows. With no filter enabled that group is FALSE,
        // so this mode captures everything, while kCaptureMatching captures nothing.
        program->append(NOT);
        buildGroupProgram(*program, enableFlag());
        break;
    default:
        program->append(TRUE);
        break;
    }
    // Sixteen PAD bytes end every set program, so a damaged expression runs into them.
    for (int i = 0; i < 16; ++i)
        program->append(PAD);
    return program;
}

// With one exclude filter A and include filters B and C the result is AND 2, AND 1, A, OR 2, B, C.
void FiltDoc::buildGroupProgram(FilterPack& program, const EnableFlag& accessor) const {
    std::vector<const Filter*> excluded, included;
    for (const auto& f : m_filters) {
        if (accessor.get(*f))
            (f->flags.exclude ? excluded : included).push_back(f.get());
    }
    // Needed as a case of its own: two empty groups would each become TRUE, and the program would
    // match every packet.
    if (excluded.empty() && included.empty()) {
        program.append(FALSE);
        return;
    }
    program.appendHead(AND, 2);
    const auto group = [&](uint8_t opcode, const std::vector<const Filter*>& members) {
        // An empty group still announces one operand, the TRUE appended below, so that it leaves
        // the decision to the other group. With 300 members the list writes a head of 255, 254
        // operands, then a nested head for the other 46.
        OperandList list(program, opcode, std::max<size_t>(members.size(), 1));
        for (const Filter* f : members) {
            // Must come before the operand, since it may write the nested head that the operand
            // belongs under.
            list.next();
            compileFilter(program, *f, accessor.code(*f));
        }
        if (members.empty()) {
            list.next();
            program.append(TRUE);
        }
    };
    group(AND, excluded);
    group(OR, included);
}

void FiltDoc::attachView(FilterSetView* view) {
    if (!view || view->m_set == this)
        return;
    // A view belongs to one set at a time; leaving the old one first keeps it out of two lists.
    if (view->m_set)
        view->m_set->detachView(view);
    m_views.push_back(view);
    view->m_set = this;
}

void FiltDoc::detachView(FilterSetView* view) {
    auto it = std::find(m_views.begin(), m_views.end(), view);
    // A view that is not in this list keeps its m_set, which may point at another set.
    if (it == m_views.end())
        return;
    m_views.erase(it);
    view->m_set = nullptr;
}

// Ownership passes to the caller, or null for an index past the end. Later filters move up one
// place but keep their numbers, and no view is told.
std::unique_ptr<Filter> FiltDoc::takeFilter(size_t index) {
    if (index >= m_filters.size())
        return nullptr;
    std::unique_ptr<Filter> f = std::move(m_filters[index]);
    m_filters.erase(m_filters.begin() + std::ptrdiff_t(index));
    m_dirty = true;
    return f;
}

void FiltDoc::captureFiltersChanged(int index) {
    notifyViews(vnFilterChanged, index);
    m_broadcaster.broadcast(FilterSetChanged, argumentOf(index));
    m_dirty = true;
}

void FiltDoc::notifyViews(int32_t code, int32_t argument) {
    // A view may detach itself (or another) while it is told.
    const std::vector<FilterSetView*> views = m_views;
    for (FilterSetView* view : views) {
        // Checked against the live list, because a view dropped by an earlier callback may already
        // be destroyed. Views attached meanwhile miss this notice.
        if (std::find(m_views.begin(), m_views.end(), view) != m_views.end())
            view->filterSetNotify(code, argument);
    }
}
