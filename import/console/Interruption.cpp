#include "import/console/Interruption.h"

#include <signal.h>

#include <atomic>

#include "import/ImportParams.h"
#include "import/console/TerminalRestore.h"

namespace Tarvik::Import::Cli {

namespace Interruption {

namespace {

std::atomic<int> received{0};

void OnSignal(int signal) {
    int expected = 0;
    // At a password prompt nothing is imported yet: the program ends at once, as it always did.
    if (!TerminalRestore::Prompting() && received.compare_exchange_strong(expected, signal)) {
        ImportCancelFlag().store(true);
        return;
    }
    TerminalRestore::EndWithSignal(signal);
}

}  // namespace

void Install() {
    static_assert(std::atomic<int>::is_always_lock_free && std::atomic<bool>::is_always_lock_free,
                  "the handler must not lock");
    struct sigaction action {};
    action.sa_handler = OnSignal;
    sigemptyset(&action.sa_mask);
    // The batch in flight goes on: its HTTP exchange must not fail with EINTR.
    action.sa_flags = SA_RESTART;
    for (int signal : {SIGINT, SIGTERM}) {
        sigaction(signal, &action, nullptr);
    }
}

int Signal() {
    return received.load();
}

}  // namespace Interruption

}  // namespace Tarvik::Import::Cli
