// The loader over the embedded resources (consistency of the whole database) and over damaged
// or hand-built ones (failure paths, tree attachment).

#include "protocols/taxode_database.h"
#include "resources/taxode_resources.h"

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

// Low byte first, the order of the resources: 0x1234 becomes 34 12. The frame builders' function
// of the same name writes network order, so the two must not be swapped.
void put16(Bytes& b, unsigned v) {
    b.push_back(uint8_t(v));
    b.push_back(uint8_t(v >> 8));
}

// The six bytes before the first record: four fixed bytes, which the embedded resources are also
// checked for, then the record count at offset 4.
Bytes header(unsigned count) {
    Bytes b{1, 6, 0, 1};
    put16(b, count);
    return b;
}

// One definition as rulesResource writes it. A parent of 0 means top level; nameId and
// descriptionId refer to records of the two other resources and may point at nothing.
struct Record {
    unsigned id, parent, nameId, descriptionId;
    Bytes rules; // rule body
};

Bytes rulesResource(const std::vector<Record>& records) {
    Bytes b = header(static_cast<unsigned>(records.size()));
    for (const auto& r : records) {
        // The size leaves out itself and the id after it: 8 covers parent, name id, description id
        // and the two zero bytes. A root with 4 rule bytes stores 12 and takes 16 bytes in all,
        // which is why countRecords steps by 4 plus the size.
        put16(b, 8 + static_cast<unsigned>(r.rules.size()));
        put16(b, r.id);
        put16(b, r.parent);
        put16(b, r.nameId);
        put16(b, r.descriptionId);
        b.push_back(0);
        b.push_back(0);
        b.insert(b.end(), r.rules.begin(), r.rules.end());
    }
    return b;
}

Bytes namesResource(const std::vector<std::pair<unsigned, std::string>>& names) {
    Bytes b = header(static_cast<unsigned>(names.size()));
    for (const auto& [id, name] : names) {
        put16(b, id);
        // A name record holds three strings, each behind its own length. The tests read the second
        // back through name() and the third through fullName(), so their order matters.
        for (const std::string& s : {std::string("s"), name, "Full " + name}) {
            put16(b, static_cast<unsigned>(s.size()));
            b.insert(b.end(), s.begin(), s.end());
        }
    }
    return b;
}

// Each record is the id, the length of the text and the text without a terminator.
Bytes descriptionsResource(const std::vector<std::pair<unsigned, std::string>>& texts) {
    Bytes b = header(static_cast<unsigned>(texts.size()));
    for (const auto& [id, text] : texts) {
        put16(b, id);
        put16(b, static_cast<unsigned>(text.size()));
        b.insert(b.end(), text.begin(), text.end());
    }
    return b;
}

// One alternative of one test: frame[offset] & mask == value.
Bytes oneTest(unsigned offset, uint8_t mask, uint8_t value) {
    // The offset has 11 bits: its upper three go to the top of byte 8 and the lower eight to byte
    // 9. Offset 1100 is 0x44C, so byte 8 is 0x80 and byte 9 is 0x4C. Byte 7 is the number of
    // tests, which the overrun test below raises.
    return {0, 0, 0, 1, 0, 0, 0, 1, uint8_t((offset >> 3) & 0xE0), uint8_t(offset), mask, value};
}

struct Resources {
    Bytes txdc, txdn, txdd;
    std::map<std::string, int> reads;

    // The lambda keeps a pointer to this object and hands out pointers into its vectors, so the
    // object must stay in place while a finder is in use. Each request is counted by type, which
    // lets a test see whether load() read again.
    TaxodeDatabase::Finder finder() {
        return [this](std::string_view type) -> ResourceBytes {
            ++reads[std::string(type)];
            const Bytes* b = type == "TXDC" ? &txdc : type == "TXDN" ? &txdn : &txdd;
            // An empty vector plays the part of a missing resource: the tests clear one to make
            // the finder return no data.
            if (b->empty())
                return {};
            return {b->data(), b->size()};
        };
    }
};

// A small database: the two roots, Token Ring and LocalTalk in the file order of the real one,
// and two children of Ethernet Type 2.
Resources smallDatabase() {
    // Record 21 has no rules, no name record and no description, and 20 has no description either,
    // so lookups on them must fail or climb to a parent. Tests change single resources of the
    // returned copy.
    Resources r;
    r.txdc = rulesResource({{1, 0, 1, 1, {0, 0, 0, 0}},
                            {2, 0, 2, 2, {0, 0, 0, 0}},
                            {4, 0, 4, 4, {}},
                            {3, 0, 3, 3, {0, 0, 0, 0}},
                            {10, 2, 10, 10, oneTest(14, 0xF0, 0x40)},
                            {20, 2, 20, 99, oneTest(1100, 0xFF, 0x01)},
                            {21, 20, 21, 99, {}}});
    // Name id 21 is left out on purpose; the name lookup test needs a definition whose name is
    // missing.
    r.txdn = namesResource({{1, "IEEE 802.3"},
                            {2, "Ethernet Type 2"},
                            {3, "LocalTalk"},
                            {4, "Token Ring"},
                            {10, "Ten"},
                            {20, "Twenty"}});
    r.txdd = descriptionsResource({{2, "Type 2 frames."}, {10, "Ten's text."}});
    return r;
}

