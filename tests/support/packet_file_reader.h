#pragma once
// Reads a packet file back for the tests that check what the program wrote: the 50-byte header
// and every record, big-endian as the analyser reads them. The program itself never reads packet
// files; this reader only serves the tests.

#include <cstdint>
#include <string>
#include <vector>

struct PacketFileRecord {
    uint16_t protocolId = 0;
    uint16_t length = 0;      // frame length plus 4
    uint16_t sliceLength = 0; // 0: the whole frame is present
    uint8_t flags = 0;
    uint8_t status = 0;
    uint64_t stamp = 0;        // microseconds since 1904, local time
    std::vector<uint8_t> data; // the bytes present, without the pad byte
};

struct PacketFileContents {
    size_t size = 0; // bytes in the file
    uint8_t version = 0;
    uint32_t fileLength = 0; // as the header gives it
    uint32_t count = 0;      // records, as the header gives it
    uint32_t writtenTime = 0, startTime = 0, stopTime = 0;
    std::vector<PacketFileRecord> records;
    /// Empty for a well-framed file; else the first fault found (short header, wrong version or
    /// length, a record cut short, bytes after the last record...).
    std::string fault;
};

/// Decodes the bytes of a packet file; the records read before a fault are kept.
PacketFileContents DecodePacketFile(const std::vector<uint8_t>& bytes);
/// Reads and decodes the file at `path` (a missing file is an empty one).
PacketFileContents ReadPacketFile(const std::string& path);
