/*
 * Turns three embedded resources into a protocol tree, an id index and string positions, then
 * answers lookups on them. Loading goes rules, names, descriptions, and stops at the first
 * failure; the parent, name and description lookups report failure until all three have loaded. A
 * definition's entry holds the ids that lead to its parent, name and description, so a query first
 * finds the entry through hash buckets and then follows those ids. Tree nodes point into a private
 * copy of the rule bytes, and the classifier is compiled from the finished tree.
 */
#include "protocols/taxode_database.h"

#include <cstring>

namespace {

// Rule body of a definition without rules: no alternatives.
const uint8_t kNoRules[4] = {0, 0, 0, 0};

constexpr size_t kHeaderSize = 6; // marker 01 06 00 01, record count

// Little-endian reader over a resource; any read past its end sets `failed`.
struct ByteReader {
    // After a failure `at` equals `size` and `failed` stays set, so a caller may do several reads
    // in a row and check once at the end.
    const uint8_t* data;
    size_t size;
    size_t at = 0;
    bool failed = false;

    uint16_t u16() {
        // Comparing the remaining bytes, not `at + 2`, avoids wrap-around; the first test keeps
        // the subtraction from going below zero.
        if (at > size || size - at < 2) {
            failed = true;
            at = size;
            return 0;
        }
        const uint16_t v = static_cast<uint16_t>(data[at] | (data[at + 1] << 8));
        at += 2;
        return v;
    }
    void skip(size_t n) {
        if (at > size || size - at < n) {
            failed = true;
            at = size;
            return;
        }
        at += n;
    }
};

size_t bucketOf(TaxodeId id) {
    return id % TaxodeDatabase::kBucketCount;
}

// A rule body is well formed when its alternatives fit in it; the classifier relies on that.
bool rulesFit(const uint8_t* body, size_t size) {
    if (size < 4)
        return false;
    size_t at = 4;
    // Each alternative is a 4-byte head, whose last byte counts its tests, plus 4 bytes per test.
    // A 12-byte body with one alternative passes with one test (4 + 4 + 4) and fails with two.
    // Bytes left over after the last alternative are accepted.
    for (unsigned a = 0; a < body[3]; ++a) {
        if (size - at < 4)
            return false;
        const size_t tests = body[at + 3];
        at += 4;
        if ((size - at) / 4 < tests)
            return false;
        at += 4 * tests;
    }
    return true;
}

} // namespace

bool TaxodeDatabase::load(const Finder& find) {
    if (m_attempted)
        return m_loaded;
    // Set before the work starts, so a failed load is remembered too and is not tried again.
    m_attempted = true;
    m_loaded = loadRules(find("TXDC")) && loadNames(find("TXDN")) && loadDescriptions(find("TXDD"));
    return m_loaded;
}

