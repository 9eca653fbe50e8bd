#pragma once
// One server per world directory: a lock file ("world.lock") held with
// flock for as long as the world is open. The kernel drops the lock when the
// process dies, so a crashed server never leaves the world locked.

#include <string>

#include "engine/storage/world_database.h"

namespace engine::storage {

class WorldLock {
public:
    WorldLock() = default;
    WorldLock(WorldLock&& other) noexcept;
    WorldLock& operator=(WorldLock&& other) noexcept;
    ~WorldLock();

    // Takes the lock, or says which process holds it.
    static Result<WorldLock> acquire(const std::string& world_dir);

    bool held() const { return fd_ >= 0; }

private:
    explicit WorldLock(int fd) : fd_(fd) {}
    int fd_ = -1;
};

}  // namespace engine::storage
