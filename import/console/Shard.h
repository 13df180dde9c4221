#pragma once
// A share of a job file's imports, so that several runs (on one machine or many) divide a migration
// between them without talking to each other. Each PST file of each Import element belongs to
// exactly one of N shards, chosen by a hash of the target account and the PST path: the split does
// not depend on the order of the file, and the same file always lands in the same shard, so a rerun
// of a shard resumes what that shard began. Each shard keeps a work directory of its own.

#include <cstdint>
#include <optional>
#include <string>

namespace Tarvik::Import::Cli {

struct Shard {
    uint32_t index = 0;  // from 0
    uint32_t count = 1;

    // "I/N" with 0 <= I < N <= kMaxShards, both whole numbers; nothing for anything else.
    static std::optional<Shard> Parse(const std::string& text);
    static constexpr uint32_t kMaxShards = 100000;

    // True when the import of `pstPath` into `account` is this shard's.
    bool Owns(const std::string& account, const std::string& pstPath) const;

    // The work directory of this shard inside the run's own: "<base>/shard-I-of-N".
    std::string WorkDirectory(const std::string& base) const;
};

}  // namespace Tarvik::Import::Cli
