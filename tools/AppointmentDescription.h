#pragma once
// The "appointment" of a described message (class IPM.Appointment): its times, zone, flags,
// organizer and attendees, and for a series the recurrence blob with its deleted and changed
// occurrences and one embedded exception message per changed occurrence, as Outlook stores them.
// tools/README.md documents the format.

#include <string>

#include <nlohmann/json.hpp>

#include "pst/PstWriter.h"

namespace pstgen {

// Adds the appointment's properties, recipients and exception attachments to `message`, whose
// subject is `subject`. Throws pst::Error naming what in the description is wrong.
void AddAppointment(pst::PstWriter& writer, const nlohmann::json& appointment, const std::string& subject,
                    pst::MessageSpec& message);

}  // namespace pstgen
