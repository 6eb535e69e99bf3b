#pragma once
// The protocol database behind the taxode functions: an id index of 101 hashed buckets, the
// tree of nodes with their rule bodies, the name table and the description index, built from
// the three binary resources.

#include "protocols/taxode.h"
#include "protocols/taxode_classifier.h"
#include "protocols/vlan_tags.h"
#include "resources/taxode_resources.h"

#include <functional>
#include <memory>
#include <string_view>
#include <vector>

/// One loaded protocol database. The process-wide one is behind loadTaxodes(); tests build
/// their own from damaged resources.
class TaxodeDatabase {
  public:
    static constexpr size_t kBucketCount = 101;
    static constexpr uint16_t kNone = 0xFFFF;

    /// One index entry per TXDC record, in file order.
    struct Entry {
        uint16_t next = kNone; // next entry of the same bucket
        TaxodeId id = 0;
        TaxodeId parent = 0;
        uint16_t nameId = 0;
        uint16_t descriptionId = 0;
        uint8_t flags = 0;
        uint8_t category = 0;
    };

    using Finder = std::function<ResourceBytes(std::string_view type)>;

    TaxodeDatabase() = default;
    TaxodeDatabase(const TaxodeDatabase&) = delete;
    TaxodeDatabase& operator=(const TaxodeDatabase&) = delete;

    /// Reads "TXDC", "TXDN" and "TXDD" through `find` on the first call; every later call
    /// returns the first call's result without reading again. The TXDD bytes must outlive the
    /// database (descriptions are read from them on each lookup).
    bool load(const Finder& find);
    bool loaded() const { return m_loaded; }

    // Inline: it runs for every captured frame.
    TaxodeId classify(const uint8_t* frame, size_t length) const {
        // A frame without a whole type/length field cannot be told (choice: none, not 802.3).
        if (!m_loaded || length < 14)
            return 0;
        const unsigned typeOrLength = (unsigned(frame[12]) << 8) | frame[13];
        // A tagged frame is what it carries behind its tags.
        if (vlan::isTagType(frame[12], frame[13])) [[unlikely]] {
            if (const size_t tags = vlan::tagBytes(frame, length))
                return m_classifier.classifyTagged(frame, length, tags);
        }
        return m_classifier.classify(frame, length, typeOrLength > 1500);
    }
    const Entry* find(TaxodeId id) const;
    bool parent(TaxodeId id, TaxodeId& parent) const;
    bool isSelfOrDescendant(TaxodeId id, TaxodeId ancestor) const;
    bool name(TaxodeId id, std::string& name) const;
    bool fullName(TaxodeId id, std::string& fullName) const;
    bool description(TaxodeId id, std::string& description) const;
    const TaxodeNode* root() const { return m_loaded ? m_root : nullptr; }

    const std::vector<Entry>& entries() const { return m_entries; }
    const std::vector<uint16_t>& nameIds() const { return m_nameIds; }
    const std::vector<uint16_t>& descriptionIds() const { return m_descriptionIds; }

  private:
    bool loadRules(ResourceBytes txdc);
    bool loadNames(ResourceBytes txdn);
    bool loadDescriptions(ResourceBytes txdd);
    bool nameString(TaxodeId id, int which, std::string& out) const;

    bool m_attempted = false;
    bool m_loaded = false;
    uint16_t m_buckets[kBucketCount] = {};
    std::vector<Entry> m_entries;
    std::vector<uint8_t> m_ruleBlock;        // the TXDC records, rule bodies read in place
    std::unique_ptr<TaxodeNode[]> m_nodes;   // one per record, never moved after loading
    const TaxodeNode* m_root = nullptr;      // node of id 1
    const TaxodeNode* m_ethernet2 = nullptr; // node of id 2
    TaxodeClassifier m_classifier;           // the tree compiled for classify
    std::vector<uint8_t> m_nameTable;        // copy of TXDN
    std::vector<uint16_t> m_nameIds;
    std::vector<uint32_t> m_namePositions; // of each record's first string length
    ResourceBytes m_descriptionResource;
    std::vector<uint16_t> m_descriptionIds;
    std::vector<uint32_t> m_descriptionPositions; // of each record's length field
};
