#pragma once
// Specifiers: one address or protocol value with per-part wildcards behind one virtual interface,
// and the two text component readers they share.

#include <cstdint>
#include <istream>
#include <ostream>
#include <string>

/// Empty root of the specifier classes.
class Util {};

/// Abstract specifier: parts with a specified-parts mask (bit i set: part i holds a value).
/// The filter compiler, the filter file and the dialogs rely on this set of operations.
class MediaSpec : public Util {
  public:
    /// Kind codes: protocols 0..2 and 7, addresses 3..6.
    enum Kind : int {
        kEtherProto = 0,
        kLsapProto = 1,
        kSnapProto = 2,
        kEthernet = 3,
        kAppleTalk = 4,
        kIP = 5,
        kDECnet = 6,
        kTaxode = 7,
    };

    explicit MediaSpec(uint8_t mask = 0) : m_mask(mask) {}

    /// A new independent object of the same class with the same parts and mask.
    virtual MediaSpec* clone() const = 0;
    /// Sets the parts from serialized bytes (byteCount() of them); null gives zeros. Mask
    /// unchanged.
    virtual void setFromBytes(const uint8_t* bytes) = 0;
    virtual uint32_t part(int i) const = 0;
    virtual int partCount() const = 0;
    virtual int kind() const = 0;
    virtual const char* typeName() const = 0;
    virtual const char* namePrefix() const = 0;
    /// Parses the text form; never fails as a whole (malformed parts stay wildcards).
    virtual void read(std::istream& in) = 0;
    virtual void write(std::ostream& out) const = 0;
    /// Type number written before the value in the filter file.
    virtual int fileType() const = 0;
    virtual int byteCount() const { return partCount(); }
    virtual uint8_t byteAt(int i) const = 0;
    virtual ~MediaSpec() = default;

    uint8_t mask() const { return m_mask; }
    void setMask(uint8_t mask) { m_mask = mask; }
    void setBit(int i) { m_mask = uint8_t(m_mask | (1u << i)); }
    void clearBit(int i) { m_mask = uint8_t(m_mask & ~(1u << i)); }
    bool testBit(int i) const { return i >= 0 && i < 8 && (m_mask >> i) & 1u; }
    uint32_t partIfSpecified(int i) const { return testBit(i) ? part(i) : 0; }

    /// The text form as write() prints it.
    std::string text() const;

  protected:
    MediaSpec(const MediaSpec&) = default;
    MediaSpec& operator=(const MediaSpec&) = default;

  private:
    uint8_t m_mask;
};

inline std::istream& operator>>(std::istream& in, MediaSpec& spec) {
    spec.read(in);
    return in;
}
inline std::ostream& operator<<(std::ostream& out, const MediaSpec& spec) {
    spec.write(out);
    return out;
}

/// Result of a component reader when the component is "*".
inline constexpr int kComponentWildcard = -1;
/// Result of a component reader when nothing could be read.
inline constexpr int kComponentMissing = -2;

/// One hexadecimal part (at most two digits, after an optional separator and "$" or "0x").
/// Returns the value, -1 for "*", -2 when no part could be read.
int readHexComponent(std::istream& in);
/// One decimal part (after an optional separator). Returns the value (saturated at INT32_MAX),
/// -1 for "*", -2 when no part could be read.
int readDecimalComponent(std::istream& in);
