#include "import/console/Shard.h"

#include <charconv>

namespace Tarvik::Import::Cli {

namespace {

std::optional<uint32_t> WholeNumber(std::string_view text) {
    uint32_t value = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || error != std::errc() || end != text.data() + text.size()) {
        return std::nullopt;
    }
    return value;
}

// 64-bit FNV-1a: the same on every machine and every build, unlike std::hash, so that shards
// started on different hosts agree.
uint64_t StableHash(std::string_view bytes) {
    uint64_t hash = 0xcbf29ce484222325ULL;
    for (unsigned char byte : bytes) {
        hash = (hash ^ byte) * 0x100000001b3ULL;
    }
    return hash;
}

}  // namespace

std::optional<Shard> Shard::Parse(const std::string& text) {
    size_t slash = text.find('/');
    if (slash == std::string::npos) {
        return std::nullopt;
    }
    std::optional<uint32_t> index = WholeNumber(std::string_view(text).substr(0, slash));
    std::optional<uint32_t> count = WholeNumber(std::string_view(text).substr(slash + 1));
    if (!index || !count || *count == 0 || *count > kMaxShards || *index >= *count) {
        return std::nullopt;
    }
    return Shard{*index, *count};
}

bool Shard::Owns(const std::string& account, const std::string& pstPath) const {
    // The NUL keeps "ab" + "c" apart from "a" + "bc".
    std::string key = account;
    key += '\0';
    key += pstPath;
    return StableHash(key) % count == index;
}

std::string Shard::WorkDirectory(const std::string& base) const {
    return base + "/shard-" + std::to_string(index) + "-of-" + std::to_string(count);
}

}  // namespace Tarvik::Import::Cli
