#pragma once
// The one root of the program's exceptions. Every family (the PST library's damage reports, MAPI
// results, transport failures, server faults, directory, conversion and local-file failures) derives
// from tvk::Error, which carries the family as a kind. A catch site that only needs to know where a
// failure came from catches tvk::Error and asks Kind(); one that handles a family's details catches
// that family. what() is the family's text for the log.

#include <stdexcept>
#include <string>

namespace tvk {

enum class ErrorKind {
    Source,      // the PST, its MAPI layer or an item in it cannot be read
    Transport,   // the request did not reach the server, or no usable answer came back
    Server,      // the server answered with a fault, or its answer broke the protocol
    Directory,   // the LDAP directory could not be reached, bound or searched
    Conversion,  // an item's content could not be converted (damaged compressed RTF, ...)
    LocalFile,   // a file or directory of this machine could not be created, written or used
};

// "source", "transport", "server", "directory", "conversion", "local file".
const char* KindName(ErrorKind kind);

class Error : public std::runtime_error {
  public:
    Error(ErrorKind kind, const std::string& what) : std::runtime_error(what), kind_(kind) {}

    ErrorKind Kind() const noexcept { return kind_; }

  private:
    ErrorKind kind_;
};

}  // namespace tvk
