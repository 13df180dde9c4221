#pragma once
// Reads an item's properties by tag or by name (set and number), typed; an absent property, or
// one that reads as an error, is nothing. A string or binary value too large for GetProps (a series
// with hundreds of changed occurrences has such a recurrence blob) is read through its stream.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "mapi/platform/MapiInterfaces.h"

namespace Tarvik::Mapi {

class PropertyReader {
  public:
    explicit PropertyReader(IMAPIProp& item) : item_(item) {}

    std::optional<SPropValue> Tagged(uint32_t tag) const;
    // The named property with this type; nothing when the store does not know the name.
    std::optional<SPropValue> Named(const GUID& set, uint32_t id, uint16_t type) const;

    std::optional<int32_t> Long(const GUID& set, uint32_t id) const;
    std::optional<bool> Bool(const GUID& set, uint32_t id) const;
    std::optional<double> Double(const GUID& set, uint32_t id) const;
    // FILETIME, UTC.
    std::optional<int64_t> Time(const GUID& set, uint32_t id) const;
    std::optional<std::string> Text(const GUID& set, uint32_t id) const;
    std::optional<std::string> Binary(const GUID& set, uint32_t id) const;
    std::vector<std::string> TextList(const GUID& set, uint32_t id) const;

  private:
    std::optional<SPropValue> Streamed(uint32_t tag) const;

    IMAPIProp& item_;
};

}  // namespace Tarvik::Mapi
