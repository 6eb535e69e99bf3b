// Parser for the readable protocol database source. Templates are expanded here, so the
// compiler's output is a flat list of definitions in file order.

#include "taxode_source.h"

#include <cctype>
#include <fstream>
#include <map>
#include <sstream>

namespace taxsrc {
namespace {

// The place is kept as "file:line" text next to the line itself, so a line stored in a template
// can still report where it was written when it is replayed much later.
struct SourceLine {
    std::string text;
    std::string where;
};

// The lines are kept as text, without comments and outer spaces, and are parsed anew at each
// expansion, because ids, parents and offsets differ from copy to copy.
struct Template {
    uint32_t carrier = 0;
    std::vector<SourceLine> lines;
    std::string where;
};

// How the lines of a template turn into definitions at one place of the tree.
struct Placement {
    // False for lines straight from a file. The zero offsets then leave ids and bytes as written,
    // and mapParent returns the parent unchanged.
    bool inTemplate = false;
    uint32_t carrier = 0; // the template's stand-in parent ...
    uint32_t under = 0;   // ... and the real parent it becomes
    // Both offsets are totals over all enclosing expansions, not just the innermost one.
    int64_t idDelta = 0;
    int64_t byteShift = 0;
    std::string via; // " (expanded at file:line)" chain

    // Example with carrier 900, under 5 and idDelta 100: parent 900 becomes 5, parent 901 becomes
    // 1001 because it is a node of the same copy, and 0 stays 0, the mark of a top-level node.
    int64_t mapParent(int64_t parent) const {
        if (!inTemplate || parent == 0)
            return parent;
        return parent == carrier ? under : parent + idDelta;
    }
};

// The casts matter because isspace is undefined for negative char values, which bytes above 127
// can be. Text of nothing but spaces gives an empty string.
std::string trim(const std::string& s) {
    size_t b = 0, e = s.size();
    while (b < e && std::isspace(static_cast<unsigned char>(s[b])))
        ++b;
    while (e > b && std::isspace(static_cast<unsigned char>(s[e - 1])))
        --e;
    return s.substr(b, e - b);
}

std::vector<std::string> words(const std::string& s) {
    std::istringstream in(s);
    std::vector<std::string> out;
    std::string w;
    while (in >> w)
        out.push_back(w);
    return out;
}

// Accepts the whole string or nothing: "12x" stops after two of three characters and is refused.
// The limit of nine characters keeps later sums of ids and offsets far from overflow. After a
// false return the value may already have been overwritten, so callers must not use it.
bool parseNumber(const std::string& s, int64_t& value, int base = 10) {
    if (s.empty() || s.size() > 9)
        return false;
    size_t used = 0;
    try {
        value = std::stoll(s, &used, base);
    } catch (...) {
        return false;
    }
    return used == s.size() && (s[0] != '-' || base != 16);
}

// Both digits are checked first because stoll would also take a sign, as in "+5". The output is
// written only on success.
bool parseHexByte(const std::string& s, uint8_t& out) {
    int64_t v = 0;
    if (s.size() != 2 || !std::isxdigit(static_cast<unsigned char>(s[0])) ||
        !std::isxdigit(static_cast<unsigned char>(s[1])) || !parseNumber(s, v, 16))
        return false;
    out = static_cast<uint8_t>(v);
    return true;
}

// Reading goes in two passes: readFile collects records and expands templates in reading order,
// then finish checks the links between them and fills in inherited categories. One Reader serves
// the main file and its includes, so templates are known across files. It holds references, so the
// database and the error list must outlive it.
class Reader {
  public:
    Reader(Database& db, std::vector<std::string>& errors) : m_db(db), m_errors(errors) {}

    void readFile(const std::string& path, int depth);
    void finish();

  private:
    void error(const std::string& where, const std::string& message) {
        m_errors.push_back(where + ": " + message);
    }
    void handleLine(const SourceLine& line, const Placement& place, int depth);
    void handleNode(const std::vector<std::string>& w, const std::string& rest,
                    const SourceLine& line, const Placement& place);
    void handleExpand(const std::vector<std::string>& w, const SourceLine& line,
                      const Placement& place, int depth);
    bool parseRule(const std::string& text, const Placement& place, const std::string& where,
                   std::vector<Alternative>& rule);
    bool parseTest(const std::string& token, const Placement& place, const std::string& where,
                   Alternative& alternative);

