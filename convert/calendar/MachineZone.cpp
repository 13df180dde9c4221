#include "convert/calendar/MachineZone.h"

#include <ctime>

#include "convert/calendar/OleDate.h"

namespace Tarvik::Mail {

namespace {

int64_t OffsetAt(UtcSeconds utc) {
    time_t t = static_cast<time_t>(utc);
    tm fields{};
    localtime_r(&t, &fields);
    return fields.tm_gmtoff;
}

}  // namespace

ZoneLocalTime UtcToMachineLocal(UtcSeconds utc) {
    LocalSeconds local = utc + OffsetAt(utc);
    return {local, MachineLocalToUtc(local, Fold::Earlier) == utc ? Fold::Earlier : Fold::Later};
}

// The offsets a day before and a day after bracket any change; whichever of them reproduces the
// local time is an answer.
UtcSeconds MachineLocalToUtc(LocalSeconds local, Fold fold) {
    int64_t before = OffsetAt(local - kSecondsPerDay);
    int64_t after = OffsetAt(local + kSecondsPerDay);
    return ChooseInstant(local - before, OffsetAt(local - before) == before, local - after,
                         OffsetAt(local - after) == after, fold);
}

MachineDate MachineDateFromUtc(UtcSeconds utc) {
    ZoneLocalTime local = UtcToMachineLocal(utc);
    return {ToOleDate(local.local), local.fold};
}

UtcSeconds UtcFromMachineDate(const MachineDate& date) { return MachineLocalToUtc(FromOleDate(date.date), date.fold); }

}  // namespace Tarvik::Mail
