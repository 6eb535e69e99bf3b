#include "filters/filter_file.h"

#include "filters/filter.h"
#include "filters/filter_code.h"
#include "filters/filter_set.h"
#include "platform/file_lock.h"
#include "platform/ini_file.h"
#include "platform/notifier.h"
#include "platform/replacing_file.h"
#include "protocols/hex_digit.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <memory>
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

bool isLineEnd(int c) {
    return c == '\r' || c == '\n' || c == kEof;
}

// Reads the rest of the line (without its line end) and the line end; false at the end.
bool takeLine(std::istream& in, std::string& line) {
    line.clear();
    int c = in.get();
    if (c == kEof)
        return false;
    for (; !isLineEnd(c); c = in.get())
        line.push_back(char(c));
    if (c == '\r' && in.peek() == '\n')
        in.get();
    return true;
}

// A line that begins with "*" and goes on as a record's first line (TAB, a decimal colour, TAB,
// a hexadecimal flags word), followed by its clause lines and a ";" line, is a filter whose name
// begins with "*", not a comment: reading it as a comment turned its clause lines into damaged
// records whose message said nothing of the cause. Looked at from the stream's position, which
// is left as it was.
bool starredRecordAhead(std::istream& in) {
    const std::streampos at = in.tellg();
    if (at < 0)
        return false;
    std::string line;
    bool record = false;
    if (takeLine(in, line)) {
        const size_t tab = line.find('\t');
        size_t i = tab == std::string::npos ? line.size() : tab + 1;
        auto digits = [&](auto isDigit) {
            const size_t from = i;
            while (i < line.size() && isDigit(line[i]))
                ++i;
            return i > from;
        };
        while (i < line.size() && line[i] == ' ')
            ++i;
        if (i < line.size() && line[i] == '-')
            ++i;
        record = digits([](char c) { return c >= '0' && c <= '9'; }) && i < line.size() &&
                 line[i++] == '\t' && digits([](char c) { return hexDigitValue(c) >= 0; });
        while (record && takeLine(in, line) && !line.empty() && line[0] == '\t') {
        }
        const size_t end = line.find_first_not_of(" \t");
        record = record && end != std::string::npos && line[end] == ';';
    }
    in.clear();
    in.seekg(at);
    return record;
}

// White space and comment lines (first non-blank "*", to the end of the line) before a record.
void skipSpaceAndComments(std::istream& in) {
    for (;;) {
        skipSpace(in);
        if (in.peek() != '*' || starredRecordAhead(in))
            return;
        for (int c = in.get(); !isLineEnd(c); c = in.get()) {
        }
    }
}

// Passes everything up to and including the next `end` (at most 999 characters).
enum class Skipped { Found, Limit, EndOfFile };
Skipped skipPast(std::istream& in, char end) {
    for (int n = 0; n < 999; ++n) {
        const int c = in.get();
        if (c == kEof)
            return Skipped::EndOfFile;
        if (c == end)
            return Skipped::Found;
    }
    return Skipped::Limit;
}

// Offset row names end at a TAB and must stay on their line.
std::string writableRowName(const std::string& name) {
    std::string text = name;
    for (char& c : text)
        if (c == '\t' || c == '\r' || c == '\n')
            c = ' ';
    return text;
}

// A clause holds hexadecimal values up to its ")". A character that is not part of one (a letter
// among the digits, a stray sign) means the filter would test something other than what was
// written, so it is left out. Digits past what the reader takes (another producer's longer
// values) are passed over, as before. The first problem is kept.
void clauseProblem(std::istream& in, const char* clause, std::string& leftOut) {
    // A clause cut off by the end of the file is told as a record without its ";".
    if (!leftOut.empty() || in.eof())
        return;
    if (in.fail()) {
        leftOut = std::string("its ") + clause + " clause does not begin with a decimal type";
        return;
    }
    int c = in.peek();
    while (hexDigitValue(c) >= 0 || c == '/' || isSpace(c)) {
        in.get();
        c = in.peek();
    }
    if (c == ')' || c == kEof)
        return;
    // A control or 8-bit byte is named by its value: it may not show in a message box.
    char shown[16];
    std::snprintf(shown, sizeof shown, c >= 0x20 && c < 0x7F ? "\"%c\"" : "the byte 0x%02x", c);
    leftOut = std::string("its ") + clause + " clause holds " + shown +
              " where a hexadecimal digit belongs";
}