// Checks the links of the tree first and then walks it with one frame that is changed a byte at a
// time.
TEST(TaxodeLoader, BuildsTheTreeWithTheTwoRootsOnly) {
    Resources r = smallDatabase();
    TaxodeDatabase db;
    ASSERT_TRUE(db.load(r.finder()));
    const TaxodeNode* root = db.root();
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(root->id, 1);
    ASSERT_NE(root->nextSibling, nullptr);
    EXPECT_EQ(root->nextSibling->id, 2);
    // Records 3 and 4 also have parent 0, but they must not join the chain of roots that
    // classification starts from.
    EXPECT_EQ(root->nextSibling->nextSibling, nullptr);
    const TaxodeNode* child = root->nextSibling->firstChild;
    ASSERT_NE(child, nullptr);
    EXPECT_EQ(child->id, 10);
    ASSERT_NE(child->nextSibling, nullptr);
    EXPECT_EQ(child->nextSibling->id, 20);
    ASSERT_NE(child->nextSibling->firstChild, nullptr);
    EXPECT_EQ(child->nextSibling->firstChild->id, 21);

    // The frame is long enough to reach the test at offset 1100. Bytes 12 and 13 become 0x0800, a
    // type and not a length, which selects root 2; 0x45 masked with 0xF0 gives 0x40 and matches
    // record 10.
    Bytes frame(1200, 0);
    frame[12] = 0x08;
    frame[14] = 0x45;
    EXPECT_EQ(db.classify(frame.data(), frame.size()), 10);
    // With byte 14 cleared record 10 fails, and byte 1100 is still 0, so record 20 fails too and
    // the root itself is the answer.
    frame[14] = 0;
    EXPECT_EQ(db.classify(frame.data(), frame.size()), 2);
    frame[1100] = 1;
    EXPECT_EQ(db.classify(frame.data(), frame.size()), 21); // a rule-less child always matches
    EXPECT_EQ(db.classify(frame.data(), 1100), 2);          // offset 1100 is past the frame
    // Bytes 12 and 13 are now 0, a length, so root 1 wins. Byte 1100 would still satisfy record
    // 20, but that record hangs under root 2 and must not be reached.
    frame[12] = 0;
    EXPECT_EQ(db.classify(frame.data(), frame.size()), 1);
}

TEST(TaxodeLoader, LooksUpNamesAndFallsBackForDescriptions) {
    Resources r = smallDatabase();
    TaxodeDatabase db;
    ASSERT_TRUE(db.load(r.finder()));
    std::string text;
    EXPECT_TRUE(db.name(20, text));
    EXPECT_EQ(text, "Twenty");
    EXPECT_TRUE(db.fullName(20, text));
    EXPECT_EQ(text, "Full Twenty");
    // A failed lookup also has to empty the string, which still holds "Full Twenty" from the call
    // before.
    EXPECT_FALSE(db.name(21, text)); // its name id 21 has no record
    EXPECT_EQ(text, "");
    EXPECT_TRUE(db.description(10, text));
    EXPECT_EQ(text, "Ten's text.");
    EXPECT_TRUE(db.description(21, text)); // 21 and 20 have none: Ethernet Type 2's
    EXPECT_EQ(text, "Type 2 frames.");
    // Definition 1 has no description and no parent to borrow one from, so the climb ends without
    // a result; 3 fails in the same way.
    EXPECT_FALSE(db.description(1, text));
    EXPECT_FALSE(db.description(3, text));
    TaxodeId parent = 0;
    EXPECT_TRUE(db.parent(21, parent));
    EXPECT_EQ(parent, 20);
    EXPECT_TRUE(db.isSelfOrDescendant(21, 2));
    EXPECT_FALSE(db.isSelfOrDescendant(21, 10));
}

