#pragma once
// The record of what the server confirmed for one combination of PST file, server, port and target
// account, so that a repeated or interrupted import skips what already arrived. The file is a plain
// sequence of records, no header: a 4-byte little-endian length followed by that many bytes of an
// item's search key, in the order the server confirmed the items.
//
// Appended records are kept in memory until Commit(), which writes them in one go and forces them
// to disk: the batch code commits once per executed batch, so a crash or a killed process loses at
// most the batch being reconciled, never what earlier batches confirmed.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace Tarvik::Import {

struct ImportParams;

// Fixed for every run of this program, so that every run finds the same file.
inline constexpr std::string_view kProgressLogSalt = "q7vxk2lnd8harvester";

class ProgressLog {
  public:
    ProgressLog() = default;
    ~ProgressLog();
    ProgressLog(const ProgressLog&) = delete;
    ProgressLog& operator=(const ProgressLog&) = delete;

    // workDirectory/<md5>_<sourceName>.status, where <md5> is the lower-case hexadecimal MD5 of the
    // UTF-16LE text salt + sourceName + serverName + port + targetAccount, host and account folded
    // to lower case (the server does not tell them apart by case). The account-session port is used
    // even in administrative mode, so both modes share one record.
    static std::string PathFor(const ImportParams& params, std::string_view salt,
                               std::string_view sourceName);
    // The name earlier versions gave the record: host and account as the job spelt them. Such a file
    // is renamed to PathFor's name when that one does not exist yet, so its items stay skipped.
    static std::string LegacyPathFor(const ImportParams& params, std::string_view salt,
                                     std::string_view sourceName);

    // Names and opens the file (logged, and added to params.logFiles) and loads its records. An
    // existing file is deleted first unless params.ignorePreviouslyImported is set. A record cut
    // short by a crash is dropped from the file. When the file cannot be opened nothing is skipped
    // and appends go nowhere; the import goes on without resume information.
    void OpenForImport(ImportParams& params, std::string_view salt, std::string_view sourceName);

    // False when `searchKey` is recorded; each stored record excuses exactly one item.
    bool ShouldImport(std::string_view searchKey);

    // Queues a record for the next Commit().
    void Append(std::string_view searchKey);

    // Writes the queued records and flushes them to disk. False (logged) when that failed; the
    // records are then dropped, which only means the items are imported again next time.
    bool Commit();

    // Commits, closes the file and frees the loaded records.
    void Close();

    // Counts `searchKey` as confirmed now: queued for the next Commit() and skipped by ShouldImport
    // (an item found on the server rather than confirmed by a batch answer).
    void RecordFound(std::string_view searchKey);

    // The size of the file, which holds every committed record.
    uint64_t CommittedSize() const;
    // The keys of the committed records from byte `offset` on.
    std::vector<std::string> KeysFrom(uint64_t offset) const;

    // True when the file existed (with resume on) before this import opened it.
    bool Existed() const { return existed_; }

    bool IsOpen() const { return fd_ >= 0; }
    const std::string& Path() const { return path_; }

    // What the options page shows about an existing record: how many items it holds and when it
    // was last written ("MM/DD/YYYY, HH:MM", UTC). Nothing when there is no readable file.
    struct ProbeResult {
        int32_t records = 0;
        std::string lastWrite;
    };
    static std::optional<ProbeResult> Probe(const ImportParams& params);

  private:
    static std::string PathOfIdentity(const ImportParams& params, std::string_view salt,
                                      std::string_view sourceName, std::string_view host,
                                      std::string_view account);
    void AdoptLegacyFile(const ImportParams& params, std::string_view salt, std::string_view sourceName);
    void Load();

    std::string path_;
    int fd_ = -1;
    bool existed_ = false;
    std::unordered_map<std::string, int32_t> remaining_;  // search key -> records not yet used
    std::string queued_;                                  // encoded records awaiting Commit()
};

}  // namespace Tarvik::Import
