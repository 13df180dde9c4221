#pragma once
// What kind of item a message class names, compared without regard to case as MAPI does. The one
// place where the scan, the item view and the tools decide an item's kind.

#include <string>
#include <string_view>

namespace Tarvik::MAPI {

// "IPM", "IPM.Note...", "IPM.Post..." and the delivery and read reports of mail, "REPORT.IPM.Note...",
// which Outlook shows among the user's mail.
bool IsMailClass(std::string_view messageClass);
// "REPORT.IPM.Note..." (delivered, read, not delivered, not read).
bool IsReportClass(std::string_view messageClass);
// "IPM.Contact..." and "IPM.DistList...".
bool IsContactClass(std::string_view messageClass);
// "IPM.Appointment...".
bool IsAppointmentClass(std::string_view messageClass);
// "IPM.Task" exactly (task requests are not tasks).
bool IsTaskClass(std::string_view messageClass);
// Meeting requests, responses and cancellations: "IPM.Schedule" anywhere in the class.
bool IsMeetingMessageClass(std::string_view messageClass);
// Whether the item walk hands an item of this class to a handler (any of the kinds above).
bool IsImportedClass(std::string_view messageClass);

// The family by which items left out are counted: the class's first two parts ("IPM.StickyNote",
// "IPM.Activity", "IPM.TaskRequest" of "IPM.TaskRequest.Accept"), three for reports
// ("REPORT.IPM.Schedule"); "(no class)" for an item without one.
std::string MessageClassFamily(std::string_view messageClass);

}  // namespace Tarvik::MAPI
