#pragma once
// The record of the batch in flight, kept beside the progress log (same name, ".inflight"): the
// items of a batch are written and forced to disk before the batch is sent, and the record is
// emptied once its results are in the progress log. A record still there when a run starts means
// that a run ended (killed, or its answer lost) while the server may have stored that batch: the
// next run asks the server which of its items arrived instead of sending them again.
//
// Format: the progress log's size when the batch was sent (8 bytes, little-endian), then per item
// its kind (4 bytes), server folder id (8 bytes), and its search key and lookup key, each a 4-byte
// length and the bytes.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "import/ItemKind.h"

namespace Tarvik::Import {

struct InFlightItem {
    ItemKind kind = ItemKind::Mail;
    int64_t folderId = -1;
    std::string searchKey;
    std::string lookupKey;
};

struct InFlightBatch {
    uint64_t progressLogSize = 0;  // the records from here on were confirmed from this batch
    std::vector<InFlightItem> items;
};

class BatchIntent {
  public:
    BatchIntent() = default;
    ~BatchIntent();
    BatchIntent(const BatchIntent&) = delete;
    BatchIntent& operator=(const BatchIntent&) = delete;

    // The record beside the progress log `progressLogPath`.
    static std::string PathFor(const std::string& progressLogPath);

    // Opens (creating) the record; `keep` false discards what it holds. Without a record file the
    // import goes on as before: an interrupted batch is then sent again.
    void Open(const std::string& path, bool keep);

    // The batch an earlier run left in flight, if any.
    std::optional<InFlightBatch> Left() const;

    // Replaces the record by `batch`, on disk before it returns; false (logged) when that failed.
    bool Record(const InFlightBatch& batch);

    // Empties the record: its batch is reconciled.
    void Clear();

    void Close();

  private:
    std::string path_;
    int fd_ = -1;
};

}  // namespace Tarvik::Import
