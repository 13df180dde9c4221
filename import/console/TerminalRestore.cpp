/*
 * Holds what the terminal needs undone (the saved input mode with its flag, and the descriptor
 * showing a full-screen display) and undoes it in Restore, which the four signal handlers and the
 * fault guard's termination hook call. Each flag is exchanged back before Restore acts on it, so a
 * second call finds nothing left to do.
 */
#include "import/console/TerminalRestore.h"

#include <signal.h>
#include <unistd.h>

#include <atomic>

#include "runtime/FaultGuard.h"

namespace Tarvik::Import::Cli {

namespace TerminalRestore {

namespace {

termios savedInput{};
std::atomic<bool> inputSaved{false};
std::atomic<int> fullScreenFd{-1};

}  // namespace

// With the default handler back in place, raise ends the process as the signal normally would
// rather than calling this function again.
void EndWithSignal(int signal) {
    Restore();
    struct sigaction defaults {};
    defaults.sa_handler = SIG_DFL;
    sigemptyset(&defaults.sa_mask);
    sigaction(signal, &defaults, nullptr);
    raise(signal);
}

void Install() {
    struct sigaction action {};
    action.sa_handler = EndWithSignal;
    sigemptyset(&action.sa_mask);
    for (int signal : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) {
        sigaction(signal, &action, nullptr);
    }
    FaultGuards::SetTerminationHook(Restore);
}

void SaveInputMode(const termios& mode) {
    savedInput = mode;
    inputSaved = true;
}

void ForgetInputMode() {
    inputSaved = false;
}

void EnterFullScreen(int fd) {
    fullScreenFd = fd;
}

void LeaveFullScreen() {
    fullScreenFd = -1;
}

bool Prompting() {
    return inputSaved.load();
}

void Restore() {
    if (inputSaved.exchange(false)) {
        tcsetattr(STDIN_FILENO, TCSANOW, &savedInput);
    }
    if (int fd = fullScreenFd.exchange(-1); fd >= 0) {
        ssize_t ignored = write(fd, kLeaveFullScreenSequence, sizeof kLeaveFullScreenSequence - 1);
        (void)ignored;
    }
}

}  // namespace TerminalRestore

}  // namespace Tarvik::Import::Cli
