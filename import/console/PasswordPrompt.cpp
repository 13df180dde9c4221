/*
 * Reads a password from standard input one byte at a time and passes each byte to PasswordEditor,
 * which applies the editing rules and returns what to echo. On a terminal, ReadWithoutEcho
 * switches off echo and line buffering and registers the saved mode with TerminalRestore so it can
 * be put back. It writes the editor's echo to standard error. Otherwise ReadLine feeds bytes
 * silently until a line end or the end of input.
 */
#include "import/console/PasswordPrompt.h"

#include <termios.h>
#include <unistd.h>

#include <cerrno>

#include "import/console/Console.h"
#include "import/console/TerminalRestore.h"

namespace Tarvik::Import::Cli {

namespace {

constexpr unsigned char kBackspace = 8;
constexpr unsigned char kEscape = 27;
constexpr unsigned char kDeleteKey = 127;

// UTF-8 continuation bytes have the form 10xxxxxx and belong to the character before them, so they
// are neither counted nor echoed.
bool IsContinuationByte(unsigned char byte) {
    return (byte & 0xC0) == 0x80;
}

// One byte from standard input; false at the end of the input.
bool ReadByte(unsigned char& byte) {
    for (;;) {
        ssize_t count = read(STDIN_FILENO, &byte, 1);
        if (count == 1) {
            return true;
        }
        if (count < 0 && errno == EINTR) {
            continue;
        }
        return false;
    }
}

std::string ReadWithoutEcho() {
    termios saved{};
    tcgetattr(STDIN_FILENO, &saved);
    termios quiet = saved;
    // Without ICANON each key reaches the program as it is typed; with VMIN 1 and VTIME 0 a read
    // returns as soon as one byte arrives, so "*" can be echoed at once.
    quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO | ICANON);
    quiet.c_cc[VMIN] = 1;
    quiet.c_cc[VTIME] = 0;
    // The saved mode is registered before the change, so an interruption during the prompt can
    // still restore it.
    TerminalRestore::SaveInputMode(saved);
    tcsetattr(STDIN_FILENO, TCSAFLUSH, &quiet);

    PasswordEditor editor;
    unsigned char byte = 0;
    while (!editor.Done() && ReadByte(byte)) {
        WriteFully(STDERR_FILENO, editor.Feed(byte));
    }
    tcsetattr(STDIN_FILENO, TCSAFLUSH, &saved);
    TerminalRestore::ForgetInputMode();
    return editor.Password();
}

std::string ReadLine() {
    PasswordEditor editor;
    unsigned char byte = 0;
    while (!editor.Done() && ReadByte(byte)) {
        editor.Feed(byte);
    }
    return editor.Password();
}

}  // namespace

std::string PasswordEditor::Feed(unsigned char byte) {
    if (done_) {
        return {};
    }
    switch (escape_) {
        case Escape::Started:
            // After Escape, '[' starts a control sequence that runs up to a final byte in 0x40 to
            // 0x7E, 'O' takes exactly one more byte, and any other byte is dropped along with the
            // Escape; the up arrow ESC [ A is swallowed whole.
            escape_ = byte == '[' ? Escape::Sequence : byte == 'O' ? Escape::SingleShift : Escape::None;
            return {};
        case Escape::Sequence:
            if (byte >= 0x40 && byte <= 0x7E) {
                escape_ = Escape::None;  // the final byte of a control sequence
            }
            return {};
        case Escape::SingleShift:
            escape_ = Escape::None;
            return {};
        case Escape::None:
            break;
    }
    if (byte == '\r' || byte == '\n') {
        done_ = true;
        return {};
    }
    if (byte == kBackspace || byte == kDeleteKey) {
        if (characters_ == 0) {
            return {};
        }
        // Backspace removes a whole character: its continuation bytes are popped first, then its
        // lead byte, so for "é" (C3 A9) both bytes go.
        while (!password_.empty() && IsContinuationByte(static_cast<unsigned char>(password_.back()))) {
            password_.pop_back();
        }
        password_.pop_back();
        --characters_;
        return "\b \b";
    }
    if (byte == kEscape) {
        escape_ = Escape::Started;
        return {};
    }
    if (byte < 0x20) {
        return {};  // Tab and the other control characters
    }
    // A continuation byte before any accepted character, or after a dropped one, is discarded.
    if (IsContinuationByte(byte)) {
        if (!droppingCharacter_ && characters_ > 0) {
            password_ += static_cast<char>(byte);
        }
        return {};
    }
    // The flag is recomputed at every lead byte, so a character beyond kMaxCharacters loses its
    // continuation bytes along with it, while those of an accepted character are kept.
    droppingCharacter_ = characters_ >= kMaxCharacters;
    if (droppingCharacter_) {
        return {};
    }
    password_ += static_cast<char>(byte);
    ++characters_;
    return "*";
}

std::string ReadConsolePassword(const std::string& prompt) {
    WriteFully(STDERR_FILENO, prompt);
    std::string password = isatty(STDIN_FILENO) ? ReadWithoutEcho() : ReadLine();
    WriteFully(STDERR_FILENO, "\n");
    return password;
}

}  // namespace Tarvik::Import::Cli
