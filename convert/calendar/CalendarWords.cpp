/*
 * Maps the integer codes held in Comp and Attendee to the words of a calendar request, through one
 * fixed table per kind of code, and derives a participation code from a response status. Every
 * word lookup goes through Word, so no index reads outside its table.
 */
#include "convert/calendar/CalendarWords.h"

#include <algorithm>
#include <array>
#include <cctype>

namespace Tarvik::Mail {

namespace {

// An index outside a table is a converter's fault; it gets the table's first word rather than
// reading past the table.
template <size_t N>
std::string_view Word(const std::array<std::string_view, N>& words, int32_t index) {
    // For example, TaskStatusWord(6) and TaskStatusWord(-1) both give NEED.
    return index >= 0 && static_cast<size_t>(index) < N ? words[static_cast<size_t>(index)] : words[0];
}

}  // namespace

std::string_view ParticipationWord(int32_t index) {
    static constexpr std::array<std::string_view, 5> kWords{"NE", "TE", "AC", "DE", "DG"};
    return Word(kWords, index);
}

std::string_view RoleWord(int32_t index) {
    static constexpr std::array<std::string_view, 4> kWords{"CH", "REQ", "OPT", "NON"};
    return Word(kWords, index);
}

std::string_view AttendeeKindWord(int32_t index) {
    static constexpr std::array<std::string_view, 5> kWords{"IND", "GRO", "RES", "ROO", "UNK"};
    return Word(kWords, index);
}

std::string_view AppointmentStatusWord(int32_t index) {
    static constexpr std::array<std::string_view, 3> kWords{"TENT", "CONF", "CANC"};
    return Word(kWords, index);
}

std::string_view FreeBusyWord(int32_t index) {
    static constexpr std::array<std::string_view, 4> kWords{"F", "B", "T", "O"};
    return Word(kWords, index);
}

std::string_view TaskStatusWord(int32_t index) {
    static constexpr std::array<std::string_view, 6> kWords{"NEED", "COMP", "INPR", "CANC", "WAITING", "DEFERRED"};
    return Word(kWords, index);
}

// The results are ParticipationWord indexes: 2 AC, 1 TE, 3 DE, 0 NE; index 4, DG, is never
// produced here.
int32_t ParticipationFromResponse(int32_t responseStatus) {
    switch (responseStatus) {
        case 1:
        case 3:
            return 2;
        case 2:
            return 1;
        case 4:
            return 3;
        default:
            return 0;
    }
}

bool EqualsNoCase(std::string_view a, std::string_view b) {
    // Sizes are compared first so std::equal never reads past b; each char goes through unsigned
    // char because std::tolower is undefined for negative values other than EOF.
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
           });
}

}  // namespace Tarvik::Mail
