/*
 * Writes crash reports from a fault handler and records them in the log, using fixed buffers, raw
 * system calls and an unwinder loaded in advance. Configure must run first. It stores the report
 * directory and program name and calls RefreshSignalContext, which caches the UTC offset and the
 * current log path so the handler needs no time zone or log code. WriteCrashReport takes a writer
 * lock shared across threads and skips a fault whose address and signal were both seen before.
 * Otherwise it creates a uniquely named file and writes a header, a backtrace and the process
 * memory map. LogCrashReport and AppendCrashReportToLog then record the outcome, through the
 * logger or by appending straight to the log file.
 */
#include "runtime/CrashReport.h"

#include <execinfo.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <mutex>

#include "runtime/Log.h"

namespace {

// Text built in a fixed buffer: the signal handler may not allocate. Overlong text is cut.
class FixedText {
  public:
    // The buffer must hold at least one byte, because the constructor writes a terminating NUL
    // into it.
    FixedText(char* buffer, size_t size) : buffer_(buffer), size_(size) { buffer_[0] = '\0'; }

    FixedText& operator<<(const char* text) {
        // Copying stops one byte short of capacity so the text stays NUL-terminated. Anything
        // beyond that is dropped without notice.
        while (*text != '\0' && length_ + 1 < size_) {
            buffer_[length_++] = *text++;
        }
        buffer_[length_] = '\0';
        return *this;
    }
    FixedText& Decimal(int64_t value, int width = 0, char pad = '0') {
        char digits[24];
        size_t count = 0;
        // The magnitude is negated in unsigned arithmetic, so the most negative int64_t converts
        // without overflow.
        uint64_t magnitude = value < 0 ? 0 - static_cast<uint64_t>(value) : static_cast<uint64_t>(value);
        do {
            digits[count++] = static_cast<char>('0' + magnitude % 10);
            magnitude /= 10;
        } while (magnitude != 0);
        if (value < 0) {
            digits[count++] = '-';
        }
        // Digits are gathered lowest first and then emitted in reverse. The width pads on the left
        // with zeros or spaces and counts the sign, so Decimal(7, 2) gives 07.
        for (int filler = width - static_cast<int>(count); filler > 0; --filler) {
            *this << (pad == '0' ? "0" : " ");
        }
        while (count > 0) {
            char digit[2] = {digits[--count], '\0'};
            *this << digit;
        }
        return *this;
    }
    FixedText& Hex(uintptr_t value) {
        // No padding is added: Hex(0x1f) writes 1f, and zero writes a single 0.
        char digits[2 * sizeof value];
        size_t count = 0;
        do {
            digits[count++] = "0123456789abcdef"[value & 0xF];
            value >>= 4;
        } while (value != 0);
        while (count > 0) {
            char digit[2] = {digits[--count], '\0'};
            *this << digit;
        }
        return *this;
    }

    const char* Text() const { return buffer_; }
    size_t Length() const { return length_; }