    Database& m_db;
    std::vector<std::string>& m_errors;
    // A map keeps its elements in place when others are added, which m_open relies on.
    std::map<std::string, Template> m_templates;
    Template* m_open = nullptr; // template being defined
    std::string m_openName;
    // Points into the database's description list, so it must be cleared before another
    // description is added; readFile does that at the first line that does not continue the text.
    Description* m_openDescription = nullptr;
};

// An include is read by recursion at the spot where it stands, so its records land between those
// of the lines around it. A file that cannot be opened adds an error, and reading goes on in the
// file that named it.
void Reader::readFile(const std::string& path, int depth) {
    std::ifstream in(path);
    if (!in) {
        m_errors.push_back(path + ": cannot open the file");
        return;
    }
    // Includes are relative to the file that names them: "db/main.txt" gives "db/", a bare file
    // name gives an empty prefix.
    const std::string folder =
        path.find('/') == std::string::npos ? std::string() : path.substr(0, path.rfind('/') + 1);
    std::string text;
    int number = 0;
    while (std::getline(in, text)) {
        ++number;
        const std::string where = path + ":" + std::to_string(number);
        // Files with CRLF line ends leave the carriage return behind, since getline removes just
        // the line feed.
        if (!text.empty() && text.back() == '\r')
            text.pop_back();
        const std::string body = trim(text.substr(0, text.find('#')));
        // Indented lines right after a description continue its text ('#' is kept there).
        if (m_openDescription && !text.empty() &&
            std::isspace(static_cast<unsigned char>(text[0]))) {
            const std::string more = trim(text);
            if (!more.empty()) {
                if (!m_openDescription->text.empty())
                    m_openDescription->text += ' ';
                m_openDescription->text += more;
                continue;
            }
        }
        // Reached by an empty line, a line of spaces or an unindented one, each of which ends the
        // description. It also comes before handleLine, which may add a description and so move
        // the one pointed to.
        m_openDescription = nullptr;
        if (body.empty())
            continue;
        // The body is trimmed and not empty, so there is a first word to look at here and in
        // handleLine.
        const auto w = words(body);
        if (w[0] == "include") {
            if (w.size() != 2)
                error(where, "include needs one file name");
            else if (depth > 8)
                error(where, "includes nest too deeply");
            else
                readFile(folder + w[1], depth + 1);
            continue;
        }
        handleLine({body, where}, Placement{}, 0);
    }
}

// Serves two callers: readFile passes fresh lines with an empty placement, and handleExpand
// replays stored lines with the placement of that copy.
void Reader::handleLine(const SourceLine& line, const Placement& place, int depth) {
    const auto w = words(line.text);
    // For a replayed line this gives both places, for example "ip.txt:12 (expanded at
    // main.txt:40)".
    const std::string where = line.where + place.via;
    // While a template is open, its lines are only stored. Their fields and rules are first
    // checked when the template is expanded.
    if (m_open && !place.inTemplate) {
        // The word must stand alone; "end" with anything after it is reported as a wrong line and
        // leaves the template open.
        if (w[0] == "end" && w.size() == 1) {
            m_open = nullptr;
        } else if (w[0] == "template") {
            error(where, "a template cannot be defined inside template " + m_openName);
        } else if (w[0] == "node" || w[0] == "expand") {
            m_open->lines.push_back(line);
        } else {
            error(where, "only node and expand lines belong in a template");
        }
        return;
    }
    if (w[0] == "node") {
        const size_t colon = line.text.find(':');
        // A rule's own colons come after the first one, which separates the header.
        handleNode(words(line.text.substr(0, colon)),
                   colon == std::string::npos ? std::string() : line.text.substr(colon + 1), line,
                   place);
    } else if (w[0] == "expand") {
        handleExpand(w, line, place, depth);
    } else if (w[0] == "template") {
        int64_t carrier = 0;
        // The carrier has no upper limit of 65535 as real ids do, because mapParent replaces it
        // before handleNode checks the range. It can therefore be a number that no node uses.
        if (w.size() != 3 || !parseNumber(w[2], carrier) || carrier <= 0) {
            error(where, "expected: template <label> <carrier id>");
        } else if (m_templates.count(w[1])) {
            error(where, "template " + w[1] + " is defined twice");
        } else {
            m_openName = w[1];
            m_open = &m_templates[w[1]];
            m_open->carrier = static_cast<uint32_t>(carrier);
            m_open->where = where;
        }
    } else if (w[0] == "name") {
        const size_t bar1 = line.text.find('|');
        const size_t bar2 = bar1 == std::string::npos ? bar1 : line.text.find('|', bar1 + 1);
        const auto head = words(line.text.substr(0, bar1));
        int64_t id = 0;
        // Exactly two bars are required, and at least one word of short name after the id.
        if (bar2 == std::string::npos || line.text.find('|', bar2 + 1) != std::string::npos ||
            head.size() < 3 || !parseNumber(head[1], id) || id <= 0 || id > 65535) {
            error(where, "expected: name <id> <short name> | <name> | <full name>");
            return;
        }
        NameRecord r;
        r.id = static_cast<uint32_t>(id);
        // The keyword holds no digits, so the first match is the id itself. Cutting the short name
        // from the line instead of joining words keeps its inner spacing: "name 12 IP v4 | IPv4 |
        // Internet Protocol" gives "IP v4".
        const size_t afterId = line.text.find(head[1]) + head[1].size();
        r.shortName = trim(line.text.substr(afterId, bar1 - afterId));
        r.name = trim(line.text.substr(bar1 + 1, bar2 - bar1 - 1));
        r.fullName = trim(line.text.substr(bar2 + 1));
        r.where = where;
        m_db.names.push_back(r);
    } else if (w[0] == "desc") {
        int64_t id = 0;
        if (w.size() < 2 || !parseNumber(w[1], id) || id <= 0 || id > 65535) {
            error(where, "expected: desc <id> followed by indented text lines");
            return;
        }
        Description d;
        d.id = static_cast<uint32_t>(id);
        d.where = where;
        // Text on the same line is optional; readFile appends the indented lines that follow,
        // joined by single spaces.
        d.text = trim(line.text.substr(line.text.find(w[1]) + w[1].size()));
        m_db.descriptions.push_back(d);
        m_openDescription = &m_db.descriptions.back();
    } else if (w[0] == "end") {
        error(where, "end without a template");
    } else {
        error(where, "unknown line kind '" + w[0] + "'");
    }
}

void Reader::handleNode(const std::vector<std::string>& w, const std::string& rest,
                        const SourceLine& line, const Placement& place) {
    const std::string where = line.where + place.via;
    int64_t id = 0, parent = 0;
    // Parent 0 is allowed and means top level, while an id has to be positive.
    if (w.size() < 3 || !parseNumber(w[1], id) || !parseNumber(w[2], parent) || id <= 0 ||
        parent < 0) {
        error(where, "expected: node <id> <parent> [name=<id>] [desc=<id>] [cat=<n>] [: rule]");
        return;
    }
    Definition d;
    // Names and descriptions are shared by every copy of a template: they default to the id
    // as written, before the copy's id offset.
    int64_t nameId = id, descriptionId = -1, category = -1;
    // Fields may come in any order, and a repeated one overrides the earlier value.
    for (size_t i = 3; i < w.size(); ++i) {
        const size_t eq = w[i].find('=');
        int64_t v = 0;
        const std::string key = w[i].substr(0, eq);
        if (eq == std::string::npos || !parseNumber(w[i].substr(eq + 1), v) || v < 0) {
            error(where, "bad field '" + w[i] + "'");
            return;
        }
        if (key == "name")
            nameId = v;
        else if (key == "desc")
            descriptionId = v;
        else if (key == "cat")
            category = v;
        else {
            error(where, "unknown field '" + key + "'");
            return;
        }
    }
    if (category > 15) {
        error(where, "category must be 0 to 15");
        return;
    }
    // The range is checked on the shifted values, since those are stored. With ids+300 a node
    // written as 20 becomes 320, yet its name is still looked up under 20.
    const int64_t finalId = id + place.idDelta;
    const int64_t finalParent = place.mapParent(parent);
    if (finalId <= 0 || finalId > 65535 || finalParent < 0 || finalParent > 65535 ||
        nameId > 65535 || descriptionId > 65535) {
        error(where, "id out of range after expansion (" + std::to_string(finalId) + ")");
        return;
    }
    d.id = static_cast<uint32_t>(finalId);
    d.parent = static_cast<uint32_t>(finalParent);
    d.nameId = static_cast<uint32_t>(nameId);
    // Without desc= the description follows the name id, not the node id: "node 20 2 name=7" uses
    // description 7.
    d.descriptionId = static_cast<uint32_t>(descriptionId < 0 ? nameId : descriptionId);
    // The all-ones value marks a category that was not given; finish replaces it with the
    // parent's.
    d.category = category < 0 ? 0xFFFFFFFFu : static_cast<uint32_t>(category);
    d.where = where;
    if (!parseRule(rest, place, where, d.rule))
        return;
    m_db.definitions.push_back(std::move(d));
}

// The result is a list of alternatives of which one must pass, each a list of tests that must all
// pass, so "and" binds tighter than "or". For example "12=0800 and 14:F0=40 or 12=86DD" gives two
// alternatives, with three and two one-byte tests.
bool Reader::parseRule(const std::string& text, const Placement& place, const std::string& where,
                       std::vector<Alternative>& rule) {
    const auto w = words(text);
    // A node without a rule is valid and keeps an empty list.
    if (w.empty())
        return true;
    Alternative current;
    bool expectTest = true;
    for (const auto& token : w) {
        if (token == "and" || token == "&" || token == "or" || token == "|") {
            if (expectTest) {
                error(where, "'" + token + "' needs a test before it");
                return false;
            }
            if (token == "or" || token == "|") {
                rule.push_back(std::move(current));
                // A moved-from vector has no promised content, so it is emptied before the next
                // alternative is collected.
                current.clear();
            }
            expectTest = true;
        } else {
            if (!expectTest) {
                error(where, "expected 'and' or 'or' before '" + token + "'");
                return false;
            }
            if (!parseTest(token, place, where, current))
                return false;
            expectTest = false;
        }
    }
    // Catches a rule such as "12=08 and", which the loop alone would accept.
    if (expectTest) {
        error(where, "the rule ends with a joining word");
        return false;
    }
    rule.push_back(std::move(current));
    if (rule.size() > 255) {
        error(where, "more than 255 alternatives");
        return false;
    }
    for (const auto& a : rule) {
        // Counts single bytes, not written tests: "0=00112233" counts as four.
        if (a.size() > 255) {
            error(where, "more than 255 tests in one alternative");
            return false;
        }
    }
    return true;
}

// A test is "offset:mask=value" (one byte, hex mask and value) or "offset=hexbytes", which
// compares consecutive bytes in full ("12=0800").
bool Reader::parseTest(const std::string& token, const Placement& place, const std::string& where,
                       Alternative& alternative) {
    const size_t eq = token.find('=');
    const size_t colon = token.find(':');
    int64_t offset = 0;
    // A missing character gives npos, the largest value, so the minimum picks whichever separator
    // comes first: "14:F0=40" yields "14".
    const std::string offsetText = token.substr(0, std::min(eq, colon));
    if (eq == std::string::npos || !parseNumber(offsetText, offset) || offset < 0) {
        error(where, "bad test '" + token + "'");
        return false;
    }
    std::vector<Test> tests;
    // A colon after the equals sign is no mask; such a token goes to the other branch and fails
    // there because a colon is not a hex digit.
    if (colon != std::string::npos && colon < eq) {
        Test t;
        if (!parseHexByte(token.substr(colon + 1, eq - colon - 1), t.mask) ||
            !parseHexByte(token.substr(eq + 1), t.value)) {
            error(where, "bad test '" + token + "': mask and value are two hex digits each");
            return false;
        }
        tests.push_back(t);
    } else {
        const std::string hex = token.substr(eq + 1);
        if (hex.empty() || hex.size() % 2 != 0) {
            error(where, "bad test '" + token + "': the value is whole hex bytes");
            return false;
        }
        // Each pair of digits becomes a test of its own, so "12=0800" turns into one for offset 12
        // and one for offset 13.
        for (size_t i = 0; i < hex.size(); i += 2) {
            Test t;
            if (!parseHexByte(hex.substr(i, 2), t.value)) {
                error(where, "bad test '" + token + "': the value is whole hex bytes");
                return false;
            }
            tests.push_back(t);
        }
    }
    for (size_t i = 0; i < tests.size(); ++i) {
        // With a shift of 4, "12=0800" looks at bytes 16 and 17. The check is made for each byte,
        // so the last one of a long value must fit too, and a negative shift cannot lead before
        // byte 0.
        const int64_t at = offset + place.byteShift + static_cast<int64_t>(i);
        if (at < 0 || at > kMaxOffset) {
            error(where,
                  "test offset " + std::to_string(at) + " is over " + std::to_string(kMaxOffset));
            return false;
        }
        // For mask F0 and value 45 the low bits 5 remain, which a masked byte can never equal.
        if (tests[i].value & ~tests[i].mask) {
            error(where,
                  "test '" + token + "' can never pass: the value has bits outside the mask");
            return false;
        }
        tests[i].offset = static_cast<uint16_t>(at);
        alternative.push_back(tests[i]);
    }
    return true;
}

// expand <label> under <parent> [ids+N] [bytes+N]
void Reader::handleExpand(const std::vector<std::string>& w, const SourceLine& line,
                          const Placement& place, int depth) {
    const std::string where = line.where + place.via;
    int64_t under = 0, delta = 0, shift = 0;
    // The word count is tested first, which keeps the accesses to w[2] and w[3] in range.
    bool ok = w.size() >= 4 && w[2] == "under" && parseNumber(w[3], under) && under > 0;
    for (size_t i = 4; ok && i < w.size(); ++i) {
        // A plus sign is skipped and a minus is left for parseNumber, so "ids-5" gives -5. A bare
        // "ids" leaves an empty number and is refused.
        if (w[i].rfind("ids", 0) == 0)
            ok = parseNumber(w[i].substr(w[i][3] == '+' ? 4 : 3), delta);
        else if (w[i].rfind("bytes", 0) == 0)
            ok = parseNumber(w[i].substr(w[i][5] == '+' ? 6 : 5), shift);
        else
            ok = false;
    }
    if (!ok) {
        error(where, "expected: expand <template> under <parent> [ids+N] [bytes+N]");
        return;
    }
    // The lookup happens at expansion, so a template may name one defined after it, as long as
    // that one exists when the outer template is expanded.
    const auto found = m_templates.find(w[1]);
    if (found == m_templates.end() || &found->second == m_open) {
        error(where, "unknown template '" + w[1] + "'");
        return;
    }
    // Lines from a file start at depth 0 and each nested expansion adds one. This also stops a
    // template that expands itself.
    if (depth >= 8) {
        error(where, "templates nest too deeply");
        return;
    }
    Placement inner;
    inner.inTemplate = true;
    inner.carrier = found->second.carrier;
    // The parent is itself mapped by the outer placement: if an inner expand names the outer
    // template's carrier, the copy hangs under the outer copy's real parent.
    inner.under = static_cast<uint32_t>(place.mapParent(under));
    // Offsets add up through the levels: ids+100 inside a copy made with ids+1000 shifts by 1100.
    inner.idDelta = delta + place.idDelta;
    inner.byteShift = shift + place.byteShift;
    inner.via = place.via + " (expanded at " + line.where + ")";
    // Replaying in stored order puts the copy's definitions at the place of the expand line, with
    // parents ahead of children if the template was written that way.
    for (const auto& l : found->second.lines)
        handleLine(l, inner, depth + 1);
}

// Names and descriptions are checked here, after all reading, so a node may use a name given
// further down. The checks carry on after an error to report as many as possible in one run.
void Reader::finish() {
    if (m_open)
        error(m_open->where, "template " + m_openName + " has no end");

    std::map<uint32_t, size_t> nameIndex;
    for (const auto& n : m_db.names) {
        if (!nameIndex.emplace(n.id, 0).second)
            error(n.where, "name " + std::to_string(n.id) + " is given twice");
        if (n.shortName.empty() || n.name.empty() || n.fullName.empty())
            error(n.where, "a name record needs all three names");
        if (n.shortName.size() > kMaxShortName)
            error(n.where, "short name '" + n.shortName + "' is over " +
                               std::to_string(kMaxShortName) + " characters");
        if (n.name.size() > kMaxName)
            error(n.where,
                  "name '" + n.name + "' is over " + std::to_string(kMaxName) + " characters");
        if (n.fullName.size() > kMaxFullName)
            error(n.where, "full name '" + n.fullName + "' is over " +
                               std::to_string(kMaxFullName) + " characters");
    }
    std::map<uint32_t, int> descriptionIds;
    for (const auto& d : m_db.descriptions) {
        if (!descriptionIds.emplace(d.id, 0).second)
            error(d.where, "description " + std::to_string(d.id) + " is given twice");
        if (d.text.empty())
            error(d.where, "description " + std::to_string(d.id) + " has no text");
        if (d.text.size() > kMaxDescription)
            error(d.where, "description " + std::to_string(d.id) + " is over " +
                               std::to_string(kMaxDescription) + " characters");
    }

    std::map<uint32_t, size_t> position; // id -> index in file order
    for (size_t i = 0; i < m_db.definitions.size(); ++i) {
        const auto& d = m_db.definitions[i];
        // On a duplicate, emplace keeps the first definition's index, which the message then
        // names.
        const auto [at, fresh] = position.emplace(d.id, i);
        if (!fresh)
            error(d.where, "duplicate id " + std::to_string(d.id) + " (first at " +
                               m_db.definitions[at->second].where + ")");
    }
    std::map<uint32_t, unsigned> depthOf;
    for (size_t i = 0; i < m_db.definitions.size(); ++i) {
        auto& d = m_db.definitions[i];
        unsigned depth = 1;
        uint32_t inherited = 0;
        if (d.parent != 0) {
            const auto p = position.find(d.parent);
            if (p == position.end()) {
                error(d.where, "unknown parent " + std::to_string(d.parent));
                continue;
            }
            // The parent must come strictly earlier, which also rules out a node that is its own
            // parent and any circle. It is what lets one pass do: the parent's depth and category
            // are already settled when a child needs them.
            if (p->second >= i) {
                error(d.where, "parent " + std::to_string(d.parent) + " is defined later (at " +
                                   m_db.definitions[p->second].where + ")");
                continue;
            }
            depth = depthOf[d.parent] + 1;
            inherited = m_db.definitions[p->second].category;
        }
        depthOf[d.id] = depth;
        if (depth > kMaxDepth)
            error(d.where, "id " + std::to_string(d.id) + " lies deeper than " +
                               std::to_string(kMaxDepth) + " levels");
        // Since the parent was handled first, a category passes down through several levels. A
        // top-level node without one gets 0.
        if (d.category == 0xFFFFFFFFu)
            d.category = inherited;
        if (!nameIndex.count(d.nameId))
            error(d.where, "unknown name id " + std::to_string(d.nameId));
        // Size of the definition: 12 bytes, plus 4 for each alternative and 4 for each test.
        // Alternatives of three and two tests take 12 + 16 + 12 = 40 bytes.
        size_t bytes = 12;
        for (const auto& a : d.rule)
            bytes += 4 + 4 * a.size();
        if (bytes > 65535)
            error(d.where, "the rule is too long");
    }
    if (m_db.definitions.empty() || m_db.definitions[0].id != 1 || m_db.definitions[0].parent)
        m_errors.push_back("the first definition must be the top-level 802.3 root, id 1");
    // Id 2 may stand anywhere in the order, unlike id 1. The count comes first so that position[2]
    // does not insert a missing entry.
    if (!position.count(2) || m_db.definitions[position[2]].parent != 0)
        m_errors.push_back("the top-level Ethernet Type 2 root, id 2, is missing");
}

} // namespace

// The error list must be empty on entry, as any entry makes the result false and skips finish. The
// final checks are left out after a reading error because a dropped line would bring follow-up
// errors, such as unknown parents. On false the database may be partly filled.
bool readDatabase(const std::string& mainFile, Database& db, std::vector<std::string>& errors) {
    Reader reader(db, errors);
    reader.readFile(mainFile, 0);
    if (errors.empty())
        reader.finish();
    return errors.empty();
}

} // namespace taxsrc
