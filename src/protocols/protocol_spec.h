#pragma once
// Protocol specifiers: a link-layer protocol field value with open bytes, or one protocol of the
// built-in database.

#include "protocols/media_spec.h"

#include <array>
#include <cstdint>

/// Abstract base of the protocol specifiers.
class ProtocolSpec : public MediaSpec {
  public:
    using MediaSpec::MediaSpec;
    ProtocolSpec* clone() const override = 0;
};

/// Ethernet type field: two bytes, high byte first.
class EtherProto : public ProtocolSpec {
  public:
    explicit EtherProto(const uint8_t* bytes = nullptr, uint8_t mask = 0);
    EtherProto* clone() const override { return new EtherProto(*this); }
    void setFromBytes(const uint8_t* bytes) override;
    uint32_t part(int i) const override;
    int partCount() const override { return 2; }
    int kind() const override { return kEtherProto; }
    const char* typeName() const override { return "EtherProto"; }
    const char* namePrefix() const override { return "ETHER-"; }
    void read(std::istream& in) override;
    void write(std::ostream& out) const override;
    int fileType() const override { return 1; }
    uint8_t byteAt(int i) const override { return uint8_t(part(i)); }

  private:
    std::array<uint8_t, 2> m_bytes{};
};

/// One 802.2 service access point.
class LsapProto : public ProtocolSpec {
  public:
    explicit LsapProto(const uint8_t* bytes = nullptr, uint8_t mask = 0);
    LsapProto* clone() const override { return new LsapProto(*this); }
    void setFromBytes(const uint8_t* bytes) override;
    uint32_t part(int i) const override { return i == 0 ? m_sap : 0; }
    int partCount() const override { return 1; }
    int kind() const override { return kLsapProto; }
    const char* typeName() const override { return "LSAP"; }
    const char* namePrefix() const override { return "LSAP-"; }
    void read(std::istream& in) override;
    void write(std::ostream& out) const override;
    int fileType() const override { return 2; }
    uint8_t byteAt(int i) const override { return uint8_t(part(i)); }

  private:
    uint8_t m_sap = 0;
};

/// 802.2 SNAP identifier: three bytes of organization code, two of type.
class SnapProto : public ProtocolSpec {
  public:
    explicit SnapProto(const uint8_t* bytes = nullptr, uint8_t mask = 0);
    SnapProto* clone() const override { return new SnapProto(*this); }
    void setFromBytes(const uint8_t* bytes) override;
    uint32_t part(int i) const override;
    int partCount() const override { return 5; }
    int kind() const override { return kSnapProto; }
    const char* typeName() const override { return "SNAP"; }
    const char* namePrefix() const override { return "SNAP-"; }
    void read(std::istream& in) override;
    void write(std::ostream& out) const override;
    int fileType() const override { return 3; }
    uint8_t byteAt(int i) const override { return uint8_t(part(i)); }

  private:
    std::array<uint8_t, 5> m_bytes{};
};

/// One protocol of the database (a taxode id), matching it and its descendants.
class TaxodeProto : public ProtocolSpec {
  public:
    explicit TaxodeProto(const uint8_t* bytes = nullptr, uint8_t mask = 0);
    /// The usual way to make one: from a database id, fully specified.
    static TaxodeProto fromId(uint16_t id, uint8_t mask = 0x03);
    TaxodeProto* clone() const override { return new TaxodeProto(*this); }
    void setFromBytes(const uint8_t* bytes) override;
    uint32_t part(int i) const override { return byteAt(i); }
    int partCount() const override { return 2; }
    int kind() const override { return kTaxode; }
    const char* typeName() const override { return "Taxode"; }
    const char* namePrefix() const override { return ""; }
    /// A decimal id; the mask is left as it is.
    void read(std::istream& in) override;
    void write(std::ostream& out) const override;
    int fileType() const override { return 9; }
    /// Byte 0 is the id's low byte, byte 1 its high byte (indexes are clamped to 0..1).
    uint8_t byteAt(int i) const override;

    uint16_t id() const { return m_id; }
    void setId(uint16_t id) { m_id = id; }

  private:
    uint16_t m_id = 0;
};
