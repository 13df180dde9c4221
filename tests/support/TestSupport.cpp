/*
 * Implements the shared test helpers: finding the source, build and shared trees, scratch
 * directories, whole-file reads and writes, golden-case listing, running child processes and small
 * data generators. RunCommand drives every external program, and RunPstgen builds on it.
 * RunCommand also sets SIGPIPE to ignored for the whole process.
 */
#include "tests/support/TestSupport.h"

#include <fcntl.h>
#include <openssl/evp.h>
#include <netinet/in.h>
#include <poll.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <random>
#include <sstream>
#include <stdexcept>

#include "base/Hex.h"

extern char** environ;

namespace TestSupport {

namespace fs = std::filesystem;

namespace {

// An empty variable counts as unset, so TVK_SOURCE_DIR= falls back to the configured path.
fs::path FromEnvironment(const char* name, const fs::path& fallback) {
    const char* value = getenv(name);
    return value != nullptr && *value != '\0' ? fs::path(value) : fallback;
}

}  // namespace

fs::path SourceDir() { return FromEnvironment("TVK_SOURCE_DIR", TVK_DEFAULT_SOURCE_DIR); }
fs::path BinaryDir() { return FromEnvironment("TVK_BINARY_DIR", TVK_DEFAULT_BINARY_DIR); }
// lexically_normal turns a configured /src/tvk/../shared into /src/shared without touching the
// file system.
fs::path SharedDir() { return FromEnvironment("TVK_SHARED_DIR", TVK_DEFAULT_SHARED_DIR).lexically_normal(); }

std::optional<fs::path> CorpusDir() {
    fs::path corpus = SharedDir() / "corpus";
    // The corpus counts as present only when its MANIFEST.md exists; a bare directory gives
    // nullopt.
    if (fs::exists(corpus / "MANIFEST.md")) {
        return corpus;
    }
    return std::nullopt;
}

TempDir::TempDir() {
    std::string pattern = (fs::temp_directory_path() / "tvk-test-XXXXXX").string();
    // mkdtemp replaces the XXXXXX inside pattern's own buffer, so pattern then holds the name that
    // was created.
    if (mkdtemp(pattern.data()) == nullptr) {
        throw std::runtime_error("cannot create a temporary directory");
    }
    path_ = pattern;
}

TempDir::~TempDir() {
    std::error_code ignored;
    // The error_code overload keeps the destructor from throwing; a directory that cannot be
    // removed is simply left behind.
    fs::remove_all(path_, ignored);
}

std::string ReadFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream content;
    content << in.rdbuf();
    return content.str();
}

void WriteFile(const fs::path& path, const std::string& content) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << content;
}

std::vector<std::string> GoldenCaseNames(const fs::path& dir, const std::string& suffix) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir)) {
        std::string name = entry.path().filename().string();
        // Given mail.json and mail.expected.json with suffix .json, only mail is returned.
        if (name.ends_with(suffix) && !name.ends_with(".expected" + suffix)) {
            names.push_back(name.substr(0, name.size() - suffix.size()));
        }
    }
    // directory_iterator order is unspecified, so sorting keeps the case order stable.
    std::sort(names.begin(), names.end());
    return names;
}

