#pragma once
// A recurrence blob (PidLidAppointmentRecur, PidLidTaskRecurrence) that cannot be read: too short,
// counts past its end, dates out of order, values MS-OXOCAL does not allow. The text names the field
// and what is wrong with it; the caller adds the item.

#include "base/Error.h"

namespace Tarvik::Mapi {

class RecurrenceBlobError : public tvk::Error {
  public:
    explicit RecurrenceBlobError(const std::string& what)
        : tvk::Error(tvk::ErrorKind::Source, "damaged recurrence blob: " + what) {}
};

}  // namespace Tarvik::Mapi