bool TaxodeDatabase::loadRules(ResourceBytes txdc) {
    for (auto& b : m_buckets)
        b = kNone;
    if (!txdc.data || txdc.size < kHeaderSize)
        return false;
    ByteReader in{txdc.data, txdc.size};
    in.skip(4);
    const uint16_t count = in.u16();
    // The records are kept byte for byte; nodes point at their rule bodies in this copy.
    m_ruleBlock.assign(txdc.data + kHeaderSize, txdc.data + txdc.size);
    // Sized once and not grown afterwards: sibling, child and root pointers refer to elements of
    // this array.
    m_nodes = std::make_unique<TaxodeNode[]>(count ? count : 1);
    m_entries.assign(count, Entry{});
    std::vector<uint16_t> lastInBucket(kBucketCount, kNone);
    std::vector<TaxodeNode*> lastChild(count, nullptr);

    for (uint16_t i = 0; i < count; ++i) {
        // A record is a body length, an id, then that many body bytes; the length leaves out the 4
        // bytes before the body.
        const uint16_t len = in.u16();
        const TaxodeId id = in.u16();
        const size_t bodyAt = in.at;
        in.skip(len);
        if (in.failed || len < 8)
            return false;
        // Reader positions count from the start of the resource, the copy starts after its header:
        // the first body is at 10 in the one and 4 in the other.
        const uint8_t* record = m_ruleBlock.data() + (bodyAt - kHeaderSize);
        Entry& e = m_entries[i];
        e.id = id;
        e.parent = static_cast<TaxodeId>(record[0] | (record[1] << 8));
        e.nameId = static_cast<uint16_t>(record[2] | (record[3] << 8));
        e.descriptionId = static_cast<uint16_t>(record[4] | (record[5] << 8));
        e.flags = record[6] >> 4;
        e.category = record[6] & 0x0F;
        const size_t bodySize = len - 8u;
        if (bodySize != 0 && !rulesFit(record + 8, bodySize))
            return false;

        TaxodeNode& node = m_nodes[i];
        node.id = id;
        node.rules = bodySize ? record + 8 : kNoRules;

        // Attach to the tree: below the parent found so far (ids are unique, so the index finds
        // the same node a depth-first search would), else directly after the root, which puts
        // the later top-level nodes in reverse file order.
        if (i > 0) {
            // The index holds only earlier records here, since this one joins its bucket further
            // down. A parent must therefore precede its children in the file; otherwise the record
            // lands on the top level, though its entry keeps the parent id.
            const Entry* parentEntry = e.parent ? find(e.parent) : nullptr;
            if (parentEntry) {
                const size_t p = static_cast<size_t>(parentEntry - m_entries.data());
                // Children are appended in file order, which matters because the classifier takes
                // the first sibling that matches.
                if (lastChild[p])
                    lastChild[p]->nextSibling = &node;
                else
                    m_nodes[p].firstChild = &node;
                lastChild[p] = &node;
            } else {
                node.nextSibling = m_nodes[0].nextSibling;
                m_nodes[0].nextSibling = &node;
            }
        }

        const size_t bucket = bucketOf(id);
        if (lastInBucket[bucket] == kNone)
            m_buckets[bucket] = i;
        else
            m_entries[lastInBucket[bucket]].next = i;
        lastInBucket[bucket] = i;
    }

    TaxodeNode* one = nullptr;
    TaxodeNode* two = nullptr;
    for (TaxodeNode* n = count ? &m_nodes[0] : nullptr; n;
         n = const_cast<TaxodeNode*>(n->nextSibling)) {
        if (n->id == 1 && !one)
            one = n;
        else if (n->id == 2 && !two)
            two = n;
    }
    if (!one || !two)
        return false;
    // The top level is 802.3 then Ethernet Type 2; Token Ring and LocalTalk stay in the index.
    one->nextSibling = two;
    // Ends the chain before the classifier follows it. If id 2 stood ahead of id 1, its old link
    // could lead back to id 1 and make a loop.
    two->nextSibling = nullptr;
    m_root = one;
    m_ethernet2 = two;
    m_classifier.build(m_root, m_ethernet2);
    return true;
}

bool TaxodeDatabase::loadNames(ResourceBytes txdn) {
    if (!txdn.data || txdn.size < kHeaderSize)
        return false;
    m_nameTable.assign(txdn.data, txdn.data + txdn.size);
    ByteReader in{m_nameTable.data(), m_nameTable.size()};
    in.skip(4);
    const uint16_t count = in.u16();
    m_nameIds.clear();
    m_namePositions.clear();
    for (uint16_t i = 0; i < count; ++i) {
        const uint16_t id = in.u16();
        // Marks the length field of the first of three strings; nameString starts walking from
        // here.
        const size_t position = in.at;
        for (int s = 0; s < 3; ++s)
            in.skip(in.u16());
        if (in.failed)
            return false;
        m_nameIds.push_back(id);
        m_namePositions.push_back(static_cast<uint32_t>(position));
    }
    return true;
}

