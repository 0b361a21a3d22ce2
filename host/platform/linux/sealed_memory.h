#pragma once

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>

namespace velmo::platform {

// A fresh memfd named `name` holding a copy of `size` bytes from `data`, sealed against any change
// of size or contents, so the process it is sent to can map it whole; -1 on failure.
inline int sealed_memory_copy(const char* name, const void* data, std::size_t size) {
    const int fd = memfd_create(name, MFD_CLOEXEC | MFD_ALLOW_SEALING);
    if (fd < 0) {
        return -1;
    }
    std::size_t written = 0;
    while (written < size) {
        const ssize_t result = write(fd, static_cast<const char*>(data) + written, size - written);
        if (result <= 0) {
            close(fd);
            return -1;
        }
        written += static_cast<std::size_t>(result);
    }
    if (fcntl(fd, F_ADD_SEALS, F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_WRITE | F_SEAL_SEAL) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

}  // namespace velmo::platform
