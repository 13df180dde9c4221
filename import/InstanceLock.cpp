/*
 * Opens or creates the lock file and takes a non-blocking exclusive flock on it. The descriptor is
 * kept in fd_ only while the lock is held, and closing it releases the lock.
 */
#include "import/InstanceLock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace Tarvik::Import {

InstanceLock::InstanceLock(const std::string& workDirectory) {
    std::string path = workDirectory + "/tvkimport.lock";
    int fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) {
        return;
    }
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
        close(fd);
        return;
    }
    fd_ = fd;
}

InstanceLock::~InstanceLock() {
    if (fd_ >= 0) {
        close(fd_);
    }
}

}  // namespace Tarvik::Import
