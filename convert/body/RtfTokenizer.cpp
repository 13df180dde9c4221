/*
 * Turns RTF into tokens on demand: Next reads from pos_, the only state, and each call returns one
 * token, or the End token once the input is used up. Token text is a view into the input, apart
 * from the literal for an escaped line break, so the input must outlive the tokens. ReadControl
 * handles what follows a backslash and hands letters on to ReadControlWord.
 */
#include "convert/body/RtfTokenizer.h"
#include "base/Hex.h"

#include <algorithm>
#include <limits>

namespace Tarvik::MAPI {

namespace {

bool IsLetter(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

}  // namespace

RtfToken RtfTokenizer::Next() {
    while (pos_ < rtf_.size()) {
        char c = rtf_[pos_];
        switch (c) {
            case '{':
                ++pos_;
                return {RtfToken::Kind::GroupStart, rtf_.substr(pos_ - 1, 1)};
            case '}':
                ++pos_;
                return {RtfToken::Kind::GroupEnd, rtf_.substr(pos_ - 1, 1)};
            case '\\':
                return ReadControl();
            case '\r':
            case '\n':
                ++pos_;
                continue;
            default: {
                // A run stops at the next brace, backslash or line break, so text on both sides of
                // a line break comes back as two Text tokens.
                size_t end = rtf_.find_first_of("{}\\\r\n", pos_);
                end = end == std::string_view::npos ? rtf_.size() : end;
                RtfToken token{RtfToken::Kind::Text, rtf_.substr(pos_, end - pos_)};
                pos_ = end;
                return token;
            }
        }
    }
    return {};
}

RtfToken RtfTokenizer::ReadControl() {
    ++pos_;  // the backslash
    if (pos_ >= rtf_.size()) {
        return {};
    }
    char c = rtf_[pos_];
    if (IsLetter(c)) {
        return ReadControlWord();
    }
    ++pos_;
    if (c == '\r' || c == '\n') {
        return {RtfToken::Kind::ControlWord, "par"};  // a backslash before a line break is \par
    }
    // With fewer than two characters left or a non-hex digit, the escape falls through to a
    // control symbol "'" and the digits are later read as text: "\'4x" gives the symbol "'" and
    // then the text "4x".
    if (c == '\'' && pos_ + 2 <= rtf_.size()) {
        int high = Hex::DigitValue(rtf_[pos_]);
        int low = Hex::DigitValue(rtf_[pos_ + 1]);
        if (high >= 0 && low >= 0) {
            pos_ += 2;
            return {RtfToken::Kind::HexByte, rtf_.substr(pos_ - 4, 4), true, high * 16 + low};
        }
    }
    return {RtfToken::Kind::ControlSymbol, rtf_.substr(pos_ - 1, 1)};
}

RtfToken RtfTokenizer::ReadControlWord() {
    size_t start = pos_;
    while (pos_ < rtf_.size() && IsLetter(rtf_[pos_])) {
        ++pos_;
    }
    RtfToken token{RtfToken::Kind::ControlWord, rtf_.substr(start, pos_ - start)};
    bool negative = pos_ + 1 < rtf_.size() && rtf_[pos_] == '-' && IsDigit(rtf_[pos_ + 1]);
    if (negative) {
        ++pos_;
    }
    if (pos_ < rtf_.size() && IsDigit(rtf_[pos_])) {
        int64_t value = 0;
        while (pos_ < rtf_.size() && IsDigit(rtf_[pos_])) {
            // Clamped at INT32_MAX so a long run of digits cannot overflow; with a minus sign the
            // result is then -2147483647.
            value = std::min<int64_t>(value * 10 + (rtf_[pos_] - '0'), std::numeric_limits<int32_t>::max());
            ++pos_;
        }
        token.hasParameter = true;
        token.parameter = static_cast<int32_t>(negative ? -value : value);
    }
    if (pos_ < rtf_.size() && rtf_[pos_] == ' ') {
        ++pos_;  // the delimiter belongs to the control word
    }
    if (token.text == "bin" && token.parameter > 0) {
        // Skips the \binN payload, never past the end of the input, so those bytes never reach the
        // caller.
        pos_ += std::min<size_t>(static_cast<size_t>(token.parameter), rtf_.size() - pos_);
    }
    return token;
}

}  // namespace Tarvik::MAPI