// The read counters live in the Resources object, so they add up over separate finder() calls.
TEST(TaxodeLoader, SecondLoadDoesNotReadAgain) {
    Resources r = smallDatabase();
    TaxodeDatabase db;
    ASSERT_TRUE(db.load(r.finder()));
    EXPECT_EQ(r.reads["TXDC"], 1);
    EXPECT_TRUE(db.load(r.finder()));
    EXPECT_EQ(r.reads["TXDC"], 1);
    EXPECT_EQ(r.reads["TXDN"], 1);
    EXPECT_EQ(r.reads["TXDD"], 1);

    Resources broken = smallDatabase();
    // Clearing the names makes the load fail after the rules were read. The second attempt must
    // fail as well without asking for TXDC again: the failure is remembered just as success is.
    broken.txdn.clear();
    TaxodeDatabase failed;
    EXPECT_FALSE(failed.load(broken.finder()));
    EXPECT_FALSE(failed.load(broken.finder()));
    EXPECT_EQ(broken.reads["TXDC"], 1);
}

TEST(TaxodeLoader, FailsOnMissingResources) {
    for (int missing = 0; missing < 3; ++missing) {
        Resources r = smallDatabase();
        (missing == 0 ? r.txdc : missing == 1 ? r.txdn : r.txdd).clear();
        TaxodeDatabase db;
        EXPECT_FALSE(db.load(r.finder())) << missing;
        // After a failed load the object has to behave as an empty database: no root, id 0 for a
        // frame and no names, instead of leftovers from the resources that were present.
        EXPECT_FALSE(db.loaded());
        EXPECT_EQ(db.root(), nullptr);
        const uint8_t frame[60] = {};
        EXPECT_EQ(db.classify(frame, sizeof frame), 0);
        std::string text;
        EXPECT_FALSE(db.name(1, text));
    }
}

TEST(TaxodeLoader, FailsOnEveryShortRead) {
    const Resources whole = smallDatabase();
    for (int which = 0; which < 3; ++which) {
        const Bytes& full = which == 0 ? whole.txdc : which == 1 ? whole.txdn : whole.txdd;
        // At least one byte is left each time; the fully empty resource belongs to the test for
        // missing ones. A cut between two records must fail too: the descriptions take 39 bytes,
        // and 15 fewer leave one whole record while the header still says two.
        for (size_t cut = 1; cut < full.size(); ++cut) {
            Resources r = smallDatabase();
            Bytes& damaged = which == 0 ? r.txdc : which == 1 ? r.txdn : r.txdd;
            damaged.resize(full.size() - cut);
            TaxodeDatabase db;
            EXPECT_FALSE(db.load(r.finder())) << "resource " << which << " short by " << cut;
        }
    }
}

TEST(TaxodeLoader, FailsWithoutEitherRootOrOnARuleBodyThatOverruns) {
    Resources noTwo = smallDatabase();
    // Record 3 is kept so that the load fails for want of root 2 and not for having a single
    // record.
    noTwo.txdc = rulesResource({{1, 0, 1, 1, {0, 0, 0, 0}}, {3, 0, 3, 3, {0, 0, 0, 0}}});
    TaxodeDatabase db1;
    EXPECT_FALSE(db1.load(noTwo.finder()));

    Resources noOne = smallDatabase();
    noOne.txdc = rulesResource({{2, 0, 2, 2, {0, 0, 0, 0}}, {3, 0, 3, 3, {0, 0, 0, 0}}});
    TaxodeDatabase db2;
    EXPECT_FALSE(db2.load(noOne.finder()));

    // An alternative that claims more tests than the body holds would make the classifier read
    // past the record: refused.
    Resources overrun = smallDatabase();
    Bytes bad = oneTest(14, 0xFF, 0x45);
    // The body is 12 bytes long and its one test fills the last four. Three tests would run from
    // byte 8 to byte 20, eight bytes past the end.
    bad[7] = 3;
    overrun.txdc = rulesResource(
        {{1, 0, 1, 1, {0, 0, 0, 0}}, {2, 0, 2, 2, {0, 0, 0, 0}}, {10, 2, 10, 10, bad}});
    TaxodeDatabase db3;
    EXPECT_FALSE(db3.load(overrun.finder()));
}

TEST(TaxodeLoader, ParentCyclesInDamagedDataEndTheWalks) {
    Resources r = smallDatabase();
    // 30's parent is 31, which comes later: both attach at the top level; the index keeps the
    // cycle 30 -> 31 -> 30.
    r.txdc = rulesResource({{1, 0, 1, 1, {0, 0, 0, 0}},
                            {2, 0, 2, 2, {0, 0, 0, 0}},
                            {30, 31, 1, 77, {}},
                            {31, 30, 1, 77, {}}});
    TaxodeDatabase db;
    // A cycle alone does not make the load fail, so the walks up the parents must end by
    // themselves. Description 77 does not exist, which forces description() to climb from 30 into
    // the cycle.
    ASSERT_TRUE(db.load(r.finder()));
    EXPECT_FALSE(db.isSelfOrDescendant(30, 2));
    std::string text;
    EXPECT_FALSE(db.description(30, text));
}

