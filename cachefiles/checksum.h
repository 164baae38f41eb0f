#pragma once

#include <QtGlobal>
#include <array>
#include <cstddef>

namespace cachefiles {

// The 64-bit xxHash (XXH64, seed 0) of bytes given in pieces of any size: fast enough to check
// a whole kept file at the speed of reading it, and any piece sizes give the same value.
class Checksum
{
public:
    Checksum();
    void add(const void* data, std::size_t size);
    quint64 value() const;

private:
    std::array<quint64, 4> m_lanes;
    std::array<unsigned char, 32> m_pending{};
    std::size_t m_pendingSize = 0;
    quint64 m_total = 0;
};

} // namespace cachefiles
