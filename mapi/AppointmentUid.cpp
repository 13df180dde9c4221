/*
 * Turns the binary id of an appointment into the text uid written for it: either the text stored
 * in the id after a marker, or the whole id through Hex::EncodeUpper.
 */
#include "mapi/AppointmentUid.h"

#include <cstdio>

#include "base/Hex.h"
#include "mapi/NamedProps.h"
#include "runtime/Log.h"

namespace Tarvik::Mapi {

namespace {

constexpr size_t kVcalMarkerOffset = 40;
constexpr size_t kVcalTextOffset = 52;
constexpr const char kVcalMarker[] = "vCal-Uid";

}  // namespace

std::optional<std::string> OlkUidToICalUid(const std::string& id) {
    if (id.empty()) {
        return std::nullopt;
    }
    // The size test makes the 8 bytes at offset 40 readable before they are compared with the
    // marker.
    if (id.size() > 48 && id.compare(kVcalMarkerOffset, 8, kVcalMarker) == 0) {
        // The text ends at its NUL, or at the end of the value when a damaged id lacks one.
        std::string text = id.substr(kVcalTextOffset);
        return text.substr(0, text.find('\0'));
    }
    return Hex::EncodeUpper(id);
}

std::optional<std::string> ReadAppointmentUid(IMAPIProp& item) {
    SPropValue value;
    HRESULT hr =
        HrGetOneProp(item, NamedProps::CalendarTag(NamedProps::CleanGlobalObjectId, PT_BINARY), value);
    // A missing or unreadable property gives no uid and only logs the result.
    if (FAILED(hr)) {
        LogLine("**INFO** Appointment UID not found: %0x", static_cast<unsigned>(hr));
        return std::nullopt;
    }
    auto uid = OlkUidToICalUid(value.AsBinary());
    if (!uid) {
        LogLine("**INFO** Appointment UID not found.OlkUidToICalUid Failed.");
    }
    return uid;
}

}  // namespace Tarvik::Mapi
