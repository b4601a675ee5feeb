// Small I/O helpers shared by the POSIX layer's files.
#pragma once

#include <unistd.h>

#include <cerrno>
#include <string_view>

namespace tidora::posix {

// Writes all of data, going on after short writes and interruptions; false
// with errno set on the first real failure.
inline bool WriteAll(int fd, std::string_view data) {
    while (!data.empty()) {
        const ssize_t written = write(fd, data.data(), data.size());
        if (written < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        data.remove_prefix(static_cast<size_t>(written));
    }
    return true;
}

}  // namespace tidora::posix