  private:
    char* buffer_;
    size_t size_;
    size_t length_ = 0;
};

bool WriteAll(int fd, const char* data, size_t length) {
    while (length > 0) {
        // write may store only part of the data, so the loop resumes after the written bytes. It
        // retries when a signal interrupts the call, and gives up on any other error or a
        // zero-byte write.
        ssize_t written = write(fd, data, length);
        if (written < 0 && errno == EINTR) {
            continue;
        }
        if (written <= 0) {
            return false;
        }
        data += written;
        length -= static_cast<size_t>(written);
    }
    return true;
}

bool WriteText(int fd, const FixedText& text) {
    return WriteAll(fd, text.Text(), text.Length());
}

// Broken-down time without the C library (localtime_r may take locks).
struct CivilTime {
    int64_t year;
    int month, day, hour, minute, second;
};

CivilTime CivilFromSeconds(int64_t seconds) {
    // Seconds are split into days and a time of day. For negative input the remainder is moved
    // into 0..86399 and one day is borrowed, so -1 becomes 23:59:59 on the previous day.
    int64_t days = seconds / 86400;
    int64_t rest = seconds % 86400;
    if (rest < 0) {
        rest += 86400;
        days -= 1;
    }
    days += 719468;
    int64_t era = (days >= 0 ? days : days - 146096) / 146097;
    int64_t dayOfEra = days - era * 146097;
    int64_t yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
    int64_t dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
    // Months are counted from March here, so indexes 10 and 11 become January and February. Those
    // belong to the following year, which is why the year gains one when the month is 2 or less.
    int64_t monthIndex = (5 * dayOfYear + 2) / 153;
    int day = static_cast<int>(dayOfYear - (153 * monthIndex + 2) / 5 + 1);
    int month = static_cast<int>(monthIndex < 10 ? monthIndex + 3 : monthIndex - 9);
    int64_t year = yearOfEra + era * 400 + (month <= 2 ? 1 : 0);
    return {year,
            month,
            day,
            static_cast<int>(rest / 3600),
            static_cast<int>(rest / 60 % 60),
            static_cast<int>(rest % 60)};
}

// Every path buffer has the size of the result's path field, so a path that fits here also fits
// there.
constexpr size_t kPathCapacity = sizeof(CrashReportResult::path);

// Set once by Configure before any fault can be reported; read by the signal handler.
char reportDirectory[kPathCapacity];
char programName[256] = "tvkimport";
// Written by Configure and read by WriteCrashReport. It stays false until a valid directory has
// been set.
std::atomic<bool> configured{false};

// What RefreshSignalContext notes for the handler. The log path changes rarely (once per run), so
// it is only rewritten when it differs; the handler reads the buffer the index names.
std::atomic<long> utcOffsetSeconds{0};
// There are two buffers. RefreshSignalContext fills the one not in use and then switches the
// index, so a reader that follows currentLogPath does not see a path being rewritten.
char logPaths[2][kPathCapacity];
std::atomic<int> currentLogPath{0};
std::mutex refreshLock;

int64_t LocalNow() {
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    // Adds the cached offset instead of calling localtime. The result is local time as of the last
    // RefreshSignalContext.
    return static_cast<int64_t>(now.tv_sec) + utcOffsetSeconds.load(std::memory_order_relaxed);
}

// One writer at a time, across threads; a thread that faults while writing does not wait for itself.
std::atomic<pid_t> writerThread{0};

class WriterLock {
  public:
    WriterLock() {
        pid_t self = gettid();
        pid_t expected = 0;
        // Spins with 1 ms sleeps until the owner slot is free. A thread that already holds the
        // slot returns at once without ownership, and WriteCrashReport then reports failure
        // instead of waiting on itself.
        while (!writerThread.compare_exchange_weak(expected, self)) {
            if (expected == self) {
                return;  // re-entered from a fault inside the writer
            }
            expected = 0;
            timespec pause{0, 1000000};
            nanosleep(&pause, nullptr);
        }
        owned_ = true;
    }
    ~WriterLock() {
        if (owned_) {
            // Only the owner clears the slot, so a re-entered inner report leaves the outer
            // report's lock in place.
            writerThread.store(0);
        }
    }
    bool Owned() const { return owned_; }