CommandResult RunCommand(const std::vector<std::string>& argv, const std::string& input,
                         const std::vector<std::string>& extraEnvironment) {
    signal(SIGPIPE, SIG_IGN);  // a child that stops reading must not kill the test
    int inPipe[2], outPipe[2], errPipe[2];
    // O_CLOEXEC keeps every pipe end out of the child except those duplicated onto 0, 1 and 2
    // below, because dup2 clears the flag on the copy. A child that inherited the write end of its
    // own stdin pipe would never see end of input.
    if (pipe2(inPipe, O_CLOEXEC) != 0 || pipe2(outPipe, O_CLOEXEC) != 0 || pipe2(errPipe, O_CLOEXEC) != 0) {
        throw std::runtime_error("pipe failed");
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, inPipe[0], 0);
    posix_spawn_file_actions_adddup2(&actions, outPipe[1], 1);
    posix_spawn_file_actions_adddup2(&actions, errPipe[1], 2);

    std::vector<std::string> environment;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        environment.emplace_back(*entry);
    }
    environment.insert(environment.end(), extraEnvironment.begin(), extraEnvironment.end());
    std::vector<char*> envp;
    for (auto& entry : environment) envp.push_back(entry.data());
    envp.push_back(nullptr);
    std::vector<std::string> args = argv;
    std::vector<char*> argvp;
    for (auto& arg : args) argvp.push_back(arg.data());
    argvp.push_back(nullptr);

    pid_t pid = 0;
    int spawned = posix_spawnp(&pid, argvp[0], &actions, nullptr, argvp.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    // The parent closes the child's ends at once, so end of file on the outputs arrives only when
    // the child and its descendants close them.
    close(inPipe[0]);
    close(outPipe[1]);
    close(errPipe[1]);
    CommandResult result;
    if (spawned != 0) {
        close(inPipe[1]);
        close(outPipe[0]);
        close(errPipe[0]);
        // A program that cannot be started reports 127 with a message in err, not an exception.
        result.exitCode = 127;
        result.err = "cannot start " + argv[0];
        return result;
    }

    // Feed input and drain both outputs together so that no pipe fills up and blocks the child.
    size_t written = 0;
    int inFd = inPipe[1];
    // Empty input closes stdin at once, so a child that reads it sees end of file immediately.
    if (input.empty()) {
        close(inFd);
        inFd = -1;
    }
    int openOutputs = 2;
    while (openOutputs > 0 || inFd >= 0) {
        // poll ignores descriptors set to -1, so closed pipes drop out of later rounds.
        pollfd fds[3] = {{outPipe[0], POLLIN, 0}, {errPipe[0], POLLIN, 0}, {inFd, POLLOUT, 0}};
        poll(fds, 3, -1);
        for (int i = 0; i < 2; ++i) {
            if (fds[i].fd >= 0 && (fds[i].revents & (POLLIN | POLLHUP | POLLERR))) {
                char buffer[65536];
                ssize_t n = read(fds[i].fd, buffer, sizeof buffer);
                if (n > 0) {
                    (i == 0 ? result.out : result.err).append(buffer, static_cast<size_t>(n));
                } else {
                    // A read of 0 (end of file) or an error closes that output and stops it being
                    // polled.
                    close(fds[i].fd);
                    (i == 0 ? outPipe[0] : errPipe[0]) = -1;
                    --openOutputs;
                }
            }
        }
        if (inFd >= 0 && (fds[2].revents & (POLLOUT | POLLERR | POLLHUP))) {
            ssize_t n = write(inFd, input.data() + written, input.size() - written);
            if (n > 0) written += static_cast<size_t>(n);
            // A failed write, such as one to a child that closed its stdin, ends the input early.
            // With SIGPIPE ignored, the write returns an error instead of killing the test.
            if (n <= 0 || written == input.size()) {
                close(inFd);
                inFd = -1;
            }
        }
    }
    int status = 0;
    waitpid(pid, &status, 0);
    // A child killed by signal 9 gives 137.
    result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return result;
}

CommandResult RunPstgen(const std::string& description, const std::filesystem::path& pst) {
    std::filesystem::path json = std::filesystem::path(pst).replace_extension(".json");
    WriteFile(json, description);
    return RunCommand({(BinaryDir() / "tools/pstgen").string(), json.string(), pst.string()});
}

int FreePort() {
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = 0;
    bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    socklen_t length = sizeof address;
    getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    close(fd);
    return ntohs(address.sin_port);
}

std::string Sha256Hex(std::string_view bytes) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_Digest(bytes.data(), bytes.size(), digest, &length, EVP_sha256(), nullptr);
    // For SHA-256 length is 32, giving 64 hex characters.
    return Hex::Encode({reinterpret_cast<const char*>(digest), length});
}

std::string RandomBytes(size_t size, uint32_t seed) {
    std::mt19937 random(seed);
    std::string bytes(size, '\0');
    for (char& c : bytes) {
        // The cast keeps only the low eight bits of each 32-bit output.
        c = static_cast<char>(random());
    }
    return bytes;
}

std::string LittleEndian(std::initializer_list<int> values, int width) {
    std::string out;
    for (int v : values) {
        for (int i = 0; i < width; ++i) {
            // {0x1234, -1} with width 2 gives 34 12 FF FF; the unsigned cast turns negatives into
            // two's complement.
            out += static_cast<char>(static_cast<uint32_t>(v) >> (8 * i) & 0xFF);
        }
    }
    return out;
}

}  // namespace TestSupport
