/*
 * Drops the bytes each write took from the front of the view and repeats until none remain; empty
 * data makes no call.
 */
#include "cli/Output.h"

#include <cerrno>
#include <unistd.h>

namespace arif {

int writeAll(int fd, std::string_view data)
{
    while (!data.empty()) {
        const ssize_t written = ::write(fd, data.data(), data.size());
        if (written < 0) {
            if (errno == EINTR)
                continue;
            return errno;
        }
        data.remove_prefix(static_cast<std::size_t>(written));
    }
    return 0;
}

}  // namespace arif
