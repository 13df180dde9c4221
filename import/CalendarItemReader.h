#pragma once
// The values the calendar converters take, read from an appointment or task of the item walk: the
// object-model values, the recipient table with the columns the organizer rules look at, the sender
// properties, the bodies, and the attachments, each uploaded on the way (the tokens go into the
// values). The embedded exception messages of a series are read the same way, keyed by their
// replace time, and are not attachments of the series.

#include <functional>
#include <string>

#include "base/ByteSource.h"
#include "convert/address/AddressResolver.h"
#include "convert/calendar/CalendarSource.h"
#include "mapi/Message.h"

namespace Tarvik::Import {

// Uploads one attachment (file name, media type, content read in pieces, so that a large file is
// never held whole) and gives its token; empty when the upload failed (the attachment is then left
// out).
using AttachmentUploader =
    std::function<std::string(const std::string& name, const std::string& mediaType, const tvk::ByteSource& content)>;

// Throws Tarvik::Mapi::RecurrenceBlobError for a damaged recurrence blob, tvk::Error for a damaged
// zone record, and what the MAPI layer throws when the item cannot be read.
// `addresses` resolves the addresses of attached messages.
Tarvik::Mail::AppointmentSource ReadAppointmentSource(const Tarvik::MAPI::Message& message,
                                                      const AttachmentUploader& upload,
                                                      Tarvik::MAPI::AddressResolver& addresses);
Tarvik::Mail::TaskSource ReadTaskSource(const Tarvik::MAPI::Message& message, const AttachmentUploader& upload,
                                        Tarvik::MAPI::AddressResolver& addresses);

// Whether the item is private (PidLidPrivate, or PR_SENSITIVITY private).
bool IsPrivateItem(const Tarvik::MAPI::Message& message);

// The address lookup of the conversion over the job's resolver.
Tarvik::Mail::AddressLookup LookupOf(Tarvik::MAPI::AddressResolver& addresses);

}  // namespace Tarvik::Import