enum class RecordRead { Read, Damaged, End };

// One record; `what` says what was damaged, `stop` that nothing after it can be read, `leftOut`
// why the filter, read whole, must not be used. A damaged number is cleared from the stream so
// the rest of the record and the records after it are read. A "]" where a record begins is read
// as a record too (its name is refused): ending the reading there silently lost every filter
// after it.
RecordRead readRecord(std::istream& in, Filter& f, std::string& what, bool& stop,
                      std::string& leftOut) {
    what.clear();
    leftOut.clear();
    stop = false;
    skipSpaceAndComments(in);
    const int first = in.peek();
    if (!in.good() || first == kEof)
        return RecordRead::End;
    auto damage = [&](const char* text) {
        if (what.empty())
            what = text;
    };
    // The name ends at its TAB; a line end before it means the record's first line is damaged.
    f.name.clear();
    for (;;) {
        const int c = in.get();
        if (c == '\t')
            break;
        if (c == kEof) {
            what = "the record ends inside its name";
            stop = true;
            return RecordRead::Damaged;
        }
        if (c == '\r' || c == '\n') {
            damage("the filter name is not followed by a TAB");
            break;
        }
        f.name.push_back(char(c));
    }
    if (what.empty()) {
        in >> std::dec >> f.colour;
        if (in.fail()) {
            in.clear();
            damage("the colour is not a valid number");
        }
        uint32_t flags = 0;
        in >> std::hex >> flags;
        if (in.fail()) {
            in.clear();
            damage("the flags word is not a valid hexadecimal number");
            flags = 0;
        }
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
                // Without address bits the clause's values are not read: nothing to check.
                if (flags & (kAddress1 | kAddress2))
                    clauseProblem(in, "address", leftOut);
                break;
            case 'P':
                readProtocolClause(in, f);
                clauseProblem(in, "protocol", leftOut);
                break;
            case 'O':
                readOffsetClause(in, f);
                clauseProblem(in, "offset", leftOut);
                break;
            default:
                break;
            }
            in.clear(); // a clause's number that did not parse spoils only that clause
            in.ignore(999, ')');
        }
        in.clear();
    }
    switch (skipPast(in, ';')) {
    case Skipped::Found:
        break;
    case Skipped::Limit:
        damage("the record is longer than 999 characters");
        break;
    case Skipped::EndOfFile:
        what = "the record does not end with \";\"";
        stop = true;
        return RecordRead::Damaged;
    }
    in.clear();
    skipSpace(in);
    return what.empty() ? RecordRead::Read : RecordRead::Damaged;
}

// The line a position lies on, counted from 1; CR LF, LF and a lone CR each end a line.
int lineAt(std::string_view text, size_t position) {
    int line = 1;
    for (size_t i = 0; i < position && i < text.size(); ++i) {
        if (text[i] == '\n' || (text[i] == '\r' && (i + 1 >= text.size() || text[i + 1] != '\n')))
            ++line;
    }
    return line;
}

void readFilterText(const std::string& text, FiltDoc& set, FilterFileReport* report) {
    std::istringstream in(text);
    const bool wasDirty = set.isDirty();
    set.setNotifyOnAdd(false);
    for (;;) {
        skipSpaceAndComments(in);
        const std::streamoff start = in.good() ? std::streamoff(in.tellg()) : -1;
        auto f = std::make_unique<Filter>(&set);
        std::string what;
        std::string leftOut;
        bool stop = false;
        const RecordRead result = readRecord(in, *f, what, stop, leftOut);
        if (result == RecordRead::End)
            break;
        const int line = start >= 0 ? lineAt(text, size_t(start)) : lineAt(text, text.size());
        // A record whose first line is sound keeps what was read of it, as before; a name that
        // would not read back is refused.
        const bool nameLost = what == "the filter name is not followed by a TAB" ||
                              what == "the record ends inside its name";
        std::string refused;
        if (!nameLost && !f->name.empty())
            refused = filterNameProblem(f->name);
        if (refused.empty() && !leftOut.empty())
            refused = leftOut + ".";
        if (report && result == RecordRead::Damaged)
            report->damage.push_back({line, what, stop});
        if (report && !refused.empty())
            report->damage.push_back(
                {line, "the filter \"" + f->name + "\" is left out: " + refused, false});
        if (!nameLost && refused.empty() && !f->name.empty())
            set.addFilter(std::move(f));
        if (stop || !in.good())
            break;
    }
    set.setNotifyOnAdd(true);
    set.filterChanged(-1);
    // Only edits change a set: what was just read is what the file holds.
    set.setDirty(wasDirty);
}

