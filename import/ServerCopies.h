#pragma once
// Which items are already on the server, for an import that cannot rely on its progress log: the
// batch an interrupted run left in flight, or a rerun whose work directory is gone. Each item is
// looked up by its lookup key in its target folder (tarvik/ItemSearch.h); every copy found excuses
// one item of this run with that key, so two source items with the same key need two copies.

#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <tuple>

#include "import/ItemKind.h"
#include "tarvik/Mailbox.h"

namespace Tarvik::Import {

class ServerCopies {
  public:
    ServerCopies(Tarvik::Mail::Mailbox& mailbox, Tarvik::Mail::Account account);

    // True when the server holds a copy of the item that no other item of this run claimed yet
    // (the copy is then claimed); false when it holds none; nothing when it cannot be told (no key,
    // or a server that cannot search, after which nothing more is asked). Throws RpcException when
    // the server cannot be reached.
    std::optional<bool> Claim(ItemKind kind, int64_t folderId, const std::string& lookupKey);

    // Waits up to `patience` for a copy of the item to show on the server, asking again every so
    // often, and claims nothing: the batch of a run that was killed may still be being stored when
    // the next run asks. True when a copy showed.
    // Drops what an earlier search counted for this key: a batch sent since may have added copies.
    void Forget(ItemKind kind, int64_t folderId, const std::string& lookupKey);

    bool AwaitCopy(ItemKind kind, int64_t folderId, const std::string& lookupKey,
                   std::chrono::milliseconds patience);

  private:
    Tarvik::Mail::Mailbox& mailbox_;
    Tarvik::Mail::Account account_;
    bool searchable_ = true;
    std::map<std::tuple<ItemKind, int64_t, std::string>, size_t> unclaimed_;
};

}  // namespace Tarvik::Import
