/*
 * Decides an item's kind from its message class. The private helpers compare ASCII without regard
 * to case, either whole or as a prefix, and each Is...Class test combines them. IsImportedClass is
 * the union of the kinds. IsMeetingMessageClass alone uses a plain find, which is case-sensitive.
 */
#include "mapi/MessageClass.h"

#include <strings.h>

namespace Tarvik::MAPI {

namespace {

// Message classes are ASCII; other bytes never match.
bool EqualNoCase(std::string_view a, std::string_view b) {
    // The size check comes first, so strncasecmp reads only a.size() bytes of each view and needs
    // no terminating NUL.
    return a.size() == b.size() && strncasecmp(a.data(), b.data(), a.size()) == 0;
}

bool StartsWithNoCase(std::string_view text, std::string_view prefix) {
    return text.size() >= prefix.size() && EqualNoCase(text.substr(0, prefix.size()), prefix);
}

}  // namespace

// "IPM" must match as a whole, so "IPM.StickyNote" is not mail. The prefixes have no dot boundary,
// though, so "IPM.NoteX" is mail.
bool IsMailClass(std::string_view messageClass) {
    return StartsWithNoCase(messageClass, "IPM.NOTE") || StartsWithNoCase(messageClass, "IPM.POST") ||
           EqualNoCase(messageClass, "IPM") || IsReportClass(messageClass);
}

bool IsReportClass(std::string_view messageClass) {
    return StartsWithNoCase(messageClass, "REPORT.IPM.NOTE");
}

bool IsContactClass(std::string_view messageClass) {
    return StartsWithNoCase(messageClass, "IPM.CONTACT") || StartsWithNoCase(messageClass, "IPM.DISTLIST");
}

bool IsAppointmentClass(std::string_view messageClass) {
    return StartsWithNoCase(messageClass, "IPM.APPOINTMENT");
}

bool IsTaskClass(std::string_view messageClass) {
    return EqualNoCase(messageClass, "IPM.TASK");
}

bool IsMeetingMessageClass(std::string_view messageClass) {
    return messageClass.find("IPM.Schedule") != std::string_view::npos;
}

bool IsImportedClass(std::string_view messageClass) {
    return IsMailClass(messageClass) || IsContactClass(messageClass) || IsAppointmentClass(messageClass) ||
           IsTaskClass(messageClass) || IsMeetingMessageClass(messageClass);
}

// Example: "IPM.TaskRequest.Accept" has dots at 3 and 15 and keeps "IPM.TaskRequest". "IPM.Note"
// has no second dot, so the loop breaks with end at npos and the whole class is kept.
std::string MessageClassFamily(std::string_view messageClass) {
    if (messageClass.empty()) {
        return "(no class)";
    }
    size_t parts = StartsWithNoCase(messageClass, "REPORT.") ? 3 : 2;
    size_t end = std::string_view::npos;
    for (size_t part = 0, from = 0; part < parts; ++part, from = end + 1) {
        end = messageClass.find('.', from);
        if (end == std::string_view::npos) {
            break;
        }
    }
    return std::string(messageClass.substr(0, end));
}

}  // namespace Tarvik::MAPI