  private:
    bool owned_ = false;
};

// Addresses and signals already reported; only touched under the writer lock. Once full, further
// faults are simply reported again.
constexpr size_t kSeenCapacity = 256;
// Fixed arrays are used because the handler may not allocate. Addresses and signals are kept in
// separate lists, not as pairs.
uintptr_t seenAddresses[kSeenCapacity];
size_t seenAddressCount = 0;
int seenSignals[kSeenCapacity];
size_t seenSignalCount = 0;

bool SeenAddress(uintptr_t address) {
    for (size_t i = 0; i < seenAddressCount; ++i) {
        if (seenAddresses[i] == address) {
            return true;
        }
    }
    return false;
}

bool SeenSignal(int signal) {
    for (size_t i = 0; i < seenSignalCount; ++i) {
        if (seenSignals[i] == signal) {
            return true;
        }
    }
    return false;
}

void Remember(const FaultDescription& fault) {
    // Each list adds only new entries and stops growing at kSeenCapacity. After that, new
    // addresses or signals are not recognised as seen.
    if (!SeenAddress(fault.instructionAddress) && seenAddressCount < kSeenCapacity) {
        seenAddresses[seenAddressCount++] = fault.instructionAddress;
    }
    if (!SeenSignal(fault.signal) && seenSignalCount < kSeenCapacity) {
        seenSignals[seenSignalCount++] = fault.signal;
    }
}

const char* CodeMeaning(int signal, int code) {
    // A signal sent by a process is recognised first, because its code does not describe a fault.
    // An empty string means the caller adds no explanation.
    if (code == SI_USER || code == SI_TKILL || code == SI_QUEUE) {
        return "sent by a process";
    }
    switch (signal) {
        case SIGSEGV:
            return code == SEGV_MAPERR   ? "address not mapped"
                   : code == SEGV_ACCERR ? "access not permitted"
                                         : "";
        case SIGBUS:
            return code == BUS_ADRALN   ? "misaligned address"
                   : code == BUS_ADRERR ? "no such physical address"
                   : code == BUS_OBJERR ? "object error"
                                        : "";
        case SIGFPE:
            return code == FPE_INTDIV   ? "integer division by zero"
                   : code == FPE_INTOVF ? "integer overflow"
                                        : "floating-point fault";
        case SIGILL:
            return code == ILL_ILLOPC   ? "illegal opcode"
                   : code == ILL_PRVOPC ? "privileged opcode"
                                        : "illegal instruction";
        default:
            return "";
    }
}

void WriteTime(FixedText& text, int64_t localSeconds) {
    CivilTime time = CivilFromSeconds(localSeconds);
    text.Decimal(time.year, 4) << "-";
    text.Decimal(time.month, 2) << "-";
    text.Decimal(time.day, 2) << " ";
    text.Decimal(time.hour, 2) << ":";
    text.Decimal(time.minute, 2) << ":";
    text.Decimal(time.second, 2);
}

// The header is built in a 1 KiB stack buffer and written in one go; whatever does not fit is cut.
// It ends with the Backtrace heading because WriteBody writes the frames straight after it.
bool WriteHeader(int fd, const FaultDescription& fault, FaultHandling handling) {
    char buffer[1024];
    FixedText text(buffer, sizeof buffer);
    text << programName << " crash report\nTime: ";
    WriteTime(text, LocalNow());
    text << " (local)\nProcess: ";
    text.Decimal(getpid()) << "\nThread: ";
    text.Decimal(fault.thread) << "\nSignal: ";
    text.Decimal(fault.signal) << " (" << SignalName(fault.signal) << "), code ";
    text.Decimal(fault.code);
    if (const char* meaning = CodeMeaning(fault.signal, fault.code); *meaning != '\0') {
        text << " (" << meaning << ")";
    }
    text << "\nFault address: 0x";
    text.Hex(fault.faultAddress) << "\nInstruction address: 0x";
    text.Hex(fault.instructionAddress) << "\nHandling: ";
    text << (handling == FaultHandling::Caught ? "caught by a guard; the program went on"
                                               : "not handled; the program ended");
    text << "\n\nBacktrace:\n";
    return WriteText(fd, text);
}

bool CopyMemoryMap(int fd) {
    // /proc/self/maps is copied in 4 KiB reads. If it cannot be opened, a placeholder line is
    // written and the step still counts as a success.
    int maps = open("/proc/self/maps", O_RDONLY | O_CLOEXEC);
    if (maps < 0) {
        return WriteAll(fd, "(unavailable)\n", 14);
    }
    char buffer[4096];
    bool ok = true;
    for (ssize_t count; ok && (count = read(maps, buffer, sizeof buffer)) != 0;) {
        if (count < 0) {
            if (errno == EINTR) {
                continue;
            }
            break;
        }
        ok = WriteAll(fd, buffer, static_cast<size_t>(count));
    }
    close(maps);
    return ok;
}

bool WriteBody(int fd, const FaultDescription& fault, FaultHandling handling) {
    if (!WriteHeader(fd, fault, handling)) {
        return false;
    }
    void* frames[64];
    int depth = backtrace(frames, 64);
    // backtrace_symbols_fd writes to the descriptor itself instead of returning allocated strings.
    backtrace_symbols_fd(frames, depth, fd);
    // fsync pushes the report to disk before the process may end. Any failed step makes
    // WriteCrashReport delete the file.
    return WriteAll(fd, "\nMemory map:\n", 13) && CopyMemoryMap(fd) && fsync(fd) == 0;
}

// Creates the report file under a name not yet taken; -1 when none can be created.
int CreateReportFile(char* path) {
    int64_t now = LocalNow();
    // O_EXCL selects the first free name: sequence 1 has no suffix, and 2 to 99 add _2, _3 and so
    // on. Any error other than an existing file ends the search at once with a negative
    // descriptor.
    for (int sequence = 1; sequence < 100; ++sequence) {
        FixedText text(path, kPathCapacity);
        char name[64];
        CrashReportBaseName(now, sequence, name, sizeof name);
        text << reportDirectory << "/" << name << ".dmp";
        int fd = open(path, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd >= 0 || errno != EEXIST) {
            return fd;
        }
    }
    return -1;
}

void FormatLogLines(const FaultDescription& fault, const CrashReportResult& result, FixedText& lines,
                    const char* header) {
    // A skipped duplicate gets a single line. Otherwise the instruction address is logged,
    // followed by the file path or a failure line; any other outcome adds no second line.
    if (result.outcome == CrashReportOutcome::Similar) {
        lines << header << "Similar core dump already generated. Hence skipping this one.\n";
        return;
    }
    lines << header << "Exception Address: 0x";
    lines.Hex(fault.instructionAddress) << "\n";
    if (result.outcome == CrashReportOutcome::Written) {
        lines << header << "CORE: Generated core dump: " << result.path << "\n";
    } else if (result.outcome == CrashReportOutcome::Failed) {
        lines << header << "CORE: Failed to generate core dump.\n";
    }
}

}  // namespace

