#include "engine/storage/world_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace engine::storage {

WorldLock::WorldLock(WorldLock&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }

WorldLock& WorldLock::operator=(WorldLock&& other) noexcept {
    if (this != &other) {
        if (fd_ >= 0) ::close(fd_);
        fd_ = other.fd_;
        other.fd_ = -1;
    }
    return *this;
}

WorldLock::~WorldLock() {
    if (fd_ >= 0) ::close(fd_);   // closing releases the flock
}

Result<WorldLock> WorldLock::acquire(const std::string& world_dir) {
    std::string path = world_dir + "/world.lock";
    int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0) return Error{"cannot open the lock file \"" + path + "\": " + std::strerror(errno)};
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        int err = errno;
        char buf[32] = {};
        ssize_t n = ::pread(fd, buf, sizeof buf - 1, 0);
        ::close(fd);
        std::string holder = n > 0 ? std::string(buf, static_cast<std::size_t>(n)) : std::string();
        while (!holder.empty() && (holder.back() == '\n' || holder.back() == ' ')) holder.pop_back();
        if (err == EWOULDBLOCK)
            return Error{"the world \"" + world_dir + "\" is already in use by another server" +
                         (holder.empty() ? std::string() : " (process " + holder + ")") +
                         "; stop that server first"};
        return Error{"cannot lock \"" + path + "\": " + std::strerror(err)};
    }
    // The holder's process id, for the message another server prints.
    std::string pid = std::to_string(::getpid()) + "\n";
    if (::ftruncate(fd, 0) == 0) {
        [[maybe_unused]] ssize_t written = ::pwrite(fd, pid.data(), pid.size(), 0);
    }
    return WorldLock(fd);
}

}  // namespace engine::storage