bool TaxodeDatabase::loadDescriptions(ResourceBytes txdd) {
    if (!txdd.data || txdd.size < kHeaderSize)
        return false;
    // Only the resource's pointer and size are kept; description() reads the text from it later,
    // so those bytes must outlive the database.
    m_descriptionResource = txdd;
    ByteReader in{txdd.data, txdd.size};
    in.skip(4);
    const uint16_t count = in.u16();
    m_descriptionIds.clear();
    m_descriptionPositions.clear();
    for (uint16_t i = 0; i < count; ++i) {
        const uint16_t id = in.u16();
        const size_t position = in.at;
        in.skip(in.u16());
        if (in.failed)
            return false;
        m_descriptionIds.push_back(id);
        m_descriptionPositions.push_back(static_cast<uint32_t>(position));
    }
    return true;
}

const TaxodeDatabase::Entry* TaxodeDatabase::find(TaxodeId id) const {
    for (uint16_t i = m_buckets[bucketOf(id)]; i != kNone; i = m_entries[i].next) {
        if (m_entries[i].id == id)
            return &m_entries[i];
    }
    return nullptr;
}

bool TaxodeDatabase::parent(TaxodeId id, TaxodeId& parent) const {
    const Entry* e = m_loaded ? find(id) : nullptr;
    if (!e)
        return false;
    // A parent of 0 is still success; on failure the output is left untouched.
    parent = e->parent;
    return true;
}

bool TaxodeDatabase::isSelfOrDescendant(TaxodeId id, TaxodeId ancestor) const {
    if (id == 0 || ancestor == 0)
        return false;
    // Bounded by the number of entries so that a damaged parent cycle cannot loop.
    for (size_t steps = 0; id != 0 && steps <= m_entries.size(); ++steps) {
        if (id == ancestor)
            return true;
        if (!parent(id, id))
            return false;
    }
    return false;
}

// `which` must be 0 to 2: the walk below stops only when it reaches that string.
bool TaxodeDatabase::nameString(TaxodeId id, int which, std::string& out) const {
    out.clear();
    const Entry* e = m_loaded ? find(id) : nullptr;
    if (!e)
        return false;
    for (size_t i = 0; i < m_nameIds.size(); ++i) {
        if (m_nameIds[i] != e->nameId)
            continue;
        // Lengths were checked at load: the three strings lie inside the table.
        size_t at = m_namePositions[i];
        for (int s = 0;; ++s) {
            const size_t len = m_nameTable[at] | (m_nameTable[at + 1] << 8);
            if (s == which) {
                out.assign(reinterpret_cast<const char*>(&m_nameTable[at + 2]), len);
                return true;
            }
            // With first strings of 3 and 4 bytes, the second starts 5 bytes after the position
            // and the third 11.
            at += 2 + len;
        }
    }
    return false;
}

bool TaxodeDatabase::name(TaxodeId id, std::string& name) const {
    return nameString(id, 1, name);
}

bool TaxodeDatabase::fullName(TaxodeId id, std::string& fullName) const {
    return nameString(id, 2, fullName);
}

bool TaxodeDatabase::description(TaxodeId id, std::string& description) const {
    description.clear();
    if (!m_loaded)
        return false;
    // The step limit ends the climb if parent ids form a cycle, which loading does not rule out.
    for (size_t steps = 0; id != 0 && steps <= m_entries.size(); ++steps) {
        const Entry* e = find(id);
        if (!e)
            return false;
        for (size_t i = 0; i < m_descriptionIds.size(); ++i) {
            // An empty text with a matching id also counts as found and stops the climb to the
            // parent.
            if (m_descriptionIds[i] == e->descriptionId) {
                const uint8_t* at = m_descriptionResource.data + m_descriptionPositions[i];
                const size_t len = at[0] | (at[1] << 8);
                description.assign(reinterpret_cast<const char*>(at + 2), len);
                return true;
            }
        }
        id = e->parent;
    }
    return false;
}
