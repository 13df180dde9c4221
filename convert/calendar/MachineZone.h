#pragma once
// The machine's zone: the process's local zone (TZ, else /etc/localtime), through the C library.
// Same contract as the Windows-rule conversions: an instant in the repeated autumn hour is told
// apart by its Fold, a local time in the skipped spring hour gets the offset before the change.

#include "convert/calendar/WindowsZone.h"

namespace Tarvik::Mail {

ZoneLocalTime UtcToMachineLocal(UtcSeconds utc);
UtcSeconds MachineLocalToUtc(LocalSeconds local, Fold fold = Fold::Earlier);

// A converter's date (machine-local, days since 1899-12-30) with the fold that makes it one instant.
// A plain double cannot tell the two passes through the repeated autumn hour apart; carrying the
// fold beside it keeps the instant through every round trip.
struct MachineDate {
    double date = 0;
    Fold fold = Fold::Earlier;
};
MachineDate MachineDateFromUtc(UtcSeconds utc);
UtcSeconds UtcFromMachineDate(const MachineDate& date);

}  // namespace Tarvik::Mail
