/*
 * Wraps write and pread so that callers see neither signal interruptions nor, when writing,
 * partial transfers.
 */
#include "fdio.h"

#include <cerrno>
#include <unistd.h>

bool writeAll(int fd, const char* data, std::size_t size)
{
    while (size > 0) {
        const ssize_t written = ::write(fd, data, size);
        if (written < 0 && errno == EINTR)
            continue;
        if (written < 0)
            return false;
        if (written == 0) {
            // A write that returns 0 sets no errno, so a value is supplied for callers that read
            // it.
            errno = ENOSPC;
            return false;
        }
        data += written;
        size -= std::size_t(written);
    }
    return true;
}

ssize_t readAtResuming(int fd, void* into, std::size_t size, off_t offset)
{
    for (;;) {
        const ssize_t got = ::pread(fd, into, size, offset);
        if (got >= 0 || errno != EINTR)
            return got;
    }
}
