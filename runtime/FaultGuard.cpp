/*
 * Turns hardware faults on a thread into either a caught result or a reported end of the process.
 * RunGuardedCall pushes a GuardFrame onto a thread-local chain and runs the call. On SIGSEGV,
 * SIGBUS, SIGFPE or SIGILL, HandleFault runs on the thread's alternate stack, pops that frame,
 * writes a crash report and jumps back with siglongjmp, so RunGuardedCall returns the fault. A
 * fault on a thread with no guard, or any SIGABRT, goes to EndProcess. It writes and logs an
 * unhandled report, runs the termination hook, prints the text set by FaultGuards::Install and
 * re-raises the signal with its default action. Handlers are installed once per process, while
 * each Install or guarded call sets up the alternate stack of the calling thread.
 */
#include "runtime/FaultGuard.h"

#include <setjmp.h>
#include <signal.h>
#include <sys/mman.h>
#include <ucontext.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <mutex>

namespace {

// The signals a guard catches; SIGABRT is only reported, never caught: an abort means the program
// found its own state broken.
constexpr int kCaughtSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL};
// Every signal handled by HandleFault. The caught list is a subset of it, so SIGABRT always takes
// the EndProcess path.
constexpr int kReportedSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};

// The state of one guard, held on the stack of RunGuardedCall: the jump target, the guard it
// shadows, and what the handler found and reported before jumping back.
struct GuardFrame {
    sigjmp_buf jump;
    GuardFrame* enclosing = nullptr;
    FaultDescription fault;
    CrashReportResult report;
};

// Trivially initialised, so the signal handler can read it without running any initialiser.
thread_local GuardFrame* innermostGuard = nullptr;

// Printed to standard error just before a fault ends the process. Install fills it with the text
// plus a newline, cut by snprintf to fit 2048 bytes with the terminator.
char terminationText[2048];
// Atomic so that EndProcess, running in a signal handler, reads it without taking a lock.
std::atomic<void (*)()> terminationHook{nullptr};
std::once_flag handlersInstalled;
std::mutex textLock;

// Big enough for the backtrace and the report writer on top of the interrupted frames' needs.
constexpr size_t kAlternateStackSize = 256 * 1024;

