/*
 * Runs a private slapd for a test. The constructor writes slapd.conf and the LDIF into the
 * TempDir, loads the entries offline with slapadd, then spawns slapd on a fresh loopback port and
 * polls until it accepts connections. pid_ is the only process state that Stop and the destructor
 * share. It is set to -1 once the child is gone, so a second stop does nothing. ExchangeRecipients
 * builds the Options that such tests pass in.
 */
#include "tests/support/SlapdServer.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <fstream>
#include <stdexcept>
#include <thread>

extern char** environ;

namespace TestSupport {

namespace fs = std::filesystem;

namespace {

const char* const slapdPath = "/usr/sbin/slapd";
const char* const slapaddPath = "/usr/sbin/slapadd";
const char* const schemaDir = "/etc/ldap/schema";
const char* const moduleDir = "/usr/lib/ldap";

// Probes the port with one connect: success means slapd is listening, refusal means it is not yet.
bool Accepts(int port) {
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<uint16_t>(port));
    bool connected = connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    close(fd);
    return connected;
}

}  // namespace

SlapdServer::Options SlapdServer::ExchangeRecipients() {
    Options options;
    options.extraSchemas = {SourceDir() / "tests/convert/address/exchange.schema"};
    options.ldif = R"(dn: dc=example,dc=org
objectClass: dcObject
objectClass: organization
o: Example
dc: example

dn: cn=alice,dc=example,dc=org
objectClass: inetOrgPerson
objectClass: exchangeRecipient
cn: alice
sn: Alice
mail: alice@example.org
legacyExchangeDN: /o=Example/ou=Site/cn=Recipients/cn=alice

dn: cn=bob,dc=example,dc=org
objectClass: inetOrgPerson
objectClass: exchangeRecipient
cn: bob
sn: Bob
mail: bob@example.org
legacyExchangeDN: /o=Example/ou=Site/cn=Recipients/cn=bob
)";
    return options;
}

bool SlapdServer::Available() {
    return access(slapdPath, X_OK) == 0 && access(slapaddPath, X_OK) == 0;
}

SlapdServer::SlapdServer(const Options& options) : suffix_(options.suffix) {
    // dir_ was already created by its TempDir constructor, and the mdb database directory named in
    // slapd.conf must exist before slapadd writes to it.
    fs::create_directory(dir_ / "db");
    std::ofstream config(dir_ / "slapd.conf");
    for (const char* schema : {"core", "cosine", "inetorgperson"}) {
        config << "include " << schemaDir << "/" << schema << ".schema\n";
    }
    for (const fs::path& schema : options.extraSchemas) {
        config << "include " << fs::absolute(schema).string() << "\n";
    }
    config << "pidfile " << (dir_ / "slapd.pid").string() << "\n"
           << "modulepath " << moduleDir << "\n"
           << "moduleload back_mdb\n"
           << "database mdb\n"
           << "maxsize 10485760\n"
           << "suffix \"" << suffix_ << "\"\n"
           << "rootdn \"" << RootDn() << "\"\n"
           << "rootpw " << RootPassword() << "\n"
           << "directory " << (dir_ / "db").string() << "\n";
    config.close();
    WriteFile(dir_ / "data.ldif", options.ldif);

    // slapadd must run before slapd starts, because it writes the entries straight into the
    // database directory.
    CommandResult loaded =
        RunCommand({slapaddPath, "-f", (dir_ / "slapd.conf").string(), "-l", (dir_ / "data.ldif").string()});
    if (loaded.exitCode != 0) {
        throw std::runtime_error("slapadd failed: " + loaded.err);
    }

    port_ = FreePort();
    std::string listen = Uri() + "/";
    std::string log = (dir_ / "slapd.log").string();
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // slapd's stdout goes to slapd.log and stderr is duplicated onto it, so the errors thrown
    // below can quote the log.
    posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    std::vector<std::string> args = {slapdPath, "-f", (dir_ / "slapd.conf").string(), "-h", listen,
                                     "-d",      "0"};
    std::vector<char*> argv;
    for (auto& arg : args)
        argv.push_back(arg.data());
    argv.push_back(nullptr);
    int spawned = posix_spawn(&pid_, slapdPath, &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) {
        pid_ = -1;
        throw std::runtime_error("cannot start slapd");
    }
    // Wait until it listens (-d keeps slapd in the foreground, so it stays our child).
    for (int attempt = 0; attempt < 200; ++attempt) {
        if (Accepts(port_)) {
            return;
        }
        int status = 0;
        // A child that already exited is reaped here, and pid_ becomes -1 so nothing later signals
        // a pid that may have been reused.
        if (waitpid(pid_, &status, WNOHANG) == pid_) {
            pid_ = -1;
            throw std::runtime_error("slapd stopped at start: " + ReadFile(log));
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    // The destructor does not run when a constructor throws, so the child must be stopped here
    // before the throw.
    Stop();
    throw std::runtime_error("slapd did not start listening: " + ReadFile(log));
}

SlapdServer::~SlapdServer() {
    Stop();
}

std::string SlapdServer::Uri() const {
    return "ldap://127.0.0.1:" + std::to_string(port_);
}

void SlapdServer::Stop() {
    if (pid_ <= 0) {
        return;
    }
    // SIGTERM comes first, followed by up to 100 polls 50 ms apart (about five seconds). A child
    // still running after that gets SIGKILL and is reaped with a blocking waitpid.
    kill(pid_, SIGTERM);
    int status = 0;
    for (int attempt = 0; attempt < 100 && waitpid(pid_, &status, WNOHANG) == 0; ++attempt) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    if (waitpid(pid_, &status, WNOHANG) == 0) {
        kill(pid_, SIGKILL);
        waitpid(pid_, &status, 0);
    }
    pid_ = -1;
}

}  // namespace TestSupport
