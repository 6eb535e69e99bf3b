/*
 * Decoding walks the bytes with one offset, checking what is left before each read. The first
 * fault found is kept, and later ones never overwrite it. A short header or a cut record ends the
 * walk, while a wrong version, length or reserved byte is noted and the records are still read.
 */
#include "support/packet_file_reader.h"

#include <fstream>
#include <iterator>

namespace {

constexpr size_t kHeaderSize = 50;
constexpr size_t kRecordHeaderSize = 16;

// Shifts the bytes in from the most significant end: 0x12, 0x34 gives 0x1234. The caller must have
// checked that `width` bytes, at most 8, exist from `at`.
uint64_t bigEndian(const std::vector<uint8_t>& b, size_t at, int width) {
    uint64_t v = 0;
    for (int i = 0; i < width; ++i)
        v = v << 8 | b[at + size_t(i)];
    return v;
}

} // namespace

PacketFileContents DecodePacketFile(const std::vector<uint8_t>& b) {
    PacketFileContents file;
    file.size = b.size();
    if (b.size() < kHeaderSize) {
        file.fault = "shorter than the header: " + std::to_string(b.size()) + " bytes";
        return file;
    }
    file.version = b[0];
    file.fileLength = uint32_t(bigEndian(b, 2, 4));
    file.count = uint32_t(bigEndian(b, 6, 4));
    file.writtenTime = uint32_t(bigEndian(b, 10, 4));
    file.startTime = uint32_t(bigEndian(b, 14, 4));
    file.stopTime = uint32_t(bigEndian(b, 18, 4));
    if (file.version != 7 || b[1] != 0)
        file.fault = "format version " + std::to_string(b[0]) + "." + std::to_string(b[1]);
    else if (file.fileLength != b.size())
        file.fault = "the header gives the length " + std::to_string(file.fileLength) +
                     ", the file has " + std::to_string(b.size()) + " bytes";
    for (size_t at = 22; at < kHeaderSize && file.fault.empty(); ++at)
        if (b[at] != 0)
            file.fault = "header byte " + std::to_string(at) + " is not 0";

    size_t at = kHeaderSize;
    for (uint32_t i = 0; i < file.count; ++i) {
        // `at` never passes b.size(), so this subtraction cannot wrap. The check also ends the
        // loop early when the header's count is larger than the file can hold.
        if (b.size() - at < kRecordHeaderSize) {
            if (file.fault.empty())
                file.fault = "record " + std::to_string(i) + " is cut short in its header";
            return file;
        }
        PacketFileRecord r;
        r.protocolId = uint16_t(bigEndian(b, at, 2));
        r.length = uint16_t(bigEndian(b, at + 2, 2));
        r.sliceLength = uint16_t(bigEndian(b, at + 4, 2));
        r.flags = b[at + 6];
        r.status = b[at + 7];
        r.stamp = bigEndian(b, at + 8, 8);
        const size_t n = r.sliceLength ? r.sliceLength : r.length;
        // Record data fills an even number of bytes: 61 bytes take 62 in the file. The offset
        // moves on by 62, but only 61 go into `data`.
        const size_t padded = n + (n & 1);
        if (b.size() - at - kRecordHeaderSize < padded) {
            if (file.fault.empty())
                file.fault = "record " + std::to_string(i) + " is cut short in its data";
            return file;
        }
        const auto data = b.begin() + long(at + kRecordHeaderSize);
        r.data.assign(data, data + long(n));
        at += kRecordHeaderSize + padded;
        file.records.push_back(std::move(r));
    }
    if (at != b.size() && file.fault.empty())
        file.fault = std::to_string(b.size() - at) + " bytes after the last record";
    return file;
}

PacketFileContents ReadPacketFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return DecodePacketFile(std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {}));
}
