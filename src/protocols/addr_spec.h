/*
 * Each class keeps an address in its natural fields and shows it in two views: part(i) for text
 * and the mask, byteAt(i) for the serialized form. The views coincide for Ethernet and IP, where a
 * part is one byte, but differ for AppleTalk and DECnet. Mask bits follow parts, not bytes. The
 * setters and setFromBytes() leave the mask alone, so code that fills in a value must also mark
 * its part as specified.
 */
#pragma once
// Address specifiers: one station address of a network family, any part left open.

#include "protocols/media_spec.h"

#include <array>
#include <cstdint>

/// Abstract base of the four address families.
class AddrSpec : public MediaSpec {
  public:
    using MediaSpec::MediaSpec;
    // Narrows the return type, so cloning through an AddrSpec pointer needs no cast; still pure,
    // which keeps this class abstract.
    AddrSpec* clone() const override = 0;
};

/// Ethernet station address: six bytes in transmission order.
class EtherAddr : public AddrSpec {
  public:
    // By default all bytes are zero and all parts open, so a new object prints as "*:*:*:*:*:*".
    explicit EtherAddr(const uint8_t* bytes = nullptr, uint8_t mask = 0);
    // The caller owns the new object; the copy includes the mask.
    EtherAddr* clone() const override { return new EtherAddr(*this); }
    void setFromBytes(const uint8_t* bytes) override;
    uint32_t part(int i) const override;
    int partCount() const override { return 6; }
    int kind() const override { return kEthernet; }
    const char* typeName() const override { return "Ethernet"; }
    const char* namePrefix() const override { return ""; }
    void read(std::istream& in) override;
    void write(std::ostream& out) const override;
    // A separate numbering from kind(), which is 3 here; the two codes cannot stand in for each
    // other.
    int fileType() const override { return 10; }
    uint8_t byteAt(int i) const override { return uint8_t(part(i)); }

  private:
    std::array<uint8_t, 6> m_bytes{};
};

/// IP address: four bytes in dotted order.
class IPAddr : public AddrSpec {
  public:
    explicit IPAddr(const uint8_t* bytes = nullptr, uint8_t mask = 0);
    IPAddr* clone() const override { return new IPAddr(*this); }
    void setFromBytes(const uint8_t* bytes) override;
    uint32_t part(int i) const override;
    int partCount() const override { return 4; }
    int kind() const override { return kIP; }
    const char* typeName() const override { return "IP"; }
    const char* namePrefix() const override { return "IP-"; }
    void read(std::istream& in) override;
    void write(std::ostream& out) const override;
    int fileType() const override { return 21; }
    uint8_t byteAt(int i) const override { return uint8_t(part(i)); }

  private:
    std::array<uint8_t, 4> m_bytes{};
};

/// AppleTalk address: network (16 bits) and node (8 bits); serialized as net high, net low, node.
class ATAddr : public AddrSpec {
  public:
    explicit ATAddr(const uint8_t* bytes = nullptr, uint8_t mask = 0);
    ATAddr* clone() const override { return new ATAddr(*this); }
    void setFromBytes(const uint8_t* bytes) override;
    uint32_t part(int i) const override;
    int partCount() const override { return 2; }
    int kind() const override { return kAppleTalk; }
    const char* typeName() const override { return "AppleTalk"; }
    const char* namePrefix() const override { return "AT-"; }
    void read(std::istream& in) override;
    void write(std::ostream& out) const override;
    int fileType() const override { return 20; }
    // Needed because the inherited count equals partCount(), here 2, and would leave out the node
    // byte.
    int byteCount() const override { return 3; }
    uint8_t byteAt(int i) const override;

    uint16_t network() const { return m_network; }
    uint8_t node() const { return m_node; }
    // Mask bit 0 is not set here; until it is, write() still prints "*" for the network.
    void setNetwork(uint16_t network) { m_network = network; }
    void setNode(uint8_t node) { m_node = node; }

  private:
    uint16_t m_network = 0;
    uint8_t m_node = 0;
};

/// DECnet address: area (6 bits used) and node (10 bits used); serialized as the little-endian
/// value area * 1024 + node.
class DECAddr : public AddrSpec {
  public:
    explicit DECAddr(const uint8_t* bytes = nullptr, uint8_t mask = 0);
    DECAddr* clone() const override { return new DECAddr(*this); }
    void setFromBytes(const uint8_t* bytes) override;
    uint32_t part(int i) const override;
    // Two parts and two bytes, but not one for one: byte 1 mixes the area with the node's top
    // bits.
    int partCount() const override { return 2; }
    int kind() const override { return kDECnet; }
    const char* typeName() const override { return "DECnet"; }
    const char* namePrefix() const override { return "DEC-"; }
    void read(std::istream& in) override;
    void write(std::ostream& out) const override;
    int fileType() const override { return 22; }
    uint8_t byteAt(int i) const override;

    uint16_t area() const { return m_area; }
    uint16_t node() const { return m_node; }
    // Keep the area within 0..63: byteAt(1) has room for six bits, so 64 would serialize as area
    // 0.
    void setArea(uint16_t area) { m_area = area; }
    // Likewise 0..1023: a node of 1024 would serialize as 0.
    void setNode(uint16_t node) { m_node = node; }

  private:
    uint16_t m_area = 0;
    uint16_t m_node = 0;
};
