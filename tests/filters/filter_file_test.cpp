// The filter file: the written form byte for byte, round trips, the tolerant reader, saving,
// import with duplicates and export.

#include "filters/filter_file.h"
#include "filters/filter_set.h"
#include "support/parsed_spec.h"
#include "testing/recording_notifier.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

namespace fs = std::filesystem;

namespace {

// A string stream does not translate line ends, so the CR LF pairs are compared exactly as the
// writer emits them.
std::string written(const Filter& f) {
    std::ostringstream out;
    writeFilterRecord(out, f);
    return out.str();
}

// The whole set as text, without a path or a save, so the set's dirty state plays no part.
std::string fileOf(const FiltDoc& set) {
    std::ostringstream out;
    writeFilterFile(out, set);
    return out.str();
}

// Reads from memory, bypassing open(): no file is touched, and a test can feed line ends and
// damage exactly as it needs them.
void readInto(FiltDoc& set, const std::string& text) {
    std::istringstream in(text);
    readFilterFile(in, set);
}

// Binary mode keeps each CR LF as it is on disk. A file that cannot be opened gives an empty
// string, not an error.
std::string slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Replaces the file's content. The temporary stream is closed at the end of the statement, so the
// text is on disk before the next call reads it.
void spew(const std::string& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
}

// One filter with a protocol, an address and an offset clause. Tests compare files with
// written(*web()), so a change here shows at once in the literal of the byte-for-byte test.
std::unique_ptr<Filter> web() {
    auto f = std::make_unique<Filter>("Web");
    f->colour = 3;
    f->flags.enabled = 1;
    f->flags.addressOn = 1;
    f->flags.oneToTwo = 1;
    f->flags.twoToOne = 1;
    f->flags.protocolOn = 1;
    f->flags.offsetOn = 1;
    f->address1 = parsed<IPAddr>("192.216.124.1");
    f->protocol = parsed<EtherProto>("08-00");
    f->offsets.push_back({"TTL", 22, 0x40, 0xFF, OFilter::kActive});
    return f;
}

TEST(FilterFile, WebExampleByteForByte) {
    EXPECT_EQ(written(*web()), "Web\t3\t8000e013\tP(1 08/c0)\r\n"
                               "\tA(21 c0d87c01/f0)\r\n"
                               "\tO(TTL\t16 ff 40 1)\r\n"
                               ";\r\n");
}

TEST(FilterFile, SpecifierValues) {
    struct Case {
        std::unique_ptr<ProtocolSpec> spec;
        const char* clause;
    };
    // The mask tells an open part from a zero one: 80-* is 80/80, while 08-00 would have c0.
    // Taxode ids are written low byte first with trailing zero bytes dropped, so 1000 (0x03E8) is
    // e803 and 7 is 07, but 0 still keeps one byte, 00.
    Case cases[] = {
        {parsed<EtherProto>("80-*"), "P(1 80/80)"},
        {std::make_unique<TaxodeProto>(TaxodeProto::fromId(1000)), "P(9 e803/c0)"},
        {std::make_unique<TaxodeProto>(TaxodeProto::fromId(7)), "P(9 07/c0)"},
        {std::make_unique<TaxodeProto>(TaxodeProto::fromId(0)), "P(9 00/c0)"},
        {parsed<LsapProto>("0xe0"), "P(2 e0/80)"},
        {parsed<SnapProto>("08-00-07-*-*"), "P(3 080007/e0)"},
    };
    for (Case& c : cases) {
        Filter f("p");
        f.protocol = std::move(c.spec);
        EXPECT_EQ(written(f), std::string("p\t0\t0\t") + c.clause + "\r\n;\r\n");
    }
    // No flag is set here, yet the word is 30: the writer adds 10 for a stored address 1 and 20
    // for address 2, as the lone second address below gives 20. Mask bits count parts, not bytes:
    // 1000.5 is 03e805 (a two-byte network, then the node) with c0 for two parts.
    Filter a("a");
    a.address1 = parsed<ATAddr>("1000.5");
    a.address2 = parsed<DECAddr>("17.381");
    EXPECT_EQ(written(a), "a\t0\t30\t\r\n\tA(20 03e805/c0 7d45/c0)\r\n;\r\n");
    Filter two("two");
    two.address2 = parsed<EtherAddr>("08:00:2b:*:*:*");
    EXPECT_EQ(written(two), "two\t0\t20\t\r\n\tA(10 08002b/e0)\r\n;\r\n");
}

// Compares what the file has to preserve. An ASSERT here leaves only this helper, so the caller's
// loop goes on to the next filter.
void expectSame(const Filter& a, const Filter& b) {
    EXPECT_EQ(a.name, b.name);
    EXPECT_EQ(a.colour, b.colour);
    // Works on copies of the flags: nameChanged is cleared in both, so a difference in that bit
    // alone does not count.
    FilterFlags fa = a.flags, fb = b.flags;
    fa.nameChanged = fb.nameChanged = 0;
    EXPECT_EQ(fa.bits(), fb.bits()) << a.name;
    for (auto pair :
         {std::pair<const MediaSpec*, const MediaSpec*>{a.address1.get(), b.address1.get()},
          {a.address2.get(), b.address2.get()},
          {a.protocol.get(), b.protocol.get()}}) {
        // Either both filters have the specifier or neither does; this has to hold before the
        // pointers are followed below.
        ASSERT_EQ(pair.first == nullptr, pair.second == nullptr) << a.name;
        if (pair.first) {
            EXPECT_EQ(pair.first->kind(), pair.second->kind()) << a.name;
            EXPECT_EQ(pair.first->mask(), pair.second->mask()) << a.name;
            for (int i = 0; i < pair.first->partCount(); ++i)
                EXPECT_EQ(pair.first->partIfSpecified(i), pair.second->partIfSpecified(i))
                    << a.name;
        }
    }
    EXPECT_EQ(a.offsets, b.offsets) << a.name;
}

// Covers each kind of specifier with open parts in varying places, inactive rows, and clauses
// whose switch is off: the DECnet filter keeps its address, protocol and rows although no flag
// turns them on.
TEST(FilterFile, RoundTripKeepsEverythingButRemovedFilters) {
    FiltDoc set;
    set.addFilter(web());
    auto bare = std::make_unique<Filter>("bare");
    bare->colour = 12; // read back in decimal after a record without clauses
    bare->flags.errorOn = 1;
    bare->flags.crcAlign = 1;
    bare->flags.runtOversize = 1;
    bare->flags.exclude = 1;
    bare->flags.stopTrigger = 1;
    bare->flags.startTrigger = 1;
    bare->flags.selected = 1;
    set.addFilter(std::move(bare));
    auto at = std::make_unique<Filter>("AppleTalk nodes");
    at->address1 = parsed<ATAddr>("1000.5");
    at->address2 = parsed<ATAddr>("*.255");
    at->protocol = parsed<SnapProto>("08-00-07-*-9b");
    at->flags.addressOn = 1;
    at->flags.twoToOne = 1;
    set.addFilter(std::move(at));
    auto dec = std::make_unique<Filter>("DECnet");
    dec->address1 = parsed<DECAddr>("*.381");
    dec->protocol = std::make_unique<TaxodeProto>(TaxodeProto::fromId(1000));
    dec->offsets.push_back({"far", 1518, 0x00, 0x0F, OFilter::kActive});
    dec->offsets.push_back({"off", 0, 0x12, 0x34, 0});
    set.addFilter(std::move(dec));
    auto eth = std::make_unique<Filter>("Ethernet wildcards");
    eth->address1 = parsed<EtherAddr>("08:00:2b:*:*:*");
    eth->address2 = parsed<EtherAddr>("*:*:*:*:*:01");
    eth->protocol = parsed<EtherProto>("*-9b");
    set.addFilter(std::move(eth));
    auto lsap = std::make_unique<Filter>("lsap open");
    lsap->protocol = parsed<LsapProto>("*");
    set.addFilter(std::move(lsap));
    set.addFilter(std::make_unique<Filter>("gone"));
    // Index 6 is the seventh filter added. Removing it leaves the other six at 0 to 5, so the
    // comparison below can go by position.
    set.removeFilter(6);

    const std::string text = fileOf(set);
    // Hexadecimal without leading zeros: 1518 is 5ee, and mask 0x0F is written f. The reader also
    // takes the padded form 0f.
    EXPECT_NE(text.find("\tO(far\t5ee f 0 1)\r\n"), std::string::npos);
    EXPECT_EQ(text.find("gone"), std::string::npos);

    FiltDoc back(false);
    readInto(back, text);
    ASSERT_EQ(back.count(), 6u);
    for (size_t i = 0; i < 6; ++i)
        expectSame(*set.filter(i), *back.filter(i));
    EXPECT_EQ(back.filter(3)->offsets[0].offset, 1518u);
    EXPECT_EQ(back.filter(0)->address1->text(), "192.216.124.1");
    EXPECT_EQ(back.filter(2)->address2->text(), "*.255");
    EXPECT_EQ(back.filter(4)->protocol->text(), "*-9b");
    // Writing what was read gives the same text, so repeated loading and saving does not make the
    // file drift.
    EXPECT_EQ(fileOf(back), text);
}

// The input mixes CR LF with bare LF and has comment lines, an empty line, a mask left out and an
// unknown clause with brackets nested inside it. None of these may cost a filter or shift the
// start of the next record.
TEST(FilterFile, ReaderToleratesWhatOthersWrite) {
    FiltDoc set(false);
    readInto(set, "* a comment line\r\n"
                  "   * another, indented\n"
                  "one\t1\t80000000\t\n"
                  ";\n"
                  "\n"
                  "* between records\r\n"
                  "two\t2\t4000\tP(1 809b)\r\n" // no mask: every part given
                  "\tX(whatever (nested) ignored)\r\n"
                  "\tA(21 7f/80)\r\n" // flags say no address: none read
                  ";\r\n"
                  "three\t3\t0\t\r\n;\r\n"
                  "]\r\n"
                  "after\t4\t0\t\r\n;\r\n");
    // Three, not four: the line with "]" ends the filters, so the record named "after" is not
    // read.
    ASSERT_EQ(set.count(), 3u);
    EXPECT_EQ(set.filter(0)->name, "one");
    EXPECT_TRUE(set.filter(0)->flags.enabled);
    EXPECT_EQ(set.filter(1)->name, "two");
    ASSERT_TRUE(set.filter(1)->protocol);
    EXPECT_EQ(set.filter(1)->protocol->text(), "80-9b");
    // The flags word 4000 lacks the bits 10 and 20 that the writer sets for stored addresses, so
    // the A clause is passed over although it is well formed.
    EXPECT_EQ(set.filter(1)->address1, nullptr);
    EXPECT_EQ(set.filter(2)->name, "three");
    EXPECT_EQ(set.filter(2)->colour, 3);
}

// The clause gives offset, mask, value and flags in that order, so 0f is the mask and 05 the
// value. Only the name is shortened; the numbers after it must still be found behind all 300
// characters.
TEST(FilterFile, OffsetNamesAreCutAt128) {
    FiltDoc set(false);
    readInto(set, "x\t0\t2000\t\r\n\tO(" + std::string(300, 'n') + "\t5ee 0f 05 ff)\r\n;\r\n");
    ASSERT_EQ(set.count(), 1u);
    ASSERT_EQ(set.filter(0)->offsets.size(), 1u);
    const OFilter& row = set.filter(0)->offsets[0];
    EXPECT_EQ(row.name, std::string(128, 'n'));
    EXPECT_EQ(row.offset, 1518u);
    EXPECT_EQ(row.mask, 0x0F);
    EXPECT_EQ(row.value, 0x05);
    EXPECT_EQ(row.flags, 1); // only the active bit is taken
}

// Two filters are read but the listener hears a single 2002 with argument -1, not one call for
// each filter. A listener therefore has to look at the whole set again instead of counting
// additions.
TEST(FilterFile, ReadingAnnouncesOnceAtTheEnd) {
    FiltDoc set;
    struct Listener : TListener {
        void notify(int32_t code, void* argument) override {
            codes.push_back({code, filterSetArgument(argument)});
        }
        std::vector<std::pair<int, int>> codes;
    } listener;
    set.broadcaster().subscribe(&listener);
    readInto(set, "a\t0\t80000000\t\r\n;\r\nb\t0\t80000000\t\r\n;\r\n");
    EXPECT_EQ(listener.codes, (std::vector<std::pair<int, int>>{{2002, -1}}));
    // Single additions must be announced again once the reader is done, or later edits would go
    // unnoticed by listeners.
    EXPECT_TRUE(set.notifyOnAdd());
    EXPECT_FALSE(set.isDirty()); // only edits change a set

    // Numbers start at 1 while indexes start at 0.
    EXPECT_EQ(set.filter(1)->number, 2);
}

// Gives each test a directory of its own, named after the test, so files such as TL.flt do not
// collide between tests.
class FilterFiles : public ::testing::Test {
  protected:
    void SetUp() override {
        dir = fs::current_path() /
              ("filter-files-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) +
               ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::create_directories(dir);
    }
    // Runs after a failed ASSERT as well and takes the whole directory, including copies and other
    // files that the code under test made itself.
    void TearDown() override { fs::remove_all(dir); }
    std::string path(const char* name) const { return (dir / name).string(); }
    fs::path dir;
};

TEST_F(FilterFiles, SaveWritesWhenDirtyOrForcedAndLeavesNoTemporaryFile) {
    FiltDoc set;
    // The failed open still leaves the path in the set, which is what lets the save below create
    // the file.
    EXPECT_FALSE(set.open(path("missing.flt")));
    set.addFilter(web());
    set.addFilter(std::make_unique<Filter>("gone"));
    set.removeFilter(1);
    ASSERT_TRUE(set.save());
    EXPECT_FALSE(set.isDirty());
    EXPECT_EQ(slurp(path("missing.flt")), written(*web()));
    // Serves as a probe: a save that wrote anything would replace this text. The forced save then
    // does replace it, even though the set has not changed.
    spew(path("missing.flt"), "changed outside");
    EXPECT_TRUE(set.save()); // not dirty: nothing written
    EXPECT_EQ(slurp(path("missing.flt")), "changed outside");
    EXPECT_TRUE(set.save(true));
    EXPECT_EQ(slurp(path("missing.flt")), written(*web()));
    // Exactly one entry in the directory: whatever the save used on the way to the final file is
    // gone.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 1);

    FiltDoc back(false);
    ASSERT_TRUE(back.open(path("missing.flt")));
    EXPECT_EQ(back.count(), 1u);
    EXPECT_EQ(back.path(), path("missing.flt"));
}

// Saving does not create missing folders. The set has to stay dirty after the failure, or a later
// save would take the edit as written and lose it.
TEST_F(FilterFiles, SaveIntoAMissingFolderFailsAndKeepsTheSetDirty) {
    FiltDoc set;
    set.setPath(path("no/such/folder/TL.flt"));
    set.addFilter(web());
    EXPECT_FALSE(set.save());
    EXPECT_TRUE(set.isDirty());
}

// Names are compared without regard to case. "keep" meets a live filter and is a duplicate, "OLD"
// meets a removed one and brings it back, and "New" is appended: 2 added, 1 duplicate.
TEST_F(FilterFiles, ImportAddsNewRevivesRemovedAndCountsDuplicates) {
    RecordingNotifier notifier;
    FiltDoc set;
    set.setPath(path("TL.flt"));
    set.addFilter(std::make_unique<Filter>("Keep"));
    auto removed = std::make_unique<Filter>("Old");
    removed->colour = 7;
    set.addFilter(std::move(removed));
    set.removeFilter(1);
    spew(path("in.flt"), "keep\t1\t0\t\r\n;\r\nOLD\t2\t0\t\r\n;\r\nNew\t3\t0\t\r\n;\r\n");

    {
        struct View : FilterSetView {
            void filterSetNotify(int32_t code, int32_t) override { codes.push_back(code); }
            std::vector<int> codes;
        } view;
        set.attachView(&view);
        const ImportResult r = importFilters(set, path("in.flt"));
        EXPECT_TRUE(r.opened);
        EXPECT_EQ(r.added, 2);
        EXPECT_EQ(r.duplicates, 1);
        // Only requires the reset to be among the codes; other notifications and their order are
        // left open.
        EXPECT_NE(std::find(view.codes.begin(), view.codes.end(), vnFilterListReset),
                  view.codes.end());
    }
    ASSERT_EQ(set.count(), 3u);
    EXPECT_FALSE(set.filter(1)->flags.removed);
    EXPECT_EQ(set.filter(1)->colour, 7); // the revived filter keeps its own content
    EXPECT_EQ(set.filter(2)->name, "New");
    EXPECT_EQ(set.filter(2)->number, 3);
    EXPECT_EQ(set.filter(2)->owner, &set);
    ASSERT_EQ(notifier.messages().size(), 1u);
    EXPECT_EQ(notifier.messages()[0].text, "2 Filters Added\r\n1 Duplicates Ignored");
    EXPECT_EQ(notifier.messages()[0].caption, "Duplicate Filters");
    EXPECT_EQ(notifier.messages()[0].icon, NotifyIcon::Information);
    // The import has saved the set on its own, without a call to save() here.
    EXPECT_FALSE(set.isDirty()); // saved
    EXPECT_NE(slurp(path("TL.flt")).find("New\t3\t"), std::string::npos);

    // Everything exists now: nothing added, only duplicates reported.
    const ImportResult again = importFilters(set, path("in.flt"));
    EXPECT_EQ(again.added, 0);
    // All three count now, including "OLD": a revived filter is an ordinary live one for the next
    // import.
    EXPECT_EQ(again.duplicates, 3);
    EXPECT_EQ(notifier.messages().back().text, "0 Filters Added\r\n3 Duplicates Ignored");

    // No duplicates: no message. A file that cannot be opened: nothing at all.
    spew(path("fresh.flt"), "Fresh\t0\t0\t\r\n;\r\n");
    EXPECT_EQ(importFilters(set, path("fresh.flt")).added, 1);
    EXPECT_EQ(importFilters(set, path("absent.flt")).opened, false);
    // The count is still that of the first two imports, so neither the fresh file nor the absent
    // one added a message.
    EXPECT_EQ(notifier.messages().size(), 2u);
}

// Without a set argument the import has to find its target itself: the default-constructed FiltDoc
// is the one that mainFilterSet() returns.
TEST_F(FilterFiles, ImportGoesToTheMainSet) {
    RecordingNotifier notifier;
    FiltDoc main;
    spew(path("in.flt"), "x\t0\t0\t\r\n;\r\n");
    EXPECT_EQ(importFilters(path("in.flt")).added, 1);
    EXPECT_EQ(main.count(), 1u);
    EXPECT_EQ(mainFilterSet(), &main);
}

// An export is a copy, not a save: the set keeps its own path and stays dirty, because its own
// file has not received the edit.
TEST_F(FilterFiles, ExportWritesElsewhereAndKeepsThePathAndDirtyState) {
    FiltDoc set;
    set.setPath(path("TL.flt"));
    set.addFilter(web());
    ASSERT_TRUE(exportFilters(set, path("out.flt")));
    EXPECT_EQ(set.path(), path("TL.flt"));
    EXPECT_EQ(slurp(path("out.flt")), written(*web()));
    EXPECT_TRUE(set.isDirty()); // its own file is still to be written
    EXPECT_FALSE(fs::exists(path("TL.flt")));
    ASSERT_TRUE(set.save());
    // The target may be the set's own path; path and state must come out the same as before.
    ASSERT_TRUE(exportFilters(set, path("TL.flt"))); // onto its own file
    EXPECT_EQ(set.path(), path("TL.flt"));
    EXPECT_FALSE(set.isDirty());
}

// A set just read is unchanged: saving it leaves the file with its comment and the clause this
// reader does not know byte for byte.
TEST_F(FilterFiles, AFreshlyReadFileIsNotRewritten) {
    // Holds two things that the set does not keep in memory, a comment line and the Q clause, so
    // any rewrite would show.
    const std::string original = "* the support case's filters\r\n"
                                 "Web\t3\t80000000\tQ(unknown clause)\r\n;\r\n";
    spew(path("TL.flt"), original);
    FiltDoc set;
    ASSERT_TRUE(set.open(path("TL.flt")));
    EXPECT_FALSE(set.isDirty());
    EXPECT_TRUE(set.save());
    EXPECT_EQ(slurp(path("TL.flt")), original);
    // After an edit the file is written from memory, which loses the comment and the Q clause.
    // This is why a merely opened set must not count as dirty.
    set.filterChanged(0); // an edit
    EXPECT_TRUE(set.save());
    EXPECT_EQ(slurp(path("TL.flt")), "Web\t3\t80000000\t\r\n;\r\n");
}

TEST_F(FilterFiles, ReadingGoesOnPastADamagedRecordAndTellsOnce) {
    struct Case {
        const char* name;
        std::string content;
        std::vector<std::string> names;
        std::string message; // after "FILE, "
    };
    const Case cases[] = {
        {"bad colour",
         "a\t1\t0\t\r\n;\r\nb\tblue\t0\t\r\n;\r\nc\t3\t0\t\r\n;\r\n",
         {"a", "b", "c"},
         "line 3: the colour is not a valid number"},
        {"bad flags",
         "a\t1\tzz\t\r\n;\r\nc\t3\t0\t\r\n;\r\n",
         {"a", "c"},
         "line 1: the flags word is not a valid hexadecimal number"},
        {"no TAB after the name",
         "a\t1\t0\t\r\n;\r\nno tab here\r\n;\r\nc\t3\t0\t\r\n;\r\n",
         {"a", "c"},
         "line 3: the filter name is not followed by a TAB"},
        {"no closing ;",
         "a\t1\t0\t\r\n;\r\nb\t2\t0\tP(1 08/c0)\r\n\tA(21 7f/80)\r\n",
         {"a", "b"},
         "line 3: the record does not end with \";\" (the rest of the file was not read)"},
        {"two damaged",
         "a\tx\t0\t\r\n;\r\nb\t2\t0\t\r\n",
         {"a", "b"},
         "line 1: the colour is not a valid number\r\nF, line 3: the record does not end with "
         "\";\" (the rest of the file was not read)"},
        {"a name that ends a settings block",
         "[Capture] web\t1\t0\t\r\n;\r\nok\t2\t0\t\r\n;\r\n",
         {"ok"},
         "line 1: the filter \"[Capture] web\" is left out: a filter name cannot begin with "
         "\"[\"."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new notifier for each case, so the count of one message below is not affected by
        // earlier cases.
        RecordingNotifier notifier;
        spew(path("F"), c.content);
        FiltDoc set(false);
        ASSERT_TRUE(set.open(path("F")));
        std::vector<std::string> names;
        for (size_t i = 0; i < set.count(); ++i)
            names.push_back(set.filter(i)->name);
        EXPECT_EQ(names, c.names);
        std::string expected = c.message;
        // Messages for several damaged places share one text, each line starting with the file's
        // path. That path depends on the test directory, so the table writes F instead and it is
        // replaced here. Moving on by the length of the path keeps the search from going over
        // replaced text again; the first line's path is put in front in the comparison below.
        for (size_t at = 0; (at = expected.find("\nF, ", at)) != std::string::npos;
             at += path("F").size())
            expected.replace(at + 1, 1, path("F"));
        ASSERT_EQ(notifier.messages().size(), 1u);
        EXPECT_EQ(notifier.messages()[0].text, path("F") + ", " + expected);
        // Set for every kind of damage in the table, also where the filter itself was kept: the
        // file on disk still holds something that a rewrite would lose.
        EXPECT_TRUE(set.readWithDamage());
    }
}

// What the reader could not understand is missing from memory, so the first rewrite would destroy
// it. The copy is made at that point and not on opening, since a file that is only read needs
// none.
TEST_F(FilterFiles, AFileReadWithDamageIsKeptAsBakBeforeItIsRewritten) {
    RecordingNotifier notifier;
    const std::string original = "a\t1\t0\t\r\n;\r\nb\tblue\t0\tP(1 08/c0)\r\n;\r\n";
    spew(path("TL.flt"), original);
    FiltDoc set;
    ASSERT_TRUE(set.open(path("TL.flt")));
    EXPECT_TRUE(set.save()); // unchanged: nothing written, no copy made
    EXPECT_FALSE(fs::exists(path("TL.flt.bak")));

    set.addFilter(std::make_unique<Filter>("new"));
    ASSERT_TRUE(set.save());
    // The copy still has the bad colour "blue", which the rewritten file cannot have.
    EXPECT_EQ(slurp(path("TL.flt.bak")), original);
    EXPECT_NE(slurp(path("TL.flt")).find("new\t"), std::string::npos);
    // The copy is of the file as the user had it: a later save does not overwrite it.
    set.addFilter(std::make_unique<Filter>("newer"));
    ASSERT_TRUE(set.save());
    EXPECT_EQ(slurp(path("TL.flt.bak")), original);
}

TEST_F(FilterFiles, NamesThatWouldNotReadBackAreRefusedAndNeverWritten) {
    // Each name with the form it takes in the file. A leading "*" would read as a comment, "]" as
    // the end of the filters, and "[" is refused by the reader, so these get an underscore in
    // front. A leading space is dropped, and a TAB, CR or LF each becomes one space, which is why
    // "two\r\nlines" has two.
    const std::pair<std::string, std::string> names[] = {
        {"[Capture] web", "_[Capture] web"},
        {"*starred", "_*starred"},
        {"]x", "_]x"},
        {" lead", "lead"},
        {"tab\there", "tab here"},
        {"two\r\nlines", "two  lines"},
    };
    FiltDoc set(false);
    for (const auto& [name, asWritten] : names) {
        // addFilter takes the name even though filterNameProblem objects to it, so the writer has
        // to make it readable by itself.
        EXPECT_FALSE(filterNameProblem(name).empty()) << name;
        set.addFilter(std::make_unique<Filter>(name));
    }
    // Brackets and a star are harmless further inside a name; only the first character is
    // restricted.
    EXPECT_TRUE(filterNameProblem("Web [8080] *").empty());
    EXPECT_EQ(filterNameProblem("[x"), "a filter name cannot begin with \"[\".");
    EXPECT_EQ(filterNameProblem("a\tb"), "a filter name cannot hold a TAB.");
    EXPECT_EQ(filterNameProblem(""), "a filter needs a name.");

    // However a name got into the set, the file stays readable and every filter reads back.
    FiltDoc back(false);
    readInto(back, fileOf(set));
    ASSERT_EQ(back.count(), std::size(names));
    for (size_t i = 0; i < back.count(); ++i)
        EXPECT_EQ(back.filter(i)->name, names[i].second);

    // An offset row name stays on its line as well.
    Filter rows("rows");
    rows.offsets.push_back({"a\r\n[Capture]", 1, 0, 0xFF, OFilter::kActive});
    FiltDoc withRows(false);
    // If the row name broke the line, "[Capture]" would start a line of its own inside the record.
    // The second record shows that the reader still finds what follows.
    readInto(withRows, written(rows) + written(Filter("after")));
    ASSERT_EQ(withRows.count(), 2u);
    EXPECT_EQ(withRows.filter(0)->offsets[0].name, "a  [Capture]");
}

TEST_F(FilterFiles, ImportRefusesBadNamesToo) {
    RecordingNotifier notifier;
    FiltDoc set;
    set.setPath(path("TL.flt"));
    spew(path("in.flt"), "[Stop Trigger]\t1\t0\t\r\n;\r\nfine\t2\t0\t\r\n;\r\n");
    const ImportResult r = importFilters(set, path("in.flt"));
    // One bad record does not stop the import. There is no duplicate, so the only message is the
    // one about the refused name, and it gives the path of the imported file, not that of the set.
    EXPECT_EQ(r.added, 1);
    ASSERT_EQ(set.count(), 1u);
    EXPECT_EQ(set.filter(0)->name, "fine");
    ASSERT_EQ(notifier.messages().size(), 1u);
    EXPECT_EQ(notifier.messages()[0].text,
              path("in.flt") + ", line 1: the filter \"[Stop Trigger]\" is left out: a filter name "
                               "cannot begin with \"[\".");
}

// Two runs share a program directory: each imports while the other has the file open, and
// neither loses what the other added.
TEST_F(FilterFiles, TwoRunsImportingIntoOneFileKeepEachOthersFilters) {
    RecordingNotifier notifier;
    spew(path("TL.flt"), "shared\t1\t0\t\r\n;\r\n");
    FiltDoc first;
    FiltDoc second(false);
    // Both sets read the file while it holds only "shared", so neither has the other's filter in
    // memory when it imports.
    ASSERT_TRUE(first.open(path("TL.flt")));
    ASSERT_TRUE(second.open(path("TL.flt")));
    spew(path("one.flt"), "fromOne\t2\t0\t\r\n;\r\n");
    spew(path("two.flt"), "fromTwo\t3\t0\t\r\n;\r\n");
    EXPECT_EQ(importFilters(first, path("one.flt")).added, 1);
    // This set has never seen "fromOne". Its save has to take in what the file gained in the
    // meantime; writing only its own memory would drop that filter.
    EXPECT_EQ(importFilters(second, path("two.flt")).added, 1);

    // A third set reads the result from disk, since the memory of the first two could hide a loss.
    // The filter already in the file comes before the one added last.
    FiltDoc back(false);
    ASSERT_TRUE(back.open(path("TL.flt")));
    std::vector<std::string> names;
    for (size_t i = 0; i < back.count(); ++i)
        names.push_back(back.filter(i)->name);
    EXPECT_EQ(names, (std::vector<std::string>{"shared", "fromOne", "fromTwo"}));
}

// Covers both ways to the file, the save that an import makes on its own and a forced one. The set
// itself may still change.
TEST_F(FilterFiles, ASetWhoseFileMustNotBeWrittenIsNeverSaved) {
    RecordingNotifier notifier;
    spew(path("case.flt"), "a\t1\t0\t\r\n;\r\n");
    spew(path("in.flt"), "b\t1\t0\t\r\n;\r\n");
    FiltDoc set;
    ASSERT_TRUE(set.open(path("case.flt")));
    set.setFileWritable(false);
    EXPECT_EQ(importFilters(set, path("in.flt")).added, 1);
    EXPECT_EQ(set.count(), 2u); // merged in memory
    // Returns true although nothing is written, so a caller cannot tell from the result that the
    // file was left alone.
    EXPECT_TRUE(set.save(true));
    EXPECT_EQ(slurp(path("case.flt")), "a\t1\t0\t\r\n;\r\n");
}

} // namespace
