/*
 * Parses an AppointmentRecurrencePattern blob front to back with one BlobCursor: the
 * RecurrencePattern, two version fields, the time of day, every ExceptionInfo, then one
 * ExtendedException per ExceptionInfo. Each helper consumes exactly the bytes of its part and
 * leaves the cursor at the next part, so the helpers must be called in blob order. Any failed
 * check throws RecurrenceBlobError, and no pattern is returned.
 */
#include "mapi/objectmodel/AppointmentRecurrencePattern.h"

#include <fmt/format.h>

#include "base/Utf8.h"
#include "mapi/objectmodel/BlobCursor.h"
#include "mapi/objectmodel/RecurrenceBlobError.h"

namespace Tarvik::Mapi {

namespace {

constexpr uint32_t kReaderVersion2 = 0x3006;
// Writers from this version on put a ChangeHighlight in front of every ExtendedException.
constexpr uint32_t kChangeHighlightWriterVersion = 0x3009;
// Smallest ExceptionInfo: three dates and the flags.
constexpr size_t kMinExceptionInfoSize = 14;

// Reads the 32-bit value only when its flag is set. An unset flag consumes no bytes and leaves the
// field empty.
std::optional<uint32_t> ReadIf(BlobCursor& cursor, const ExceptionChange& e, OverrideFlag flag, const char* field) {
    if (!e.Has(flag)) {
        return std::nullopt;
    }
    return cursor.U32(field);
}

// The ANSI text of an ExceptionInfo: a length with the terminator counted, the length without, the bytes.
std::string ReadAnsiText(BlobCursor& cursor, const char* field) {
    uint16_t withTerminator = cursor.U16(field);
    uint16_t length = cursor.U16(field);
    // The first length counts a terminator that is not stored, so "Lunch" is stored as 6, 5 and
    // then five bytes.
    if (withTerminator != length + 1) {
        throw RecurrenceBlobError(fmt::format("{} lengths {} and {} disagree", field, withTerminator, length));
    }
    return std::string(cursor.Bytes(length, field));
}

ExceptionChange ReadExceptionInfo(BlobCursor& cursor) {
    ExceptionChange e;
    e.startDateTime = cursor.U32("ExceptionInfo StartDateTime");
    e.endDateTime = cursor.U32("ExceptionInfo EndDateTime");
    e.originalStartDate = cursor.U32("ExceptionInfo OriginalStartDate");
    if (e.startDateTime > e.endDateTime) {
        throw RecurrenceBlobError(fmt::format("ExceptionInfo StartDateTime {} is after EndDateTime {}",
                                              e.startDateTime, e.endDateTime));
    }
    // The optional values follow in this fixed order, which is the order in the blob. Reordering
    // these reads would shift every later field.
    e.overrideFlags = cursor.U16("ExceptionInfo OverrideFlags");
    if (e.Has(kOverrideSubject)) {
        e.subjectAnsi = ReadAnsiText(cursor, "ExceptionInfo Subject");
    }
    e.meetingType = ReadIf(cursor, e, kOverrideMeetingType, "ExceptionInfo MeetingType");
    e.reminderDelta = ReadIf(cursor, e, kOverrideReminderDelta, "ExceptionInfo ReminderDelta");
    e.reminderSet = ReadIf(cursor, e, kOverrideReminder, "ExceptionInfo ReminderSet");
    if (e.Has(kOverrideLocation)) {
        e.locationAnsi = ReadAnsiText(cursor, "ExceptionInfo Location");
    }
    e.busyStatus = ReadIf(cursor, e, kOverrideBusyStatus, "ExceptionInfo BusyStatus");
    e.attachment = ReadIf(cursor, e, kOverrideAttachment, "ExceptionInfo Attachment");
    e.subType = ReadIf(cursor, e, kOverrideSubType, "ExceptionInfo SubType");
    e.appointmentColor = ReadIf(cursor, e, kOverrideAppointmentColor, "ExceptionInfo AppointmentColor");
    return e;
}

std::string ReadWideText(BlobCursor& cursor, const char* field) {
    uint16_t characters = cursor.U16(field);
    // The count is in UTF-16 code units of two bytes each, so 5 characters read 10 bytes.
    return Utf8::FromUtf16LE(cursor.Bytes(size_t{characters} * 2, field));
}

void CheckSameDate(BlobMinutes extended, BlobMinutes info, const char* field) {
    if (extended != info) {
        throw RecurrenceBlobError(
            fmt::format("ExtendedException {} {} differs from its ExceptionInfo's {}", field, extended, info));
    }
}

void ReadExtendedException(BlobCursor& cursor, uint32_t writerVersion2, ExceptionChange& e) {
    // ChangeHighlightSize covers the value and any reserved bytes after it. A size of 8 reads the
    // value and skips 4 bytes; a size below 4 leaves no room for the value.
    if (writerVersion2 >= kChangeHighlightWriterVersion) {
        uint32_t size = cursor.U32("ChangeHighlightSize");
        if (size < 4) {
            throw RecurrenceBlobError(fmt::format("ChangeHighlightSize {} is too small for its value", size));
        }
        e.changeHighlight = cursor.U32("ChangeHighlightValue");
        cursor.Bytes(size - 4, "ChangeHighlight Reserved");
    }
    cursor.SkipSizedBlock("ReservedBlockEE1");
    // Without a subject or location override, the ExtendedException ends after ReservedBlockEE1,
    // and its dates and text are absent.
    if (!e.Has(kOverrideSubject) && !e.Has(kOverrideLocation)) {
        return;
    }
    CheckSameDate(cursor.U32("ExtendedException StartDateTime"), e.startDateTime, "StartDateTime");
    CheckSameDate(cursor.U32("ExtendedException EndDateTime"), e.endDateTime, "EndDateTime");
    CheckSameDate(cursor.U32("ExtendedException OriginalStartDate"), e.originalStartDate, "OriginalStartDate");
    if (e.Has(kOverrideSubject)) {
        e.subject = ReadWideText(cursor, "WideCharSubject");
    }
    if (e.Has(kOverrideLocation)) {
        e.location = ReadWideText(cursor, "WideCharLocation");
    }
    cursor.SkipSizedBlock("ReservedBlockEE2");
}

void ReadTimeOfDay(BlobCursor& cursor, AppointmentRecurrencePattern& a) {
    a.startTimeOffset = cursor.U32("StartTimeOffset");
    a.endTimeOffset = cursor.U32("EndTimeOffset");
    // The start must fall within the day, under 1440 minutes. The end may pass midnight for an
    // occurrence that runs into later days.
    if (a.startTimeOffset >= kMinutesPerDay) {
        throw RecurrenceBlobError(fmt::format("StartTimeOffset {} is not a time of day", a.startTimeOffset));
    }
    if (a.endTimeOffset < a.startTimeOffset) {
        throw RecurrenceBlobError(
            fmt::format("EndTimeOffset {} is before StartTimeOffset {}", a.endTimeOffset, a.startTimeOffset));
    }
}

}  // namespace

AppointmentRecurrencePattern ReadAppointmentRecurrencePattern(std::string_view blob) {
    BlobCursor cursor(blob);
    AppointmentRecurrencePattern a;
    a.pattern = ReadRecurrencePattern(cursor);
    // This is read right after the RecurrencePattern, at the point where ReadRecurrencePattern
    // left the cursor.
    uint32_t readerVersion2 = cursor.U32("ReaderVersion2");
    if (readerVersion2 != kReaderVersion2) {
        throw RecurrenceBlobError(fmt::format("ReaderVersion2 is 0x{:X}, not 0x3006", readerVersion2));
    }
    a.writerVersion2 = cursor.U32("WriterVersion2");
    // Writers older than the reader version are refused. Newer ones are accepted, and 0x3009 or
    // later adds a ChangeHighlight to each ExtendedException.
    if (a.writerVersion2 < kReaderVersion2) {
        throw RecurrenceBlobError(fmt::format("WriterVersion2 0x{:X} is older than 0x3006", a.writerVersion2));
    }
    ReadTimeOfDay(cursor, a);
    uint16_t count = cursor.U16("ExceptionCount");
    if (count != a.pattern.modifiedInstanceDates.size()) {
        throw RecurrenceBlobError(fmt::format("ExceptionCount {} differs from ModifiedInstanceCount {}", count,
                                              a.pattern.modifiedInstanceDates.size()));
    }
    // The count is checked before reserve so that a damaged count cannot allocate far more than
    // the blob could hold; for example, 100 exceptions need at least 1400 bytes left.
    cursor.RequireItems(count, kMinExceptionInfoSize, "ExceptionCount");
    a.exceptions.reserve(count);
    for (uint16_t i = 0; i < count; ++i) {
        a.exceptions.push_back(ReadExceptionInfo(cursor));
    }
    cursor.SkipSizedBlock("ReservedBlock1");
    // The ExtendedExceptions come after all the ExceptionInfos and pair with them by position: the
    // i-th one completes exceptions[i].
    for (ExceptionChange& e : a.exceptions) {
        ReadExtendedException(cursor, a.writerVersion2, e);
    }
    cursor.SkipSizedBlock("ReservedBlock2");
    return a;
}

}  // namespace Tarvik::Mapi