namespace CrashReports {

bool Configure(const std::string& directory, const std::string& program) {
    struct stat status {};
    // The directory must exist, and its path must leave 64 bytes of the capacity free for the
    // slash, the report name and the suffix.
    if (directory.empty() || directory.size() + 64 >= kPathCapacity || stat(directory.c_str(), &status) != 0 ||
        !S_ISDIR(status.st_mode)) {
        configured = false;
        return false;
    }
    {
        // The writer lock stops a concurrent report from reading the directory or name while they
        // are being copied.
        WriterLock lock;
        snprintf(reportDirectory, sizeof reportDirectory, "%s", directory.c_str());
        snprintf(programName, sizeof programName, "%s", program.c_str());
    }
    // Loads the unwinder now: the first backtrace would otherwise load it inside the signal handler.
    void* frame[1];
    backtrace(frame, 1);
    RefreshSignalContext();
    // Set last, so a report is attempted only after the directory, the unwinder and the cached
    // context are ready.
    configured = true;
    return true;
}

void RefreshSignalContext() {
    time_t now = time(nullptr);
    struct tm local {};
    localtime_r(&now, &local);
    // The offset is sampled now. A later change of offset appears only after another call.
    utcOffsetSeconds.store(local.tm_gmtoff, std::memory_order_relaxed);

    std::string path = LogFilePath();
    // The mutex serialises callers. A path too long for the buffer leaves the previous one in
    // place.
    std::lock_guard lock(refreshLock);
    int current = currentLogPath.load();
    if (path != logPaths[current] && path.size() < kPathCapacity) {
        int next = 1 - current;
        snprintf(logPaths[next], kPathCapacity, "%s", path.c_str());
        currentLogPath.store(next);
    }
}

}  // namespace CrashReports