// Owns one thread's alternate signal stack, so that the handler still has room when a fault comes
// from a stack overflow. The destructor runs at thread exit and only disables and unmaps a stack
// this object mapped itself.
class AlternateStack {
  public:
    ~AlternateStack() {
        if (memory_ != nullptr) {
            stack_t off{};
            off.ss_flags = SS_DISABLE;
            sigaltstack(&off, nullptr);
            munmap(memory_, kAlternateStackSize);
        }
    }
    void Ensure() {
        if (memory_ != nullptr) {
            return;
        }
        stack_t current{};
        // An alternate stack that is already enabled and at least kAlternateStackSize bytes is
        // left in place, and nothing is mapped.
        if (sigaltstack(nullptr, &current) == 0 && (current.ss_flags & SS_DISABLE) == 0 &&
            current.ss_size >= kAlternateStackSize) {
            return;  // someone else's stack, big enough
        }
        void* memory =
            mmap(nullptr, kAlternateStackSize, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (memory == MAP_FAILED) {
            return;
        }
        stack_t stack{};
        stack.ss_sp = memory;
        stack.ss_size = kAlternateStackSize;
        // If registering fails the mapping is released and memory_ stays null, so a later Ensure
        // tries again.
        if (sigaltstack(&stack, nullptr) != 0) {
            munmap(memory, kAlternateStackSize);
            return;
        }
        memory_ = memory;
    }

  private:
    void* memory_ = nullptr;
};

thread_local AlternateStack alternateStack;

// Reads the program counter from the interrupted machine context; on other architectures the
// address is reported as 0.
uintptr_t InstructionAddress(const void* context) {
    const auto* machine = static_cast<const ucontext_t*>(context);
#if defined(__x86_64__)
    return static_cast<uintptr_t>(machine->uc_mcontext.gregs[REG_RIP]);
#elif defined(__aarch64__)
    return static_cast<uintptr_t>(machine->uc_mcontext.pc);
#else
    (void)machine;
    return 0;
#endif
}

bool Caught(int signal) {
    return std::find(std::begin(kCaughtSignals), std::end(kCaughtSignals), signal) != std::end(kCaughtSignals);
}

// The report is written and logged before the caller-supplied hook runs. The write loop resumes
// after partial writes and EINTR, and stops on any other error.
void EndProcess(int signal, const FaultDescription& fault) {
    CrashReportResult report = WriteCrashReport(fault, FaultHandling::Unhandled);
    AppendCrashReportToLog(fault, report);
    if (void (*hook)() = terminationHook.load(); hook != nullptr) {
        hook();
    }
    size_t length = strlen(terminationText);
    for (const char* text = terminationText; length > 0;) {
        ssize_t written = write(STDERR_FILENO, text, length);
        if (written <= 0 && errno != EINTR) {
            break;
        }
        if (written > 0) {
            text += written;
            length -= static_cast<size_t>(written);
        }
    }
    // The default action ends the process with this signal once the handler returns (a fault
    // re-executed would raise it again anyway).
    struct sigaction defaults {};
    defaults.sa_handler = SIG_DFL;
    sigemptyset(&defaults.sa_mask);
    sigaction(signal, &defaults, nullptr);
    raise(signal);
}

// errno is saved first because the report writing below may change it under the interrupted code.
void HandleFault(int signal, siginfo_t* info, void* context) {
    int savedErrno = errno;
    FaultDescription fault;
    fault.signal = signal;
    fault.code = info != nullptr ? info->si_code : 0;
    fault.faultAddress = info != nullptr ? reinterpret_cast<uintptr_t>(info->si_addr) : 0;
    fault.instructionAddress = context != nullptr ? InstructionAddress(context) : 0;
    fault.thread = gettid();

    GuardFrame* guard = innermostGuard;
    // Only the four caught signals are given to a guard; any other signal, or no guard on this
    // thread, ends the process.
    if (guard != nullptr && Caught(signal)) {
        // A fault while this guard reports belongs to the enclosing guard, not to this one again.
        innermostGuard = guard->enclosing;
        guard->fault = fault;
        guard->report = WriteCrashReport(fault, FaultHandling::Caught);
        // sigsetjmp saved the signal mask, so this jump restores it and unblocks the signal the
        // kernel blocked on entry; later faults on this thread are delivered again.
        siglongjmp(guard->jump, 1);
    }
    EndProcess(signal, fault);
    errno = savedErrno;
}

// Without SA_RESETHAND the handler stays installed after a fault. SA_ONSTACK uses the alternate
// stack when the faulting thread registered one.
void InstallHandlers() {
    struct sigaction action {};
    action.sa_sigaction = HandleFault;
    action.sa_flags = SA_SIGINFO | SA_ONSTACK;
    sigemptyset(&action.sa_mask);
    for (int signal : kReportedSignals) {
        sigaction(signal, &action, nullptr);
    }
}

void EnsureHandlers() {
    alternateStack.Ensure();
    // call_once installs the handlers once per process, while the alternate stack is ensured on
    // every call because it is per thread.
    std::call_once(handlersInstalled, InstallHandlers);
}

}  // namespace

namespace FaultGuards {

void Install(const std::string& text) {
    {
        std::lock_guard lock(textLock);
        snprintf(terminationText, sizeof terminationText, "%s\n", text.c_str());
    }
    EnsureHandlers();
    // Called on every Install, as RunGuardedCall also does, before any fault can need the signal
    // context.
    CrashReports::RefreshSignalContext();
}

void SetTerminationHook(void (*hook)()) {
    terminationHook.store(hook);
}

}  // namespace FaultGuards

// Returns nothing when call(work) returns normally, and the fault when a caught signal interrupts
// it. An exception from call restores the enclosing guard and propagates. Guards nest because each
// frame remembers the previous innermost one.
std::optional<CaughtFault> RunGuardedCall(void (*call)(void*), void* work) {
    EnsureHandlers();
    CrashReports::RefreshSignalContext();
    GuardFrame frame;
    frame.enclosing = innermostGuard;
    // Returns 0 on the first pass and returns again, nonzero, when HandleFault jumps back after
    // filling frame.fault and frame.report.
    if (sigsetjmp(frame.jump, 1) != 0) {
        // The handler has already made the enclosing guard the innermost one again.
        LogCrashReport(frame.fault, frame.report);
        CaughtFault caught{frame.fault, frame.report.outcome, {}};
        // The path is only copied when the report was written; otherwise reportPath stays empty.
        if (frame.report.outcome == CrashReportOutcome::Written) {
            caught.reportPath = frame.report.path;
        }
        return caught;
    }
    // Published only after sigsetjmp has filled frame.jump, so the handler never jumps through an
    // unset buffer.
    innermostGuard = &frame;
    try {
        call(work);
    } catch (...) {
        innermostGuard = frame.enclosing;
        throw;
    }
    innermostGuard = frame.enclosing;
    return std::nullopt;
}
