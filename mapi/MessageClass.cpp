#include "mapi/MessageClass.h"

#include <strings.h>

namespace Tarvik::MAPI {

namespace {

// Message classes are ASCII; other bytes never match.
bool EqualNoCase(std::string_view a, std::string_view b) {
    return a.size() == b.size() && strncasecmp(a.data(), b.data(), a.size()) == 0;
}

bool StartsWithNoCase(std::string_view text, std::string_view prefix) {
    return text.size() >= prefix.size() && EqualNoCase(text.substr(0, prefix.size()), prefix);
}

}  // namespace

bool IsMailClass(std::string_view messageClass) {
    return StartsWithNoCase(messageClass, "IPM.NOTE") || StartsWithNoCase(messageClass, "IPM.POST") ||
           EqualNoCase(messageClass, "IPM");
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

}  // namespace Tarvik::MAPI