CrashReportResult WriteCrashReport(const FaultDescription& fault, FaultHandling handling) {
    CrashReportResult result;
    WriterLock lock;
    if (!lock.Owned()) {
        result.outcome = CrashReportOutcome::Failed;
        return result;
    }
    // Both the address and the signal must be known, but each may come from any earlier report.
    if (SeenAddress(fault.instructionAddress) && SeenSignal(fault.signal)) {
        result.outcome = CrashReportOutcome::Similar;
        return result;
    }
    // Without a configured directory no file is attempted, and the result keeps its default
    // outcome.
    if (!configured.load()) {
        return result;
    }
    int fd = CreateReportFile(result.path);
    if (fd < 0) {
        result.outcome = CrashReportOutcome::Failed;
        return result;
    }
    bool written = WriteBody(fd, fault, handling);
    close(fd);
    if (!written) {
        // A partly written report is removed, so only complete files stay on disk.
        unlink(result.path);
        result.outcome = CrashReportOutcome::Failed;
        return result;
    }
    // Faults are remembered only after a report is written, so a failed attempt is tried again on
    // the next fault.
    Remember(fault);
    result.outcome = CrashReportOutcome::Written;
    return result;
}

void LogCrashReport(const FaultDescription& fault, const CrashReportResult& result) {
    char buffer[2048];
    FixedText lines(buffer, sizeof buffer);
    FormatLogLines(fault, result, lines, "");
    // One LogLine per line: each gets its own time and thread header.
    std::string text = lines.Text();
    // Every line built by FormatLogLines ends in a newline, so each line, including the last,
    // becomes its own LogLine.
    for (size_t start = 0, end; (end = text.find('\n', start)) != std::string::npos; start = end + 1) {
        LogLine("%s", text.substr(start, end - start).c_str());
    }
}

void AppendCrashReportToLog(const FaultDescription& fault, const CrashReportResult& result) {
    // Reads whichever buffer RefreshSignalContext last published. Before any refresh, both buffers
    // are empty and nothing is written.
    const char* path = logPaths[currentLogPath.load()];
    if (*path == '\0') {
        return;
    }
    char header[64];
    FixedText stamp(header, sizeof header);
    CivilTime time = CivilFromSeconds(LocalNow());
    stamp.Decimal(time.day, 2) << "-";
    stamp.Decimal(time.month, 2) << "-";
    stamp.Decimal(time.year) << " ";
    stamp.Decimal(time.hour, 2) << ":";
    stamp.Decimal(time.minute, 2) << ":";
    stamp.Decimal(time.second, 2) << " [";
    // Builds a prefix in the log's own style: day-month-year, the time, and the thread id padded
    // to three places with spaces.
    stamp.Decimal(fault.thread, 3, ' ') << "]: ";

    char buffer[2048];
    FixedText lines(buffer, sizeof buffer);
    FormatLogLines(fault, result, lines, header);
    // O_APPEND without O_CREAT adds only to an existing log file, and the result of the write is
    // not checked.
    int fd = open(path, O_WRONLY | O_APPEND | O_CLOEXEC);
    if (fd >= 0) {
        WriteText(fd, lines);
        close(fd);
    }
}

size_t CrashReportBaseName(int64_t localSeconds, int sequence, char* buffer, size_t size) {
    CivilTime time = CivilFromSeconds(localSeconds);
    FixedText name(buffer, size);
    name << "TarvikCore_";
    // The name is the prefix, then month, day and year, an underscore, then hour, minute and
    // second. Each part is two digits except the year, and _N is added for sequence 2 or more.
    name.Decimal(time.month, 2).Decimal(time.day, 2).Decimal(time.year) << "_";
    name.Decimal(time.hour, 2).Decimal(time.minute, 2).Decimal(time.second, 2);
    if (sequence > 1) {
        name << "_";
        name.Decimal(sequence);
    }
    // The returned length is that of the possibly shortened text, without its NUL.
    return name.Length();
}

const char* SignalName(int signal) {
    switch (signal) {
        case SIGSEGV:
            return "SIGSEGV";
        case SIGBUS:
            return "SIGBUS";
        case SIGFPE:
            return "SIGFPE";
        case SIGILL:
            return "SIGILL";
        case SIGABRT:
            return "SIGABRT";
        default:
            // Any signal other than the five named ones prints as the word signal.
            return "signal";
    }
}
