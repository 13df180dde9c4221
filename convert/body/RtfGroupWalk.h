#pragma once
// The walk every reader of RTF shares: the tokens in order, the fallback characters after \uN
// dropped, a stack of group states (bounded in depth, so that hostile nesting cannot exhaust memory:
// groups beyond the bound are only counted, and their ends matched), whether a control word is the
// first of its group, where it may name the group's destination ("{\*\word" marks one that readers
// may ignore), and the control symbols that stand for text.
//
// A reader derives from RtfGroupWalk<Reader, State> (State: what a group inherits from the one around
// it and gets back when its inner groups close) and supplies
//   bool OpenDestination(const RtfToken&, bool ignorable)
//                                            the first control word of a group; true when it set the
//                                            group's destination (it is then not a control word)
//   void OnControlWord(const RtfToken&)
//   void OnBytes(std::string_view bytes)     text runs, \'hh bytes and escaped \ { }, in the current
//                                            code page
//   void OnCharacter(std::string_view utf8)  a character given by a control symbol (\~, \_)
// and may supply
//   void BeforeGroupChange()                 just before a group opens or closes
//   void OnGroupClosed(const State& closed)  after the enclosing group's state is back

#include <cstddef>
#include <string_view>
#include <vector>

#include "convert/body/RtfText.h"
#include "convert/body/RtfTokenizer.h"

namespace Tarvik::MAPI {

template <typename Reader, typename State>
class RtfGroupWalk {
  protected:
    explicit RtfGroupWalk(std::string_view rtf) : tokenizer_(rtf) {}

    void Walk() {
        for (RtfToken token = tokenizer_.Next(); token.kind != RtfToken::Kind::End;
             token = tokenizer_.Next()) {
            OnToken(token);
        }
    }

    // After \uN: the next `characters` characters are its fallback, not text.
    void SkipFallback(int characters) { fallback_.Start(characters); }
    // Groups open around the current token (those beyond the bound not counted).
    size_t Depth() const { return groups_.size(); }

    void BeforeGroupChange() {}
    void OnGroupClosed(const State&) {}

    State state_;

  private:
    static constexpr size_t kMaxDepth = 4096;

    Reader& Self() { return static_cast<Reader&>(*this); }

    void OnToken(RtfToken& token) {
        bool opensGroup = groupJustOpened_;
        groupJustOpened_ = false;
        if (fallback_.Skips(token)) {
            return;
        }
        switch (token.kind) {
            case RtfToken::Kind::GroupStart:
                OpenGroup();
                break;
            case RtfToken::Kind::GroupEnd:
                CloseGroup();
                break;
            case RtfToken::Kind::ControlWord: {
                bool ignorable = ignorableDestination_;
                ignorableDestination_ = false;
                if (!(opensGroup && Self().OpenDestination(token, ignorable))) {
                    Self().OnControlWord(token);
                }
                break;
            }
            case RtfToken::Kind::ControlSymbol:
                OnControlSymbol(token.text[0], opensGroup);
                break;
            case RtfToken::Kind::HexByte: {
                char byte = static_cast<char>(token.parameter);
                Self().OnBytes(std::string_view(&byte, 1));
                break;
            }
            case RtfToken::Kind::Text:
                Self().OnBytes(token.text);
                break;
            case RtfToken::Kind::End:
                break;
        }
    }

    void OnControlSymbol(char symbol, bool opensGroup) {
        switch (symbol) {
            case '*':
                ignorableDestination_ = opensGroup;
                groupJustOpened_ = opensGroup;  // the destination's name follows
                break;
            case '\\':
            case '{':
            case '}':
                Self().OnBytes(std::string_view(&symbol, 1));
                break;
            case '~':
                Self().OnCharacter("\u00A0");
                break;
            case '_':
                Self().OnCharacter("\u2011");
                break;
            default:
                break;  // \- (optional hyphen) and unknown symbols have no text
        }
    }

    void OpenGroup() {
        if (groups_.size() >= kMaxDepth) {
            ++groupsBeyondDepth_;
            return;
        }
        Self().BeforeGroupChange();
        groups_.push_back(state_);
        groupJustOpened_ = true;
    }

    void CloseGroup() {
        if (groupsBeyondDepth_ > 0) {
            --groupsBeyondDepth_;
            return;
        }
        if (groups_.empty()) {
            return;
        }
        Self().BeforeGroupChange();
        State closed = state_;
        state_ = groups_.back();
        groups_.pop_back();
        Self().OnGroupClosed(closed);
    }

    RtfTokenizer tokenizer_;
    RtfUnicodeFallback fallback_;
    std::vector<State> groups_;
    size_t groupsBeyondDepth_ = 0;
    bool groupJustOpened_ = false;
    bool ignorableDestination_ = false;  // "{\*" was just read
};

}  // namespace Tarvik::MAPI
