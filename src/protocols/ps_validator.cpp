#include "protocols/ps_validator.h"

#include "platform/notifier.h"
#include "protocols/addr_spec.h"
#include "protocols/protocol_spec.h"

namespace {

// A position in the text being checked; every token check moves it or fails.
class Cursor {
  public:
    explicit Cursor(const std::string& text) : m_text(text) {}
    bool take(char c) {
        if (m_at < m_text.size() && m_text[m_at] == c) {
            ++m_at;
            return true;
        }
        return false;
    }
    bool takeEither(char a, char b) { return take(a) || take(b); }
    bool atEnd() const { return m_at == m_text.size(); }

    /// "*", or an optional "$" or "0x" then hexadecimal digits worth at most `max`. The
    /// specifiers read two digits per byte, so a token has at most two digits per byte of `max`:
    /// a longer one such as "0ff" would pass here and then be read as another value.
    bool hexToken(unsigned max) {
        if (take('*'))
            return true;
        if (!take('$') && m_at + 1 < m_text.size() && m_text[m_at] == '0' &&
            m_text[m_at + 1] == 'x')
            m_at += 2;
        const size_t start = m_at;
        return number(max, 16) && m_at - start <= (max > 0xFF ? 4u : 2u);
    }
    /// "*", or decimal digits worth at most `max`.
    bool decimalToken(unsigned max) { return take('*') || number(max, 10); }

  private:
    bool number(unsigned max, unsigned base) {
        unsigned long long value = 0;
        size_t digits = 0;
        for (; m_at < m_text.size(); ++m_at, ++digits) {
            const int d = digit(m_text[m_at], base);
            if (d < 0)
                break;
            value = value * base + unsigned(d);
            if (value > max)
                value = max + 1ull; // keeps long digit strings from overflowing
        }
        return digits > 0 && value <= max;
    }
    static int digit(char c, unsigned base) {
        if (c >= '0' && c <= '9')
            return c - '0';
        if (base == 16 && c >= 'a' && c <= 'f')
            return c - 'a' + 10;
        if (base == 16 && c >= 'A' && c <= 'F')
            return c - 'A' + 10;
        return -1;
    }

    const std::string& m_text;
    size_t m_at = 0;
};

} // namespace

void psValidator::Error() {
    notifier().showMessage(errorText() + "\r\n\r\nExamples:\r\n" + examples(), "Error",
                           NotifyIcon::None);
}

bool psValidator::IsValid(const std::string& text) {
    m_text = text;
    return m_suspended || fits(text);
}

std::string psValidator::errorText() const {
    return "\"" + m_text + "\" " + message();
}

const char* EtherProtoVal::message() const {
    return "must be either a valid ethernet protocol specifier or the name of such a specifier";
}
const char* EtherProtoVal::examples() const {
    return "$809b\r\n809b\r\n0x80-9b\r\n0x80-*\r\n*-9b";
}
std::unique_ptr<MediaSpec> EtherProtoVal::newSpec() const {
    return std::make_unique<EtherProto>(nullptr, 0x03);
}
bool EtherProtoVal::fits(const std::string& text) const {
    // Alone, the token holds both bytes ("809b"); before "-" it is the high byte only, as the
    // specifier reads it ("809-b" would otherwise pass and be read as 80-09).
    Cursor whole(text);
    if (whole.hexToken(0xFFFF) && whole.atEnd())
        return true;
    Cursor c(text);
    return c.hexToken(0xFF) && c.take('-') && c.hexToken(0xFF) && c.atEnd();
}

const char* LsapProtoVal::message() const {
    return "must be either a valid 802.2 SNAP protocol specifier or the name of such a specifier";
}
const char* LsapProtoVal::examples() const {
    return "0xe0\r\n$e0\r\ne0";
}
std::unique_ptr<MediaSpec> LsapProtoVal::newSpec() const {
    return std::make_unique<LsapProto>(nullptr, 0x01);
}
bool LsapProtoVal::fits(const std::string& text) const {
    Cursor c(text);
    return c.hexToken(0xFF) && c.atEnd();
}

