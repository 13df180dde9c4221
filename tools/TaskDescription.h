#pragma once
// The "task" of a described message (class IPM.Task): status, percent complete, dates, work,
// companies, mileage, billing, importance, owner and a recurrence, in the properties Outlook keeps
// them in. tools/README.md documents the format.

#include <nlohmann/json.hpp>

#include "pst/PstWriter.h"

namespace pstgen {

// Throws pst::Error naming what in the description is wrong.
void AddTask(pst::PstWriter& writer, const nlohmann::json& task, pst::MessageSpec& message);

}  // namespace pstgen
