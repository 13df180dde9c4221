/*
 * Serializes recurrence patterns as little-endian blobs through BlobWriter, one field after
 * another in a fixed order. EncodeRecurrencePattern writes the pattern alone.
 * EncodeAppointmentRecurrencePattern appends the appointment header, then one ExceptionInfo per
 * exception, then one ExtendedException per exception in the same order, with empty reserved
 * blocks between. Optional values missing from an ExceptionChange are written as 0 or empty text
 * whenever their override flag is set.
 */
#include "tools/RecurrenceBlobWriter.h"

#include "tools/BlobWriter.h"

namespace pstgen {

using namespace Tarvik::Mapi;

namespace {

constexpr uint16_t kPatternVersion = 0x3004;
constexpr uint32_t kReaderVersion2 = 0x3006;
constexpr uint32_t kChangeHighlightWriterVersion = 0x3009;

void WriteDates(BlobWriter& out, const std::vector<BlobMinutes>& dates) {
    out.U32(static_cast<uint32_t>(dates.size()));
    for (BlobMinutes date : dates) {
        out.U32(date);
    }
}

// Day writes no extra field and Week writes the day mask. MonthNth and HjMonthNth write the mask
// and then the week number. Every other type writes the day of the month.
void WritePatternSpecific(BlobWriter& out, const RecurrencePattern& p) {
    switch (p.patternType) {
        case PatternType::Day:
            return;
        case PatternType::Week:
            out.U32(p.dayOfWeekMask);
            return;
        case PatternType::MonthNth:
        case PatternType::HjMonthNth:
            out.U32(p.dayOfWeekMask).U32(p.nthWeek);
            return;
        default:
            out.U32(p.dayOfMonth);
            return;
    }
}

// Reader and writer version are both written as 0x3004. Frequency, pattern type and calendar type
// take 16 bits each, and the remaining fields 32.
void WritePattern(BlobWriter& out, const RecurrencePattern& p) {
    out.U16(kPatternVersion).U16(kPatternVersion);
    out.U16(static_cast<uint16_t>(p.frequency)).U16(static_cast<uint16_t>(p.patternType)).U16(p.calendarType);
    out.U32(p.firstDateTime).U32(p.period).U32(p.slidingFlag);
    WritePatternSpecific(out, p);
    out.U32(static_cast<uint32_t>(p.endType)).U32(p.occurrenceCount).U32(p.firstDayOfWeek);
    WriteDates(out, p.deletedInstanceDates);
    WriteDates(out, p.modifiedInstanceDates);
    out.U32(p.startDate).U32(p.endDate);
}

void WriteIf(BlobWriter& out, const ExceptionChange& e, OverrideFlag flag,
             const std::optional<uint32_t>& value) {
    if (e.Has(flag)) {
        out.U32(value.value_or(0));
    }
}

// A value appears only when its override bit is set, always in this order, so the record's length
// follows from the flags.
void WriteExceptionInfo(BlobWriter& out, const ExceptionChange& e) {
    out.U32(e.startDateTime).U32(e.endDateTime).U32(e.originalStartDate).U16(e.overrideFlags);
    if (e.Has(kOverrideSubject)) {
        out.Ansi(e.subjectAnsi.value_or(""));
    }
    WriteIf(out, e, kOverrideMeetingType, e.meetingType);
    WriteIf(out, e, kOverrideReminderDelta, e.reminderDelta);
    WriteIf(out, e, kOverrideReminder, e.reminderSet);
    if (e.Has(kOverrideLocation)) {
        out.Ansi(e.locationAnsi.value_or(""));
    }
    WriteIf(out, e, kOverrideBusyStatus, e.busyStatus);
    WriteIf(out, e, kOverrideAttachment, e.attachment);
    WriteIf(out, e, kOverrideSubType, e.subType);
    WriteIf(out, e, kOverrideAppointmentColor, e.appointmentColor);
}

void WriteExtendedException(BlobWriter& out, uint32_t writerVersion2, const ExceptionChange& e) {
    if (writerVersion2 >= kChangeHighlightWriterVersion) {
        out.U32(4).U32(e.changeHighlight.value_or(0));
    }
    out.U32(0);  // ReservedBlockEE1Size
    // Without a subject or location override the record ends after the reserved size, and the
    // times are not repeated.
    if (!e.Has(kOverrideSubject) && !e.Has(kOverrideLocation)) {
        return;
    }
    out.U32(e.startDateTime).U32(e.endDateTime).U32(e.originalStartDate);
    if (e.Has(kOverrideSubject)) {
        out.Wide(e.subject.value_or(""));
    }
    if (e.Has(kOverrideLocation)) {
        out.Wide(e.location.value_or(""));
    }
    out.U32(0);  // ReservedBlockEE2Size
}

}  // namespace

std::string EncodeRecurrencePattern(const RecurrencePattern& pattern) {
    BlobWriter out;
    WritePattern(out, pattern);
    return out.Bytes();
}

std::string EncodeAppointmentRecurrencePattern(const AppointmentRecurrencePattern& r) {
    BlobWriter out;
    WritePattern(out, r.pattern);
    // ReaderVersion2 is fixed at 0x3006, while WriterVersion2 comes from the input and decides
    // whether ChangeHighlight is written.
    out.U32(kReaderVersion2).U32(r.writerVersion2).U32(r.startTimeOffset).U32(r.endTimeOffset);
    out.U16(static_cast<uint16_t>(r.exceptions.size()));
    for (const ExceptionChange& e : r.exceptions) {
        WriteExceptionInfo(out, e);
    }
    out.U32(0);  // ReservedBlock1Size
    // Walks `exceptions` in the same order as the first loop, so the nth ExtendedException matches
    // the nth ExceptionInfo.
    for (const ExceptionChange& e : r.exceptions) {
        WriteExtendedException(out, r.writerVersion2, e);
    }
    out.U32(0);  // ReservedBlock2Size
    return out.Bytes();
}

}  // namespace pstgen