// The embedded database itself: counts, names and descriptions hold together.

struct Parsed {
    unsigned count = 0;
    unsigned records = 0;
    bool exact = false; // the records fill the resource exactly
};

// Steps through a resource by its length fields alone, without the loader, so the embedded data is
// checked by a second reading. Kind 0 is rules, 1 names and 2 descriptions, the order of the types
// array in the test below.
Parsed countRecords(ResourceBytes r, int kind) {
    Parsed p;
    if (!r.data || r.size < 6)
        return p;
    auto u16 = [&](size_t at) { return unsigned(r.data[at] | (r.data[at + 1] << 8)); };
    p.count = u16(4);
    size_t at = 6;
    while (at + 2 <= r.size) {
        if (kind == 0) {
            at += 4 + u16(at);
        } else if (kind == 1) {
            at += 2;
            for (int s = 0; s < 3 && at + 2 <= r.size; ++s)
                at += 2 + u16(at);
        } else {
            at += 4 + u16(at + 2);
        }
        ++p.records;
    }
    // A last record that claims too much leaves the position beyond the end, and a stray byte
    // leaves it short; both make this false.
    p.exact = at == r.size;
    return p;
}

TEST(TaxodeResources, HeaderCountsMatchTheRecords) {
    const char* types[] = {"TXDC", "TXDN", "TXDD"};
    for (int kind = 0; kind < 3; ++kind) {
        const ResourceBytes r = findTaxodeResource(types[kind]);
        ASSERT_NE(r.data, nullptr) << types[kind];
        EXPECT_EQ(Bytes(r.data, r.data + 4), (Bytes{1, 6, 0, 1})) << types[kind];
        const Parsed p = countRecords(r, kind);
        EXPECT_TRUE(p.exact) << types[kind];
        EXPECT_EQ(p.count, p.records) << types[kind];
    }
    // A fixed count, so adding or removing a name in the embedded resource means changing this
    // number too.
    EXPECT_EQ(countRecords(findTaxodeResource("TXDN"), 1).count, 399u);
    EXPECT_EQ(findTaxodeResource("TXDX").data, nullptr);
}

TEST(TaxodeResources, EveryDefinitionHasItsNamesAndADescription) {
    TaxodeDatabase db;
    ASSERT_TRUE(db.load(findTaxodeResource));
    // Duplicates collapse in a set, so equal sizes prove that the ids are unique.
    const std::set<uint16_t> names(db.nameIds().begin(), db.nameIds().end());
    EXPECT_EQ(names.size(), db.nameIds().size()) << "name ids are unique";
    const std::set<uint16_t> texts(db.descriptionIds().begin(), db.descriptionIds().end());
    EXPECT_EQ(texts.size(), db.descriptionIds().size()) << "description ids are unique";
    std::set<TaxodeId> ids;
    ASSERT_GE(db.entries().size(), 4u);
    EXPECT_EQ(db.entries()[0].id, 1);
    for (const auto& e : db.entries()) {
        EXPECT_TRUE(ids.insert(e.id).second) << "duplicate id " << e.id;
        // The order in the file matters: a definition that comes before its parent is attached at
        // the top level, as the cycle test describes.
        EXPECT_TRUE(e.parent == 0 || ids.count(e.parent)) << e.id << " comes before its parent";
        EXPECT_EQ(e.flags, 0) << e.id;
        EXPECT_TRUE(names.count(e.nameId)) << e.id << " uses the missing name " << e.nameId;
        std::string name, fullName, text;
        EXPECT_TRUE(db.name(e.id, name) && !name.empty()) << e.id;
        EXPECT_TRUE(db.fullName(e.id, fullName) && !fullName.empty()) << e.id;
        const bool unreachable = e.id == 3 || e.id == 4;
        // Compared both ways: 3 and 4 must have no description, and the others must find one,
        // their own or a parent's.
        EXPECT_EQ(db.description(e.id, text), !unreachable) << e.id;
        int depth = 1;
        // The variable is both the id asked for and the place for the answer, so each step moves
        // one level up until parent 0. A top-level definition has depth 1.
        for (TaxodeId p = e.parent; p != 0; db.parent(p, p))
            ++depth;
        EXPECT_LE(depth, 7) << e.id;
    }
    std::vector<TaxodeId> top;
    for (const auto& e : db.entries()) {
        if (e.parent == 0)
            top.push_back(e.id);
    }
    // The entries keep the order of the file, where 4 stands before 3.
    EXPECT_EQ(top, (std::vector<TaxodeId>{1, 2, 4, 3}));
}

} // namespace
