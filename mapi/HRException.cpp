/*
 * Builds an HRException's message and place from one "<unit>(<line>)" text; hr prints as unsigned
 * eight-digit hex, so -1 reads 0xffffffff.
 */
#include "mapi/HRException.h"

#include <fmt/format.h>

namespace Tarvik::MAPI {
namespace {

std::string Place(const std::string& unit, int line) {
    return unit + "(" + std::to_string(line) + ")";
}

}  // namespace

HRException::HRException(const char* family, int32_t hr, std::string unit, int line)
    : tvk::Error(tvk::ErrorKind::Source,
                 fmt::format("{}: 0x{:08x} at {}", family, static_cast<uint32_t>(hr), Place(unit, line))),
      hr_(hr),
      location_(Place(unit, line)),
      line_(line) {}

}  // namespace Tarvik::MAPI
