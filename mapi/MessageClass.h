#pragma once
// What kind of item a message class names, compared without regard to case as MAPI does. The one
// place where the scan, the item view and the tools decide an item's kind.

#include <string_view>

namespace Tarvik::MAPI {

// "IPM", "IPM.Note..." and "IPM.Post...".
bool IsMailClass(std::string_view messageClass);
// "IPM.Contact..." and "IPM.DistList...".
bool IsContactClass(std::string_view messageClass);
// "IPM.Appointment...".
bool IsAppointmentClass(std::string_view messageClass);
// "IPM.Task" exactly (task requests are not tasks).
bool IsTaskClass(std::string_view messageClass);
// Meeting requests, responses and cancellations: "IPM.Schedule" anywhere in the class.
bool IsMeetingMessageClass(std::string_view messageClass);

}  // namespace Tarvik::MAPI
