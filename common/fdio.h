#pragma once

#include <cstddef>
#include <sys/types.h>

// Writes all size bytes of data to fd, resuming after interrupted or partial writes. False
// with errno set on failure; a write that takes nothing counts as a full disk (ENOSPC).
bool writeAll(int fd, const char* data, std::size_t size);

// One pread of up to size bytes at offset, repeated while a signal interrupts it: the bytes
// read, 0 at the end of the file, or -1 with errno set on failure.
ssize_t readAtResuming(int fd, void* into, std::size_t size, off_t offset);
