#pragma once
// Ctrl-C (SIGINT) and SIGTERM stop an import cleanly: the first one sets the run's cancel flag, so
// that the scan stops before its next item while the batch in flight is finished and recorded in
// the progress log; no further file or job starts. A second one, or one at a password prompt, ends
// the program at once, as the signal would (the terminal is restored first).

namespace Tarvik::Import::Cli {

namespace Interruption {

// Installs the handlers; call after TerminalRestore::Install, whose handlers these replace for
// SIGINT and SIGTERM.
void Install();

// The signal that interrupted the run, or 0.
int Signal();

// The exit status of a run stopped by `signal`: 128 + its number (130 for SIGINT, 143 for SIGTERM).
inline int ExitStatus(int signal) {
    return 128 + signal;
}

}  // namespace Interruption

}  // namespace Tarvik::Import::Cli
