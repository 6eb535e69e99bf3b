#include "filters/filter_file.h"

#include "filters/filter.h"
#include "filters/filter_set.h"
#include "platform/notifier.h"
#include "platform/replacing_file.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Flags word bits.
constexpr uint32_t kOneToTwo = 1u << 0;
constexpr uint32_t kTwoToOne = 1u << 1;
constexpr uint32_t kAddress1 = 1u << 4;
constexpr uint32_t kAddress2 = 1u << 5;
constexpr uint32_t kCrcAlign = 1u << 8;
constexpr uint32_t kRuntOversize = 1u << 9;
constexpr uint32_t kErrorOn = 1u << 12;
constexpr uint32_t kOffsetOn = 1u << 13;
constexpr uint32_t kProtocolOn = 1u << 14;
constexpr uint32_t kAddressOn = 1u << 15;
constexpr uint32_t kExclude = 1u << 16;
constexpr uint32_t kStopTrigger = 1u << 28;
constexpr uint32_t kStartTrigger = 1u << 29;
constexpr uint32_t kSelected = 1u << 30;
constexpr uint32_t kEnabled = 1u << 31;

constexpr int kEof = std::char_traits<char>::eof();

bool isSpace(int c) {
    return c == ' ' || (c >= '\t' && c <= '\r');
}

void skipSpace(std::istream& in) {
    while (isSpace(in.peek()))
        in.get();
}

uint8_t reversed(uint8_t b) {
    uint8_t r = 0;
    for (int i = 0; i < 8; ++i)
        r = uint8_t(r | ((b >> i & 1) << (7 - i)));
    return r;
}

std::string hex(uint32_t v, bool twoDigits = false) {
    char text[12];
    std::snprintf(text, sizeof text, twoDigits ? "%02x" : "%x", v);
    return text;
}

uint32_t flagsWord(const Filter& f) {
    const FilterFlags& fl = f.flags;
    uint32_t w = 0;
    w |= fl.oneToTwo ? kOneToTwo : 0;
    w |= fl.twoToOne ? kTwoToOne : 0;
    w |= f.address1 ? kAddress1 : 0;
    w |= f.address2 ? kAddress2 : 0;
    w |= fl.crcAlign ? kCrcAlign : 0;
    w |= fl.runtOversize ? kRuntOversize : 0;
    w |= fl.errorOn ? kErrorOn : 0;
    w |= fl.offsetOn ? kOffsetOn : 0;
    w |= fl.protocolOn ? kProtocolOn : 0;
    w |= fl.addressOn ? kAddressOn : 0;
    w |= fl.exclude ? kExclude : 0;
    w |= fl.stopTrigger ? kStopTrigger : 0;
    w |= fl.startTrigger ? kStartTrigger : 0;
    w |= fl.selected ? kSelected : 0;
    w |= fl.enabled ? kEnabled : 0;
    return w;
}

void setFlags(Filter& f, uint32_t w) {
    FilterFlags& fl = f.flags;
    fl.oneToTwo = (w & kOneToTwo) != 0;
    fl.twoToOne = (w & kTwoToOne) != 0;
    fl.crcAlign = (w & kCrcAlign) != 0;
    fl.runtOversize = (w & kRuntOversize) != 0;
    fl.errorOn = (w & kErrorOn) != 0;
    fl.offsetOn = (w & kOffsetOn) != 0;
    fl.protocolOn = (w & kProtocolOn) != 0;
    fl.addressOn = (w & kAddressOn) != 0;
    fl.exclude = (w & kExclude) != 0;
    fl.stopTrigger = (w & kStopTrigger) != 0;
    fl.startTrigger = (w & kStartTrigger) != 0;
    fl.selected = (w & kSelected) != 0;
    fl.enabled = (w & kEnabled) != 0;
}

// Serialized bytes without trailing zero bytes (at least one), "/", the reversed mask.
std::string specifierValue(const MediaSpec& spec) {
    int k = spec.byteCount();
    while (k > 1 && spec.byteAt(k - 1) == 0)
        --k;
    std::string text;
    for (int i = 0; i < k; ++i)
        text += hex(spec.byteAt(i), true);
    return text + "/" + hex(reversed(spec.mask()), true);
}

// Offset row flags: bits 0-3 kept, bits 5-7 moved down to 4-6.
uint32_t fileRowFlags(uint8_t flags) {
    return (flags & 0x0Fu) | ((flags >> 1) & 0x70u);
}

