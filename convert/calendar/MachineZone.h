#pragma once
// The machine's zone: the process's local zone (TZ, else /etc/localtime), through the C library.
// Same contract as the Windows-rule conversions: an instant in the repeated autumn hour is told
// apart by its Fold, a local time in the skipped spring hour gets the offset before the change.

#include "convert/calendar/WindowsZone.h"

namespace Tarvik::Mail {

ZoneLocalTime UtcToMachineLocal(UtcSeconds utc);
UtcSeconds MachineLocalToUtc(LocalSeconds local, Fold fold = Fold::Earlier);

}  // namespace Tarvik::Mail
