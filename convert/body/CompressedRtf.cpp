/*
 * Unpacks a PR_RTF_COMPRESSED value. DecompressRtf reads and checks the four header fields first.
 * A stored body is then returned as it is; a compressed one must match its CRC before Decompress
 * replays its tokens through a 4096-byte circular dictionary that starts filled with fixed RTF
 * text. Every problem is thrown as a CompressedRtfError carrying the numbers involved.
 */
#include "convert/body/CompressedRtf.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>

namespace Tarvik::MAPI {

namespace {

constexpr uint32_t kTypeCompressed = 0x75465A4C;  // "LZFu"
constexpr uint32_t kTypeStored = 0x414C454D;      // "MELA"
constexpr size_t kHeaderSize = 16;
// References address this circular dictionary with 12-bit offsets, so its size must stay 4096.
constexpr size_t kDictionarySize = 4096;

// Every compressed stream starts with this text already in its dictionary.
constexpr std::string_view kPreload =
    "{\\rtf1\\ansi\\mac\\deff0\\deftab720{\\fonttbl;}{\\f0\\fnil \\froman \\fswiss \\fmodern \\fscript "
    "\\fdecor MS Sans SerifSymbolArialTimes New RomanCourier{\\colortbl\\red0\\green0\\blue0\r\n\\par "
    "\\pard\\plain\\f0\\fs20\\b\\i\\u\\tab\\tx";
// Writing starts right after the preload, at offset 207, and end markers are recognised by
// comparing against that write position, so the preload's length must be exact.
static_assert(kPreload.size() == 207);

// Precondition: offset plus 4 lies within bytes; DecompressRtf reads only offsets 0 to 12 after
// checking for at least 16 bytes.
uint32_t ReadLittleEndian32(std::string_view bytes, size_t offset) {
    uint32_t value = 0;
    for (size_t i = 0; i < 4; ++i) {
        value |= static_cast<uint32_t>(static_cast<uint8_t>(bytes[offset + i])) << (8 * i);
    }
    return value;
}

// Evaluated at compile time: entry i is byte i put through eight rounds of shift-right and
// conditional XOR.
constexpr std::array<uint32_t, 256> MakeCrcTable() {
    std::array<uint32_t, 256> table{};
    for (uint32_t i = 0; i < 256; ++i) {
        uint32_t value = i;
        for (int bit = 0; bit < 8; ++bit) {
            value = (value & 1) != 0 ? (value >> 1) ^ 0xEDB88320u : value >> 1;
        }
        table[i] = value;
    }
    return table;
}

constexpr std::array<uint32_t, 256> kCrcTable = MakeCrcTable();

std::string Decompress(std::string_view contents, size_t rawSize) {
    std::array<char, kDictionarySize> dictionary{};
    std::memcpy(dictionary.data(), kPreload.data(), kPreload.size());
    size_t writeOffset = kPreload.size();
    std::string out;
    // The reserve is also bounded by the input size, so a tiny input whose header claims a huge
    // raw size cannot force a huge allocation before any byte is decoded.
    out.reserve(std::min<size_t>(rawSize, contents.size() * 8 + 16));  // not what a header claims
    // Each output byte also enters the dictionary at the write position, which wraps from 4095 to
    // 0.
    auto put = [&](char byte) {
        if (out.size() == rawSize) {
            throw CompressedRtfError(
                fmt::format("compressed RTF holds more than the {} bytes its header announces", rawSize));
        }
        out += byte;
        dictionary[writeOffset] = byte;
        writeOffset = (writeOffset + 1) % kDictionarySize;
    };

    size_t pos = 0;
    while (pos < contents.size()) {
        // Each control byte governs up to eight tokens, lowest bit first: a clear bit means one
        // literal byte, a set bit a two-byte reference.
        uint8_t control = static_cast<uint8_t>(contents[pos++]);
        for (int bit = 0; bit < 8; ++bit) {
            if (pos >= contents.size()) {
                break;  // the last run may stop short of eight tokens
            }
            if ((control & (1u << bit)) == 0) {
                put(contents[pos++]);
                continue;
            }
            if (pos + 2 > contents.size()) {
                throw CompressedRtfError("compressed RTF ends inside a dictionary reference");
            }
            // A reference is big-endian: the high 12 bits give the offset, and the low 4 bits give
            // the length minus 2. For example, the bytes 0x12 0x34 copy 6 bytes starting at
            // dictionary offset 0x123 (291).
            unsigned reference =
                static_cast<uint8_t>(contents[pos]) << 8 | static_cast<uint8_t>(contents[pos + 1]);
            pos += 2;
            size_t offset = reference >> 4;
            size_t length = (reference & 0x0F) + 2;
            // A reference that points at the current write position marks the end of the stream,
            // whatever its length.
            if (offset == writeOffset) {
                return out;  // the end marker
            }
            // Copy byte by byte: a reference may overlap the bytes it produces.
            for (size_t i = 0; i < length; ++i) {
                put(dictionary[(offset + i) % kDictionarySize]);
            }
        }
    }
    // A stream that runs out of input without an end marker is still accepted when it has produced
    // exactly the announced size.
    if (out.size() != rawSize) {
        throw CompressedRtfError(fmt::format(
            "compressed RTF ends after {} of its {} bytes without an end marker", out.size(), rawSize));
    }
    return out;
}

}  // namespace

// Table-driven: each byte is XORed into the low 8 bits to pick a table entry, which is then XORed
// with the CRC shifted right by 8.
uint32_t CompressedRtfCrc(std::string_view bytes) {
    uint32_t crc = 0;
    for (char byte : bytes) {
        crc = kCrcTable[(crc ^ static_cast<uint8_t>(byte)) & 0xFF] ^ (crc >> 8);
    }
    return crc;
}

std::string DecompressRtf(std::string_view compressed, size_t maxSize) {
    if (compressed.size() < kHeaderSize) {
        throw CompressedRtfError(
            fmt::format("compressed RTF of {} bytes is shorter than its 16-byte header", compressed.size()));
    }
    uint32_t compressedSize = ReadLittleEndian32(compressed, 0);
    uint32_t rawSize = ReadLittleEndian32(compressed, 4);
    uint32_t type = ReadLittleEndian32(compressed, 8);
    uint32_t crc = ReadLittleEndian32(compressed, 12);
    // The size field counts every byte after itself, so it is at least 12 for the 16-byte header.
    // Subtracting 4 from the input size is possible because 16 bytes are already known to be
    // there.
    if (compressedSize < kHeaderSize - 4 || compressedSize > compressed.size() - 4) {
        throw CompressedRtfError(fmt::format("compressed RTF announces {} bytes but holds {}",
                                             compressedSize + size_t{4}, compressed.size()));
    }
    if (rawSize > maxSize) {
        throw CompressedRtfError(
            fmt::format("compressed RTF announces {} bytes, more than the {} allowed", rawSize, maxSize));
    }
    // For example, a compressed size of 100 gives 88 content bytes at offset 16 and needs an input
    // of at least 104 bytes; anything after that is ignored.
    std::string_view contents = compressed.substr(kHeaderSize, compressedSize + 4 - kHeaderSize);

    if (type == kTypeStored) {
        if (crc != 0) {
            throw CompressedRtfError(fmt::format("stored RTF has the CRC {:#010x} where 0 belongs", crc));
        }
        // Some writers count the header in the raw size of stored RTF; the stored bytes are all there is.
        return std::string(contents.substr(0, rawSize));
    }
    if (type != kTypeCompressed) {
        throw CompressedRtfError(fmt::format("compressed RTF has the unknown type {:#010x}", type));
    }
    // The CRC covers only the content bytes after the header.
    uint32_t actualCrc = CompressedRtfCrc(contents);
    if (actualCrc != crc) {
        throw CompressedRtfError(
            fmt::format("compressed RTF fails its CRC check ({:#010x} instead of {:#010x})", actualCrc, crc));
    }
    return Decompress(contents, rawSize);
}

}  // namespace Tarvik::MAPI