// Bytes with readHexComponent until `stop` says so or six were read, then "/" and the mask;
// without "/" the mask is 0xFF (every part given).
template <typename Stop> uint8_t readValue(std::istream& in, uint8_t (&bytes)[6], Stop stop) {
    int n = 0;
    while (n < 6 && !stop(in.peek())) {
        const int v = readHexComponent(in);
        if (v == kComponentMissing)
            break;
        bytes[n++] = v >= 0 ? uint8_t(v) : 0;
    }
    if (in.peek() != '/')
        return 0xFF;
    in.get();
    const int mask = readHexComponent(in);
    return mask >= 0 ? reversed(uint8_t(mask)) : 0xFF;
}

std::unique_ptr<AddrSpec> makeAddress(int type, const uint8_t* bytes, uint8_t mask) {
    switch (type) {
    case 20:
        return std::make_unique<ATAddr>(bytes, mask);
    case 21:
        return std::make_unique<IPAddr>(bytes, mask);
    case 22:
        return std::make_unique<DECAddr>(bytes, mask);
    default:
        return std::make_unique<EtherAddr>(bytes, mask);
    }
}

std::unique_ptr<ProtocolSpec> makeProtocol(int type, const uint8_t* bytes, uint8_t mask) {
    switch (type) {
    case 2:
        return std::make_unique<LsapProto>(bytes, mask);
    case 3:
        return std::make_unique<SnapProto>(bytes, mask);
    case 9:
        return std::make_unique<TaxodeProto>(bytes, mask);
    default:
        return std::make_unique<EtherProto>(bytes, mask);
    }
}

void readAddressClause(std::istream& in, Filter& f, uint32_t flags) {
    int type = 0;
    in >> std::dec >> type;
    for (int which = 0; which < 2; ++which) {
        if (!(flags & (which ? kAddress2 : kAddress1)))
            continue;
        uint8_t bytes[6] = {};
        const uint8_t mask = readValue(in, bytes, [](int c) { return c == '/'; });
        (which ? f.address2 : f.address1) = makeAddress(type, bytes, mask);
    }
}

void readProtocolClause(std::istream& in, Filter& f) {
    int type = 0;
    in >> std::dec >> type;
    in.get();
    uint8_t bytes[6] = {};
    const uint8_t mask = readValue(in, bytes, [](int c) { return c == ' ' || c == '/'; });
    f.protocol = makeProtocol(type, bytes, mask);
}

// A hexadecimal number of any length; only its low 32 bits are kept.
uint32_t readHexNumber(std::istream& in) {
    skipSpace(in);
    uint32_t v = 0;
    for (;;) {
        const int c = in.peek();
        int d;
        if (c >= '0' && c <= '9')
            d = c - '0';
        else if (c >= 'a' && c <= 'f')
            d = c - 'a' + 10;
        else if (c >= 'A' && c <= 'F')
            d = c - 'A' + 10;
        else
            break;
        in.get();
        v = v << 4 | uint32_t(d);
    }
    return v;
}

void readOffsetClause(std::istream& in, Filter& f) {
    OFilter row;
    std::getline(in, row.name, '\t');
    if (row.name.size() > 128)
        row.name.resize(128);
    row.offset = readHexNumber(in);
    const int mask = readHexComponent(in);
    const int value = readHexComponent(in);
    const int flags = readHexComponent(in);
    row.mask = mask >= 0 ? uint8_t(mask) : 0xFF;
    row.value = value >= 0 ? uint8_t(value) : 0;
    row.flags = flags >= 0 ? uint8_t(flags & OFilter::kActive) : 0;
    f.offsets.push_back(std::move(row));
}

// White space and comment lines (first non-blank "*", to the end of the line) before a record.
void skipSpaceAndComments(std::istream& in) {
    for (;;) {
        skipSpace(in);
        if (in.peek() != '*')
            return;
        for (int c = in.get(); c != kEof && c != '\r' && c != '\n'; c = in.get()) {
        }
    }
}

} // namespace

void writeFilterRecord(std::ostream& out, const Filter& f) {
    out << f.name << '\t' << f.colour << '\t' << hex(flagsWord(f)) << '\t';
    if (f.protocol)
        out << "P(" << f.protocol->fileType() << ' ' << specifierValue(*f.protocol) << ')';
    out << "\r\n";
    if (f.address1 || f.address2) {
        out << "\tA(" << (f.address1 ? f.address1 : f.address2)->fileType() << ' ';
        if (f.address1)
            out << specifierValue(*f.address1);
        if (f.address1 && f.address2)
            out << ' ';
        if (f.address2)
            out << specifierValue(*f.address2);
        out << ")\r\n";
    }
    for (const OFilter& row : f.offsets) {
        out << "\tO(" << row.name << '\t' << hex(row.offset) << ' ' << hex(row.mask) << ' '
            << hex(row.value) << ' ' << hex(fileRowFlags(row.flags)) << ")\r\n";
    }
    out << ";\r\n";
}

