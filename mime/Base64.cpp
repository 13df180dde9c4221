#include "mime/Base64.h"

#include <sys/mman.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>

namespace mimepp {
namespace {

constexpr std::string_view kAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr size_t kLineBytes = kBase64LineBytes;
// Lines are encoded into a small buffer and appended a block at a time.
constexpr size_t kBlockLines = 64;

// The two characters of every 12-bit value: one table look-up per half of a three-byte group.
struct PairTable {
    std::array<char, 8192> chars{};
    constexpr PairTable() {
        for (size_t value = 0; value < 4096; ++value) {
            chars[2 * value] = kAlphabet[value >> 6];
            chars[2 * value + 1] = kAlphabet[value & 63];
        }
    }
};
constexpr PairTable kPairs;

constexpr std::array<signed char, 256> MakeDecodeTable() {
    std::array<signed char, 256> table{};
    table.fill(-1);
    for (size_t i = 0; i < kAlphabet.size(); ++i) {
        table[static_cast<unsigned char>(kAlphabet[i])] = static_cast<signed char>(i);
    }
    return table;
}
constexpr std::array<signed char, 256> kDecode = MakeDecodeTable();

inline char* EncodeGroup(const unsigned char* in, char* out) {
    uint32_t value = (uint32_t{in[0]} << 16) | (uint32_t{in[1]} << 8) | in[2];
    std::memcpy(out, &kPairs.chars[2 * (value >> 12)], 2);
    std::memcpy(out + 2, &kPairs.chars[2 * (value & 0xFFF)], 2);
    return out + 4;
}

// Encodes `length` bytes (no line breaks) and returns the end of the output.
char* EncodeRun(const unsigned char* in, size_t length, char* out) {
    for (; length >= 3; length -= 3, in += 3) {
        out = EncodeGroup(in, out);
    }
    if (length > 0) {
        uint32_t value = uint32_t{in[0]} << 16;
        if (length == 2) {
            value |= uint32_t{in[1]} << 8;
        }
        out[0] = kAlphabet[value >> 18];
        out[1] = kAlphabet[(value >> 12) & 63];
        out[2] = length == 2 ? kAlphabet[(value >> 6) & 63] : '=';
        out[3] = '=';
        out += 4;
    }
    return out;
}

// Every fresh 4 KiB page of a large output costs a page fault, which on virtual machines costs more
// than encoding the page; 2 MiB pages cut that 512-fold where the kernel grants them on request.
// Only advice: nothing changes when it is refused.
void AdviseHugePages(std::string& buffer) {
    constexpr uintptr_t kHugePage = 2 * 1024 * 1024;
    if (buffer.capacity() < 2 * kHugePage) {
        return;
    }
    auto start = reinterpret_cast<uintptr_t>(buffer.data());
    uintptr_t begin = (start + kHugePage - 1) & ~(kHugePage - 1);
    uintptr_t end = (start + buffer.capacity()) & ~(kHugePage - 1);
    if (end > begin) {
        madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
    }
}

size_t EncodedLength(size_t bytes) {
    return (bytes + 2) / 3 * 4;
}

}  // namespace

uint64_t Base64EncodedSize(uint64_t bytes) {
    uint64_t fullLines = bytes / kLineBytes;
    uint64_t rest = bytes % kLineBytes;
    return fullLines * kBase64LineText + (rest > 0 ? EncodedLength(rest) + 2 : 0);
}

char* Base64EncodeLines(const char* in, size_t length, char* out) {
    const auto* bytes = reinterpret_cast<const unsigned char*>(in);
    while (length > 0) {
        size_t take = std::min(length, kLineBytes);
        out = EncodeRun(bytes, take, out);
        *out++ = '\r';
        *out++ = '\n';
        bytes += take;
        length -= take;
    }
    return out;
}

String Base64Encode(std::string_view bytes) {
    std::string out;
    // Reserved, not resized: zero-filling the output first would cost one more pass over it.
    out.reserve(Base64EncodedSize(bytes.size()));
    AdviseHugePages(out);
    char block[kBlockLines * kBase64LineText];
    for (size_t done = 0; done < bytes.size();) {
        size_t take = std::min(bytes.size() - done, kBlockLines * kLineBytes);
        char* end = Base64EncodeLines(bytes.data() + done, take, block);
        out.append(block, static_cast<size_t>(end - block));
        done += take;
    }
    return String(std::move(out));
}

size_t Base64Source::ReadAt(uint64_t offset, char* buffer, size_t size) const {
    // Whole lines are encoded, a few hundred at a time, from the line that holds `offset`.
    constexpr size_t kChunkLines = 1024;
    const uint64_t rawSize = raw_->Size();
    std::string raw(kChunkLines * kLineBytes, '\0');
    std::string text(kChunkLines * kBase64LineText, '\0');
    size_t done = 0;
    while (done < size) {
        uint64_t line = (offset + done) / kBase64LineText;
        uint64_t rawStart = line * kLineBytes;
        if (rawStart >= rawSize) {
            break;
        }
        size_t want = static_cast<size_t>(std::min<uint64_t>(raw.size(), rawSize - rawStart));
        tvk::ReadExactly(*raw_, rawStart, raw.data(), want);
        char* end = Base64EncodeLines(raw.data(), want, text.data());
        size_t skip = static_cast<size_t>(offset + done - line * kBase64LineText);
        size_t produced = static_cast<size_t>(end - text.data());
        if (skip >= produced) {
            break;  // past the end of a shorter last line
        }
        size_t take = std::min(size - done, produced - skip);
        std::memcpy(buffer + done, text.data() + skip, take);
        done += take;
    }
    return done;
}

std::string Base64EncodeLine(std::string_view bytes) {
    std::string out;
    out.resize(EncodedLength(bytes.size()));
    EncodeRun(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), out.data());
    return out;
}

String Base64Decode(std::string_view text) {
    std::string out;
    out.reserve(text.size() / 4 * 3 + 2);
    uint32_t group = 0;
    int count = 0;
    auto flush = [&] {
        if (count >= 2) {
            out.push_back(static_cast<char>(group >> (6 * count - 8)));
        }
        if (count == 3) {
            out.push_back(static_cast<char>(group >> 2));
        }
        group = 0;
        count = 0;
    };
    for (unsigned char c : text) {
        signed char value = kDecode[c];
        if (value >= 0) {
            group = (group << 6) | static_cast<uint32_t>(value);
            if (++count == 4) {
                out.push_back(static_cast<char>(group >> 16));
                out.push_back(static_cast<char>(group >> 8));
                out.push_back(static_cast<char>(group));
                group = 0;
                count = 0;
            }
        } else if (c == '=') {
            flush();
        }
    }
    flush();
    return String(std::move(out));
}

}  // namespace mimepp
