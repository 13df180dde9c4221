/*
 * Builds the library's exception. Compose joins file, node and detail into the message shown to
 * callers. The three parts are also kept apart so that InFile and AtNode can rebuild a copy with
 * more context.
 */
#include "pst/Error.h"

#include <fmt/format.h>

namespace pst {
namespace {

// File comes first, then node, e.g. "a.pst: node 0x2004: detail". Empty parts are left out.
std::string Compose(const std::string& detail, const std::string& file, std::optional<uint32_t> nid) {
    std::string text;
    if (!file.empty()) {
        text += file + ": ";
    }
    if (nid) {
        text += fmt::format("node 0x{:x}: ", *nid);
    }
    return text + detail;
}

}  // namespace

Error::Error(std::string detail, std::string file, std::optional<uint32_t> nid)
    : tvk::Error(tvk::ErrorKind::Source, Compose(detail, file, nid)),
      detail_(std::move(detail)),
      file_(std::move(file)),
      nid_(nid) {}

Error Error::InFile(const std::string& file) const {
    return file_.empty() ? Error(detail_, file, nid_) : *this;
}

Error Error::AtNode(uint32_t nid) const {
    return nid_ ? *this : Error(detail_, file_, nid);
}

}  // namespace pst
