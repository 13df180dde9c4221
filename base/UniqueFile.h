#pragma once
// Files that must never replace an earlier one of the same name (run logs, diagnostic dumps): two
// runs started in the same second name their files alike, and the second must not destroy the
// first one's record.

#include <sys/types.h>

#include <string>

struct UniqueFile {
    int fd = -1;       // open for writing, or -1 when no file could be created
    std::string path;  // the name actually created
};

// Creates `path` exclusively (never through a symbolic link) with `mode`. When the name is taken,
// tries "<stem>-2<extension>", "<stem>-3<extension>", ... in the same directory. The caller owns
// the descriptor.
UniqueFile CreateUniqueFile(const std::string& path, mode_t mode);
