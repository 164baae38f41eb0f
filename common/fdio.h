#pragma once

#include <cstddef>

// Writes all size bytes of data to fd, resuming after interrupted or partial writes. False
// with errno set on failure; a write that takes nothing counts as a full disk (ENOSPC).
bool writeAll(int fd, const char* data, std::size_t size);
