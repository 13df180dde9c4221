/*
 * Maps each ErrorKind to the lower-case word used when logging a failure's family.
 */
#include "base/Error.h"

namespace tvk {

const char* KindName(ErrorKind kind) {
    switch (kind) {
        case ErrorKind::Source:
            return "source";
        case ErrorKind::Transport:
            return "transport";
        case ErrorKind::Server:
            return "server";
        case ErrorKind::Directory:
            return "directory";
        case ErrorKind::Conversion:
            return "conversion";
        case ErrorKind::LocalFile:
            return "local file";
    }
    // Reached only for a value outside the enumerators, such as one cast from an integer.
    return "unknown";
}

}  // namespace tvk