void writeFilterFile(std::ostream& out, const FiltDoc& set) {
    for (size_t i = 0; i < set.count(); ++i) {
        const Filter* f = set.filter(i);
        if (!f->flags.removed)
            writeFilterRecord(out, *f);
    }
}

bool readFilterRecord(std::istream& in, Filter& f) {
    skipSpaceAndComments(in);
    const int first = in.peek();
    if (!in.good() || first == kEof || first == ']')
        return false;
    std::getline(in, f.name, '\t');
    in >> std::dec >> f.colour;
    uint32_t flags = 0;
    in >> std::hex >> flags;
    setFlags(f, flags);
    for (;;) {
        skipSpace(in);
        const int letter = in.get();
        if (letter == kEof)
            break;
        if (letter == ';') {
            in.unget();
            break;
        }
        if (in.get() != '(')
            break;
        switch (letter) {
        case 'A':
            readAddressClause(in, f, flags);
            break;
        case 'P':
            readProtocolClause(in, f);
            break;
        case 'O':
            readOffsetClause(in, f);
            break;
        default:
            break;
        }
        in.ignore(999, ')');
    }
    in.ignore(999, ';');
    skipSpace(in);
    return true;
}

void readFilterFile(std::istream& in, FiltDoc& set) {
    set.setNotifyOnAdd(false);
    for (;;) {
        auto f = std::make_unique<Filter>(&set);
        if (!readFilterRecord(in, *f))
            break;
        if (!f->name.empty())
            set.addFilter(std::move(f));
        if (!in.good())
            break;
    }
    set.setNotifyOnAdd(true);
    set.filterChanged(-1);
}

bool FiltDoc::open(const std::string& path) {
    m_path = path;
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return false;
    readFilterFile(in, *this);
    return true;
}

bool FiltDoc::save(bool force) {
    if (!m_dirty && !force)
        return true;
    if (m_path.empty())
        return false;
    std::ostringstream out;
    writeFilterFile(out, *this);
    if (!replaceFileContents(m_path, out.str(), FileMode::Keep, &m_lastError))
        return false;
    m_dirty = false;
    return true;
}

ImportResult importFilters(FiltDoc& set, const std::string& path) {
    ImportResult result;
    FiltDoc other(false);
    if (!other.open(path))
        return result;
    result.opened = true;
    // Added quietly, as a file is read: one announcement follows, and a set that fills up
    // says so once.
    set.setNotifyOnAdd(false);
    while (other.count()) {
        std::unique_ptr<Filter> f = other.takeFilter(0);
        const int existing = set.findFilter(f->name);
        if (existing < 0) {
            if (set.addFilter(std::move(f)) >= 0)
                ++result.added;
        } else if (set.filter(size_t(existing))->flags.removed) {
            // The removed filter comes back with its own content.
            set.filter(size_t(existing))->flags.removed = 0;
            set.filterChanged(existing);
            ++result.added;
        } else {
            ++result.duplicates;
        }
    }
    set.setNotifyOnAdd(true);
    if (result.added > 0)
        set.allChanged();
    set.save(false);
    if (result.duplicates >= 1) {
        char text[96];
        std::snprintf(text, sizeof text, "%d Filters Added\r\n%d Duplicates Ignored", result.added,
                      result.duplicates);
        notifier().showMessage(text, "Duplicate Filters", NotifyIcon::Information);
    }
    return result;
}

ImportResult importFilters(const std::string& path) {
    FiltDoc* set = mainFilterSet();
    return set ? importFilters(*set, path) : ImportResult{};
}

bool exportFilters(FiltDoc& set, const std::string& path) {
    const std::string kept = set.path();
    const bool dirty = set.isDirty();
    set.setPath(path);
    const bool ok = set.save(true);
    set.setPath(kept);
    // Writing a copy elsewhere does not save the set's own file: it stays dirty, so its own
    // file is still written at the next save.
    std::error_code ec;
    if (!kept.empty() && !std::filesystem::equivalent(kept, path, ec))
        set.setDirty(dirty);
    return ok;
}
