#pragma once
// The words a calendar request writes for the code indexes of a component and its attendees.

#include <cstdint>
#include <string>
#include <string_view>

namespace Tarvik::Mail {

std::string_view ParticipationWord(int32_t index);   // NE TE AC DE DG
std::string_view RoleWord(int32_t index);            // CH REQ OPT NON
std::string_view AttendeeKindWord(int32_t index);    // IND GRO RES ROO UNK
std::string_view AppointmentStatusWord(int32_t index);  // TENT CONF CANC
std::string_view FreeBusyWord(int32_t index);        // F B T O
std::string_view TaskStatusWord(int32_t index);      // NEED COMP INPR CANC WAITING DEFERRED

// The user's participation from an Outlook response status (1 organized, 3 accepted: AC; 2
// tentative: TE; 4 declined: DE; otherwise NE).
int32_t ParticipationFromResponse(int32_t responseStatus);

// Addresses and names compare without regard to ASCII case.
bool EqualsNoCase(std::string_view a, std::string_view b);

}  // namespace Tarvik::Mail