// Reads the file into the set, telling the user once of any damage; false when it cannot be read.
bool readFilterSetFile(FiltDoc& set, const std::string& path, const FilterFileOrigin& origin,
                       bool& damaged) {
    damaged = false;
    std::string text;
    if (!ReadWholeFile(path, text)) {
        set.setLastError(path + ": " + std::strerror(errno ? errno : EIO));
        return false;
    }
    FilterFileReport report;
    readFilterText(text, set, &report);
    damaged = report.damaged();
    if (damaged)
        notifier().showMessage(
            filterFileDamageMessage(origin.shownName.empty() ? path : origin.shownName, report,
                                    origin.firstLine),
            "Error", NotifyIcon::Warning);
    return true;
}

} // namespace

std::string filterNameProblem(std::string_view name) {
    if (name.empty())
        return "a filter needs a name.";
    const char first = name.front();
    if (isSpace(static_cast<unsigned char>(first)))
        return "a filter name cannot begin with a blank.";
    if (first == '[' || first == '*' || first == ']')
        return std::string("a filter name cannot begin with \"") + first + "\".";
    if (name.find('\t') != std::string_view::npos)
        return "a filter name cannot hold a TAB.";
    if (name.find_first_of("\r\n") != std::string_view::npos)
        return "a filter name cannot hold a line break.";
    return {};
}

std::string writableFilterName(std::string_view name) {
    std::string text(name);
    for (char& c : text)
        if (c == '\t' || c == '\r' || c == '\n')
            c = ' ';
    while (!text.empty() && isSpace(static_cast<unsigned char>(text.front())))
        text.erase(0, 1);
    if (!text.empty() && (text.front() == '[' || text.front() == '*' || text.front() == ']'))
        text.insert(0, 1, '_');
    return text;
}

std::string filterFileDamageMessage(const std::string& file, const FilterFileReport& report,
                                    int firstLine) {
    // One message, however many records were damaged: the first few, then how many more.
    constexpr size_t kShown = 5;
    std::string text;
    for (size_t i = 0; i < report.damage.size() && i < kShown; ++i) {
        const FilterFileDamage& d = report.damage[i];
        if (!text.empty())
            text += "\r\n";
        text += file + ", line " + std::to_string(d.line + firstLine - 1) + ": " + d.what;
        if (d.restNotRead)
            text += " (the rest of the file was not read)";
    }
    if (report.damage.size() > kShown)
        text += "\r\n... and " + std::to_string(report.damage.size() - kShown) +
                " more damaged records";
    return text;
}

void writeFilterRecord(std::ostream& out, const Filter& f) {
    out << writableFilterName(f.name) << '\t' << f.colour << '\t' << hex(flagsWord(f)) << '\t';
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
        out << "\tO(" << writableRowName(row.name) << '\t' << hex(row.offset) << ' '
            << hex(row.mask) << ' ' << hex(row.value) << ' ' << hex(fileRowFlags(row.flags))
            << ")\r\n";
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
    std::string what;
    std::string leftOut;
    bool stop = false;
    return readRecord(in, f, what, stop, leftOut) != RecordRead::End;
}

void readFilterFile(std::istream& in, FiltDoc& set, FilterFileReport* report) {
    std::ostringstream text;
    text << in.rdbuf();
    readFilterText(text.str(), set, report);
}

