/*
 * Provides the two ConsoleScreen displays and chooses between them. TerminalScreen enters full
 * screen through TerminalRestore, switches to the alternate screen, and redraws fixed rows using
 * cursor moves and erase-to-end-of-line. Its Close leaves full screen only once, and the
 * destructor calls Close with no text. PlainScreen prints each changed line as a new line of its
 * own. OpenConsoleScreen picks the full display only for a terminal with a usable TERM.
 */
#include "import/console/ConsoleScreen.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

#include "import/console/Console.h"
#include "import/console/TerminalRestore.h"

namespace Tarvik::Import::Cli {

namespace {

// Rows below the bar's row, and the bar's row and column on the screen.
constexpr int kProgressOffset = 2;
constexpr int kErrorsOffset = 4;
constexpr int kWarningsOffset = 6;
constexpr int kOriginRow = 1;
constexpr int kOriginColumn = 0;
constexpr const char* kBarCell = "\u00a6";

class TerminalScreen final : public ConsoleScreen {
  public:
    TerminalScreen(int fd, std::optional<TerminalSize> size) : fd_(fd), fixedSize_(size) {
        TerminalRestore::EnterFullScreen(fd_);
        // Alternate screen, cleared, cursor hidden.
        WriteFully(fd_, "\x1b[?1049h\x1b[2J\x1b[?25l");
    }
    ~TerminalScreen() override { Close({}); }

    void ShowProgress(int percent, const std::string& line) override {
        TerminalSize size = Size();
        // The bar never reaches the last column.
        int length = std::min((size.columns - kOriginColumn) * percent / 100, size.columns - 1 - kOriginColumn);
        // The bar is redrawn only when its length changes; the progress line is redrawn on every
        // call.
        if (length != barLength_) {
            std::string bar = MoveTo(Row(0, size), kOriginColumn);
            for (int cell = 0; cell < length; ++cell) {
                bar += kBarCell;
            }
            // Erasing to the end of the line removes leftover cells when the bar gets shorter.
            WriteFully(fd_, bar + "\x1b[K");
            barLength_ = length;
        }
        DrawLine(kProgressOffset, line, size);
    }

    void ShowLine(ScreenLine which, const std::string& line) override {
        DrawLine(which == ScreenLine::Errors ? kErrorsOffset : kWarningsOffset, line, Size());
    }

    void RemoveBar() override {
        WriteFully(fd_, MoveTo(Row(0, Size()), kOriginColumn) + "\x1b[K");
        barLength_ = 0;
    }

    void Close(const std::string& closingText) override {
        // Because of this flag, Close is idempotent: the destructor does nothing after an explicit
        // Close.
        if (closed_) {
            return;
        }
        closed_ = true;
        // The leave sequence goes out before the terminal state is restored, and the closing text
        // after it, so the text lands on the normal screen.
        WriteFully(fd_, TerminalRestore::kLeaveFullScreenSequence);
        TerminalRestore::LeaveFullScreen();
        WriteFully(fd_, closingText);
    }

  private:
    TerminalSize Size() const {
        if (fixedSize_) {
            return *fixedSize_;
        }
        winsize window{};
        // If the query fails or reports a zero size, the 24-by-80 default is used.
        if (ioctl(fd_, TIOCGWINSZ, &window) == 0 && window.ws_row > 0 && window.ws_col > 0) {
            return {window.ws_row, window.ws_col};
        }
        return {};
    }
    // Rows wrap at the height. With 5 rows, the warnings offset 6 lands on row (1 + 6) % 5 = 2.
    static int Row(int offset, const TerminalSize& size) { return (kOriginRow + offset) % size.rows; }
    static std::string MoveTo(int row, int column) {
        // ANSI cursor positions count from 1, so 1 is added to each 0-based coordinate.
        return "\x1b[" + std::to_string(row + 1) + ";" + std::to_string(column + 1) + "H";
    }
    void DrawLine(int offset, const std::string& line, const TerminalSize& size) {
        WriteFully(fd_, MoveTo(Row(offset, size), kOriginColumn) + line + "\x1b[K");
    }

    int fd_;
    std::optional<TerminalSize> fixedSize_;
    int barLength_ = 0;
    bool closed_ = false;
};

class PlainScreen final : public ConsoleScreen {
  public:
    explicit PlainScreen(int fd) : fd_(fd) {}

    void ShowProgress(int percent, const std::string& line) override {
        // Only a change of percent prints a line; a new line text at the same percent is dropped.
        if (percent != lastPercent_) {
            lastPercent_ = percent;
            WriteFully(fd_, line + "\n");
        }
    }
    void ShowLine(ScreenLine which, const std::string& line) override {
        std::string& last = which == ScreenLine::Errors ? lastErrors_ : lastWarnings_;
        // Errors and warnings each keep their own last text, so each is printed only when it
        // changes.
        if (line != last) {
            last = line;
            WriteFully(fd_, line + "\n");
        }
    }
    void RemoveBar() override {}
    // Without a closed flag, every call prints the closing text again.
    void Close(const std::string& closingText) override { WriteFully(fd_, closingText); }

  private:
    int fd_;
    int lastPercent_ = -1;
    std::string lastErrors_;
    std::string lastWarnings_;
};

}  // namespace

std::unique_ptr<ConsoleScreen> MakeTerminalScreen(int fd, std::optional<TerminalSize> size) {
    return std::make_unique<TerminalScreen>(fd, size);
}

std::unique_ptr<ConsoleScreen> MakePlainScreen(int fd) {
    return std::make_unique<PlainScreen>(fd);
}

std::unique_ptr<ConsoleScreen> OpenConsoleScreen(int fd) {
    const char* term = getenv("TERM");
    // Full screen requires a terminal descriptor and a TERM that is set, not empty and not "dumb".
    bool fullScreen = isatty(fd) && term != nullptr && *term != '\0' && strcmp(term, "dumb") != 0;
    return fullScreen ? MakeTerminalScreen(fd) : MakePlainScreen(fd);
}

}  // namespace Tarvik::Import::Cli