const char* SnapProtoVal::message() const {
    return "must be either a valid 802.2 SNAP protocol specifier or the name of such a specifier";
}
const char* SnapProtoVal::examples() const {
    return "08-00-07-80-9b\r\n08:00:07:80:9b\r\n08-00-07-*-*\r\n08-*-07-*-00";
}
std::unique_ptr<MediaSpec> SnapProtoVal::newSpec() const {
    return std::make_unique<SnapProto>(nullptr, 0x1F);
}
bool SnapProtoVal::fits(const std::string& text) const {
    Cursor c(text);
    if (!c.hexToken(0xFF))
        return false;
    for (int i = 0; i < 4; ++i) {
        if (!c.takeEither('-', ':') || !c.hexToken(0xFF))
            return false;
    }
    return c.atEnd();
}

const char* EtherVal::message() const {
    return "must be either a valid ethernet address or the name of such an address";
}
const char* EtherVal::examples() const {
    return "08:00:2b:10:76:40\r\n08:00:2b:10:76:*\r\n08:00:2b:*:*:*";
}
std::unique_ptr<MediaSpec> EtherVal::newSpec() const {
    return std::make_unique<EtherAddr>(nullptr, 0x3F);
}
bool EtherVal::fits(const std::string& text) const {
    Cursor c(text);
    for (int i = 0; i < 6; ++i) {
        if ((i && !c.take(':')) || !c.hexToken(0xFF))
            return false;
    }
    return c.atEnd();
}

const char* ATVal::message() const {
    return "must be either a valid AppleTalk address or the name of such an address";
}
const char* ATVal::examples() const {
    return "net.node\r\n0.255\r\n1000.255\r\n1000.*";
}
std::unique_ptr<MediaSpec> ATVal::newSpec() const {
    return std::make_unique<ATAddr>(nullptr, 0x03);
}
bool ATVal::fits(const std::string& text) const {
    Cursor c(text);
    return c.decimalToken(65535) && c.take('.') && c.decimalToken(255) && c.atEnd();
}

const char* IPVal::message() const {
    return "must be either a valid IP address or the name of an IP address";
}
const char* IPVal::examples() const {
    return "192.216.124.1\r\n192.216.*.*\r\n*.*.*.33";
}
std::unique_ptr<MediaSpec> IPVal::newSpec() const {
    return std::make_unique<IPAddr>(nullptr, 0x0F);
}
bool IPVal::fits(const std::string& text) const {
    Cursor c(text);
    for (int i = 0; i < 4; ++i) {
        if ((i && !c.take('.')) || !c.decimalToken(255))
            return false;
    }
    return c.atEnd();
}

const char* DECVal::message() const {
    return "must be either a valid DECnet address or the name of a DECnet address";
}
const char* DECVal::examples() const {
    return "area.node\r\n17.381\r\n17.*";
}
std::unique_ptr<MediaSpec> DECVal::newSpec() const {
    return std::make_unique<DECAddr>(nullptr, 0x03);
}
bool DECVal::fits(const std::string& text) const {
    // A DECnet area has six bits: areas above 63 could be neither matched nor stored in the
    // filter file (which keeps area * 1024 + node in 16 bits), so they are refused here.
    Cursor c(text);
    return c.decimalToken(63) && c.take('.') && c.decimalToken(1023) && c.atEnd();
}

std::unique_ptr<psValidator> validatorForKind(int kind) {
    switch (kind) {
    case MediaSpec::kEtherProto:
        return std::make_unique<EtherProtoVal>();
    case MediaSpec::kLsapProto:
        return std::make_unique<LsapProtoVal>();
    case MediaSpec::kSnapProto:
        return std::make_unique<SnapProtoVal>();
    case MediaSpec::kAppleTalk:
        return std::make_unique<ATVal>();
    case MediaSpec::kIP:
        return std::make_unique<IPVal>();
    case MediaSpec::kDECnet:
        return std::make_unique<DECVal>();
    default:
        return std::make_unique<EtherVal>();
    }
}