bool FiltDoc::open(const std::string& path) {
    m_path = path;
    bool damaged = false;
    if (!readFilterSetFile(*this, path, {}, damaged))
        return false;
    m_readWithDamage = damaged;
    return true;
}

bool FiltDoc::save(bool force) {
    if (!m_fileWritable)
        return true;
    if (!m_dirty && !force)
        return true;
    if (m_path.empty())
        return false;
    // What the reader could not take in is kept: the file as it was goes to FILE.bak first.
    if (m_readWithDamage) {
        std::string original;
        if (ReadWholeFile(m_path, original) &&
            !replaceFileContents(m_path + ".bak", original, FileMode::Keep, &m_lastError))
            return false;
    }
    std::ostringstream out;
    writeFilterFile(out, *this);
    if (!replaceFileContents(m_path, out.str(), FileMode::Keep, &m_lastError))
        return false;
    m_readWithDamage = false;
    m_dirty = false;
    return true;
}

namespace {

// Filters another run added to the set's file since this set read it come in by name, so a save
// under the lock keeps them.
// Says nothing: what the file holds was told of when the set first read it.
class QuietNotifier : public Notifier {
  public:
    QuietNotifier() : m_kept(notifier()) { setNotifier(this); }
    ~QuietNotifier() override { setNotifier(&m_kept); }
    void showMessage(const std::string&, const std::string&, NotifyIcon) override {}
    bool askYesNo(const std::string&, const std::string&) override { return false; }
    void playSound(const std::string&, SoundStart) override {}

  private:
    Notifier& m_kept;
};

int takeInFromFile(FiltDoc& set) {
    std::string text;
    if (set.count() >= size_t(filter_code::kMaxFilterNumber) || !ReadWholeFile(set.path(), text))
        return 0;
    int taken = 0;
    FiltDoc onDisk(false);
    {
        QuietNotifier quiet;
        readFilterText(text, onDisk, nullptr);
    }
    // Only while there is room: a full set gives up no removed filter's number for them, and
    // the filters its own reading left out stay out.
    while (onDisk.count() && set.count() < size_t(filter_code::kMaxFilterNumber)) {
        std::unique_ptr<Filter> f = onDisk.takeFilter(0);
        if (set.findFilter(f->name) < 0 && set.addFilter(std::move(f)) >= 0)
            ++taken;
    }
    return taken;
}

} // namespace

ImportResult importFilters(FiltDoc& set, const std::string& path, const FilterFileOrigin& origin) {
    ImportResult result;
    FiltDoc other(false);
    bool damaged = false;
    if (!readFilterSetFile(other, path, origin, damaged))
        return result;
    result.opened = true;
    // Added quietly, as a file is read: one announcement follows, and a set that fills up
    // says so once.
    set.setNotifyOnAdd(false);
    std::unique_ptr<FileLock> lock;
    int takenIn = 0;
    if (set.fileWritable() && !set.path().empty()) {
        lock = std::make_unique<FileLock>(set.path());
        if (lock->locked())
            takenIn = takeInFromFile(set);
    }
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
    if (result.added > 0 || takenIn > 0)
        set.allChanged();
    set.save(false);
    lock.reset();
    if (result.duplicates >= 1) {
        char text[96];
        std::snprintf(text, sizeof text, "%d Filters Added\r\n%d Duplicates Ignored", result.added,
                      result.duplicates);
        notifier().showMessage(text, "Duplicate Filters", NotifyIcon::Information);
    }
    return result;
}

ImportResult importFilters(const std::string& path, const FilterFileOrigin& origin) {
    FiltDoc* set = mainFilterSet();
    return set ? importFilters(*set, path, origin) : ImportResult{};
}

bool exportFilters(FiltDoc& set, const std::string& path) {
    // Onto its own file an export is a forced save; elsewhere it writes a copy and leaves the
    // set's own file, name and dirty state alone.
    std::error_code ec;
    if (!set.path().empty() && std::filesystem::equivalent(set.path(), path, ec))
        return set.save(true);
    std::ostringstream out;
    writeFilterFile(out, set);
    std::string error;
    if (replaceFileContents(path, out.str(), FileMode::Keep, &error))
        return true;
    set.setLastError(error);
    return false;
}
