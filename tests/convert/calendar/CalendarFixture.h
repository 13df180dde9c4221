#pragma once
// Calendar items described as JSON, turned into the values the calendar converters take, and the
// request XML written out one element per line so that goldens read like the request.
//
// Description of a case (every field optional unless said):
//   "tz": the machine zone (TZ), "now": the current time (ISO, UTC), "folder": the folder id,
//   "account", "convertOrganizer", "organizerAddresses": [[account, old address]], "threshold",
//   "directory": {Exchange address: SMTP address} (what the resolver finds for type "EX"),
//   "appointment" or "task" (one of them, required).
// An appointment: subject, location, start and end (ISO instants), duration, allDay, busy, response,
//   reminder (minutes; sets the reminder), private, recurring, uid (hexadecimal clean global object
//   id) or vcalUid (a vCal UID carried in one), zone {id, bias, daylightBias, standard, daylight}
//   with each rule as [week, weekday, month, hour, minute], recurrence, message, exceptionMessages.
// A recurrence: frequency (daily, weekly, monthly, yearly), pattern (day, week, month, monthNth,
//   monthEnd), period, days (["MO", ...]), nth, dayOfMonth, end (date, count, never), count,
//   startDate and endDate ("yyyy-mm-dd" in the item's zone), startTime and endTime (minutes after
//   midnight), deleted (days), changes [{original (day), start, end ("yyyy-mm-ddThh:mm" in the item's
//   zone), subject, location, busy, reminder, allDay}].
// A message: recipients [{name, email, smtp, addrType, entryId, type, flags, track}], sender
//   {name, email, entryId, addrType, repName, repEmail, repEntryId, repAddrType}, private, body,
//   html, attachments (upload tokens). exceptionMessages: [{original ("yyyy-mm-ddThh:mm" in the
//   item's zone), message}].
// A task: entryId (hexadecimal), subject, status, percent (0-100), start, due, completed ("yyyy-mm-dd"), totalWork,
//   actualWork, companies [..], mileage, billing, importance, owner, recurring, recurrence, message.

#include <nlohmann/json.hpp>
#include <string>

#include "convert/calendar/CalendarSource.h"
#include "xml/Node.h"

namespace Tarvik::Mail::Testing {

AppointmentSource AppointmentFromJson(const nlohmann::json& description);
TaskSource TaskFromJson(const nlohmann::json& description);
CalendarOptions OptionsFromJson(const nlohmann::json& description);
// The "directory" of a case as a lookup: SMTP addresses are themselves, Exchange ones are looked up.
AddressLookup LookupFromJson(const nlohmann::json& description);
// An ISO instant ("2026-03-02T08:00:00Z") as the machine-local date of the current zone.
double MachineDateOf(const std::string& isoUtc);

// One element per line, two blanks of indent per level, attributes in document order, text inline.
std::string Outline(Xml::Node element);

}  // namespace Tarvik::Mail::Testing
