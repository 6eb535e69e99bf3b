// The filter set: numbering and removal, notifications to views and listeners, the flag
// accessors, and the capture and group programs of each mode with their codes.

#include "filters/filter_opcodes.h"
#include "filters/filter_program.h"
#include "filters/filter_set.h"
#include "platform/preferences.h"
#include "support/parsed_spec.h"
#include "test_frames.h"

#include <gtest/gtest.h>

#include <utility>
#include <vector>

using namespace filter_op;
using Bytes = std::vector<uint8_t>;
using Events = std::vector<std::pair<int, int>>;

namespace {

// Keeps every notification in arrival order, so a test compares the whole sequence and a missing,
// extra or reordered event fails it.
struct RecordingView : FilterSetView {
    void filterSetNotify(int32_t code, int32_t argument) override {
        events.push_back({code, argument});
    }
    Events events;
};

struct RecordingListener : TListener {
    void notify(int32_t code, void* argument) override {
        // Only codes 2002 and 2003 have their pointer decoded. The others are recorded with 0, so
        // an expected {2005, 0} checks the code alone and says nothing about the argument.
        events.push_back({code, code == 2002 || code == 2003 ? filterSetArgument(argument) : 0});
    }
    Events events;
};

// Sets only the first address, so the receiver is left open and any frame from that sender
// matches. The filter is unchecked until it goes through enabled().
std::unique_ptr<Filter> ipSender(const char* name, const char* address) {
    auto f = std::make_unique<Filter>(name);
    f->flags.addressOn = 1;
    f->flags.oneToTwo = 1;
    f->address1 = parsed<IPAddr>(address);
    return f;
}

// No criterion is switched on, so the filter matches every frame.
std::unique_ptr<Filter> anything(const char* name) {
    return std::make_unique<Filter>(name);
}

std::unique_ptr<Filter> enabled(std::unique_ptr<Filter> f, bool exclude = false) {
    f->flags.enabled = 1;
    f->flags.exclude = exclude;
    return f;
}

// Builds the program afresh on each call, so the result reflects the set's current mode and
// checks. 0 means rejected, a positive value is the number of the matching filter, and -1 means
// accepted without a filter's number. The built program is a temporary that lives until the run
// has returned.
int16_t capture(const FiltDoc& set, const TestFrame& frame) {
    return runFilterProgram(frame.record(), set.buildCaptureProgram().get());
}

class FilterSet : public ::testing::Test {
  protected:
    // setFilterMode writes the mode to the preferences, and a new set reads it from there. Without
    // this reset, a test that ends in mode 2 would change the starting mode of the next one.
    void SetUp() override { SetPrefInt("Capture", "FilterMode", 0); }
    TestFrame fromOne = ipFrame({127, 0, 0, 1}, {127, 0, 0, 9});
    TestFrame fromTwo = ipFrame({127, 0, 0, 2}, {127, 0, 0, 9});
    TestFrame fromThree = ipFrame({127, 0, 0, 3}, {127, 0, 0, 9});
};

TEST_F(FilterSet, FirstSetConstructedIsTheMainSet) {
    FiltDoc main;
    EXPECT_EQ(mainFilterSet(), &main);
    {
        FiltDoc second;
        FiltDoc forImport(false);
        EXPECT_EQ(mainFilterSet(), &main);
        // A filter that was never added to a set still gets an owner: the main set, even though
        // newer sets exist.
        Filter unowned("x");
        EXPECT_EQ(unowned.owner, &main);
    }
    EXPECT_EQ(mainFilterSet(), &main);
}

TEST_F(FilterSet, NumbersAreStableAcrossRemoval) {
    FiltDoc set;
    EXPECT_EQ(set.addFilter(anything("a")), 0);
    set.addFilter(anything("b"));
    // Removal only marks the filter. It keeps its slot and number, so the count below is 3 and the
    // next filter gets number 3 at index 2.
    set.removeFilter(0);
    set.addFilter(anything("c"));
    ASSERT_EQ(set.count(), 3u);
    EXPECT_EQ(set.filter(0)->number, 1);
    EXPECT_TRUE(set.filter(0)->flags.removed);
    EXPECT_EQ(set.filter(1)->number, 2);
    EXPECT_EQ(set.filter(2)->number, 3);
    EXPECT_EQ(set.filter(2)->owner, &set);
    // The lookup ignores case and returns the index, which here is one less than the filter's
    // number.
    EXPECT_EQ(set.findFilter("C"), 2);
    EXPECT_EQ(set.findFilter("A"), 0); // removed filters are still found by name
    EXPECT_EQ(set.findFilter("d"), -1);
}

TEST_F(FilterSet, NotifiesViewsAndListeners) {
    FiltDoc set;
    RecordingView view;
    RecordingListener listener;
    set.attachView(&view);
    set.broadcaster().subscribe(&listener);

    auto f = anything("a");
    // Set by hand so that the check below can show addFilter clearing it.
    f->flags.nameChanged = 1;
    set.addFilter(std::move(f)); // not enabled: no capture change
    EXPECT_EQ(view.events, (Events{{2000, 0}}));
    EXPECT_TRUE(listener.events.empty());
    EXPECT_FALSE(set.filter(0)->flags.nameChanged);
    EXPECT_TRUE(set.isDirty());

    set.addFilter(enabled(anything("b")));
    // For a checked filter the capture change (2002) arrives before the addition (2000). Both
    // carry the index, not the number.
    EXPECT_EQ(view.events, (Events{{2000, 0}, {2002, 1}, {2000, 1}}));
    EXPECT_EQ(listener.events, (Events{{2002, 1}}));

    view.events.clear();
    listener.events.clear();
    set.removeFilter(0); // a plain filter: only the view hears of it
    set.removeFilter(1); // enabled: capture filters change
    // Removal reverses that order: 2001 comes first, then 2002 for the checked filter.
    EXPECT_EQ(view.events, (Events{{2001, 0}, {2001, 1}, {2002, 1}}));
    EXPECT_EQ(listener.events, (Events{{2002, 1}}));

    view.events.clear();
    listener.events.clear();
    set.allChanged();
    set.setFilterMode(2);
    set.startTriggerChanged();
    set.stopTriggerChanged();
    // 2002 carries -1 here instead of an index, and 2003 carries the new mode. Only views get
    // 2004, and only listeners get the trigger codes 2005 and 2006.
    EXPECT_EQ(view.events, (Events{{2004, 0}, {2002, -1}, {2002, -1}, {2003, 2}}));
    EXPECT_EQ(listener.events, (Events{{2002, -1}, {2002, -1}, {2003, 2}, {2005, 0}, {2006, 0}}));
    EXPECT_EQ(GetPrefInt("Capture", "FilterMode", 0), 2);

    set.detachView(&view);
    set.filterChanged(3);
    // Still the four events recorded since the last clear, because the detached view no longer
    // hears of changes.
    EXPECT_EQ(view.events.size(), 4u);
    EXPECT_EQ(view.filterSet(), nullptr);
}

TEST_F(FilterSet, ModeComesFromTheStore) {
    SetPrefInt("Capture", "FilterMode", 1);
    FiltDoc set;
    EXPECT_EQ(set.filterMode(), 1);
    SetPrefInt("Capture", "FilterMode", 9); // damaged: capture all
    FiltDoc other;
    EXPECT_EQ(other.filterMode(), 0);
}

TEST_F(FilterSet, AccessorsAndCountMembers) {
    FiltDoc set;
    set.addFilter(anything("a"));
    set.addFilter(anything("b"));
    set.addFilter(anything("c"));
    for (size_t i = 0; i < 3; ++i) {
        selectFlag().set(*set.filter(i), true);
        trigStopFlag().set(*set.filter(i), true);
    }
    set.removeFilter(1);
    EXPECT_EQ(set.countMembers(selectFlag()), 2);
    EXPECT_EQ(set.countMembers(trigStopFlag()), 2);
    EXPECT_EQ(set.countMembers(enableFlag()), 0);
    // The accessor reports false for a removed filter although its flag is still set. This is why
    // countMembers gives 2 for three marked filters.
    EXPECT_FALSE(selectFlag().get(*set.filter(1)));
    EXPECT_TRUE(set.filter(1)->flags.selected); // the flag itself stays

    Filter five("five");
    five.number = 5;
    EXPECT_EQ(enableFlag().code(five), 5);
    // The start accessor adds 0x4000 to the filter's number, so 5 becomes 0x4005. The enable
    // accessor returns the bare number.
    EXPECT_EQ(trigStartFlag().code(five), 0x4005);
    EXPECT_EQ(trigStopFlag().code(five), 0x2005);
    trigStopFlag().setCode(TrigStopFlag::kStopKind);
    EXPECT_EQ(trigStopFlag().code(five), 0x3005);
    // The stop accessor keeps its kind between calls and across tests. Left at kStopKind, it would
    // give 0x3005 where a later test expects 0x2005.
    trigStopFlag().setCode(TrigStopFlag::kNotifyKind);
}

TEST_F(FilterSet, CaptureProgramPerMode) {
    FiltDoc set;
    auto mode0 = set.buildCaptureProgram();
    Bytes expected{TRUE};
    expected.insert(expected.end(), 16, PAD);
    EXPECT_EQ(mode0->bytes(), expected);
    EXPECT_EQ(capture(set, fromOne), -1);

    set.setFilterMode(1);
    expected = Bytes{FALSE};
    expected.insert(expected.end(), 16, PAD);
    EXPECT_EQ(set.buildCaptureProgram()->bytes(), expected); // nothing checked: capture nothing
    EXPECT_EQ(capture(set, fromOne), 0);

    set.setFilterMode(2);
    // With nothing checked, modes 1 and 2 give opposite results: mode 1 asks for a match with a
    // checked filter, mode 2 for the absence of one.
    EXPECT_EQ(capture(set, fromOne), -1); // nothing checked: capture everything
}

TEST_F(FilterSet, ModeOneCodesAreTheFirstMatchingFilter) {
    FiltDoc set;
    set.addFilter(enabled(ipSender("A", "127.0.0.1")));
    set.addFilter(enabled(anything("B")));
    set.addFilter(ipSender("unchecked", "127.0.0.2"));
    set.setFilterMode(1);
    EXPECT_EQ(capture(set, fromOne), 1); // both match: the first one's number
    EXPECT_EQ(capture(set, fromTwo), 2);

    set.removeFilter(0);
    EXPECT_EQ(capture(set, fromOne), 2);
    set.addFilter(enabled(ipSender("D", "127.0.0.1")));
    EXPECT_EQ(set.filter(3)->number, 4); // the removed filter's number is not reused
    // Filter 4 matches this frame too, but filter 2 stands earlier in the set and decides the
    // code.
    EXPECT_EQ(capture(set, fromOne), 2);
}

TEST_F(FilterSet, ExcludedFiltersGuardTheIncludeGroup) {
    FiltDoc set;
    set.addFilter(enabled(ipSender("not one", "127.0.0.1"), true));
    set.setFilterMode(1);
    const Bytes program = set.buildCaptureProgram()->bytes();
    ASSERT_GE(program.size(), 4u);
    // The outer AND joins two groups. The first, AND 1, holds the single excluded filter as a
    // guard; the second is the include group checked below.
    EXPECT_EQ((Bytes{program.begin(), program.begin() + 4}), (Bytes{AND, 2, AND, 1}));
    // Skips the 16 PAD bytes at the end to reach the include group. It has no members, so it
    // consists of a single TRUE.
    EXPECT_EQ((Bytes{program.end() - 19, program.end() - 16}), (Bytes{OR, 1, TRUE}));
    EXPECT_EQ(capture(set, fromOne), 0);
    EXPECT_EQ(capture(set, fromTwo), -1); // include group TRUE: code -1

    set.addFilter(enabled(ipSender("two", "127.0.0.2")));
    EXPECT_EQ(capture(set, fromTwo), 2);
    // This frame passes the guard but fails the include group, which stopped being TRUE once it
    // gained a real filter.
    EXPECT_EQ(capture(set, fromThree), 0);
    EXPECT_EQ(capture(set, fromOne), 0);
}

TEST_F(FilterSet, ModeTwoCapturesWhatMatchesNoCheckedFilter) {
    FiltDoc set;
    set.addFilter(enabled(ipSender("one", "127.0.0.1")));
    set.addFilter(enabled(ipSender("two", "127.0.0.2")));
    set.setFilterMode(2);
    EXPECT_EQ(capture(set, fromOne), 0);
    EXPECT_EQ(capture(set, fromTwo), 0);
    // Acceptance in mode 2 means that no checked filter matched, so there is no number to report
    // and the code is -1.
    EXPECT_EQ(capture(set, fromThree), -1);
}

TEST_F(FilterSet, GroupProgramsUseTheAccessorsCodes) {
    FiltDoc set;
    set.addFilter(anything("a"));
    set.addFilter(anything("b"));
    set.addFilter(anything("c"));
    set.addFilter(anything("d"));
    set.addFilter(ipSender("e", "127.0.0.1"));
    FilterPack none;
    set.buildGroupProgram(none, trigStartFlag());
    // An empty group is a lone FALSE, without the padding that a capture program ends with.
    EXPECT_EQ(none.bytes(), (Bytes{FALSE}));

    trigStopFlag().set(*set.filter(4), true);
    FilterPack stop;
    set.buildGroupProgram(stop, trigStopFlag());
    // Filter "e" sits at index 4 and has number 5, hence 0x2000 + 5.
    EXPECT_EQ(runFilterProgram(fromOne.record(), &stop), 0x2005);
    trigStopFlag().setCode(TrigStopFlag::kStopKind);
    FilterPack ends;
    set.buildGroupProgram(ends, trigStopFlag());
    EXPECT_EQ(runFilterProgram(fromOne.record(), &ends), 0x3005);
    trigStopFlag().setCode(TrigStopFlag::kNotifyKind);

    trigStartFlag().set(*set.filter(2), true);
    FilterPack start;
    set.buildGroupProgram(start, trigStartFlag());
    // The guard group has no excluded filters and is just TRUE. The include group holds filter 3:
    // CODE with 0x4003, high byte first, then AND 0, an empty conjunction that matches every
    // frame.
    EXPECT_EQ(start.bytes(), (Bytes{AND, 2, AND, 1, TRUE, OR, 1, CODE, 0x40, 0x03, AND, 0}));
    EXPECT_EQ(runFilterProgram(fromOne.record(), &start), 0x4003);
}

// More than 255 checked filters would overflow the group's count byte; the group nests instead.
TEST_F(FilterSet, ManyCheckedFiltersStayCorrect) {
    FiltDoc set;
    // None of the fixture's frames comes from this address, so all 300 filters must fail before
    // "last" is reached. Its number, 301, also shows that codes above 255 survive.
    for (int i = 0; i < 300; ++i)
        set.addFilter(enabled(ipSender(("f" + std::to_string(i)).c_str(), "127.0.0.250")));
    set.addFilter(enabled(ipSender("last", "127.0.0.3")));
    set.setFilterMode(1);
    EXPECT_EQ(capture(set, fromThree), 301);
    EXPECT_EQ(capture(set, fromOne), 0);
}

TEST_F(FilterSet, ViewDetachesWhenDestroyed) {
    FiltDoc set;
    {
        RecordingView view;
        set.attachView(&view);
        EXPECT_EQ(view.filterSet(), &set);
    }
    // If the view had not detached itself on destruction, this would call into a dead object.
    set.allChanged(); // no view left to tell
    // Allocated on the heap so that the set can die before its view, the reverse of the case
    // above. The view's back pointer must then be null.
    auto* set2 = new FiltDoc;
    RecordingView view;
    set2->attachView(&view);
    delete set2;
    EXPECT_EQ(view.filterSet(), nullptr);
}

} // namespace
