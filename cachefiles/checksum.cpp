/*
 * Hashes data as it arrives: add() folds every full 32-byte stripe into four lanes and keeps the
 * remainder, and value() combines lanes, total length and remainder. Between calls the remainder
 * is shorter than a stripe. value() changes no member, so it can be asked for midway and more data
 * added afterwards. All arithmetic is unsigned and meant to wrap at 64 bits.
 */
#include "checksum.h"

#include <QtEndian>
#include <algorithm>
#include <cstring>

namespace cachefiles {

namespace {

constexpr quint64 kPrime1 = 11400714785074694791ULL;
constexpr quint64 kPrime2 = 14029467366897019727ULL;
constexpr quint64 kPrime3 = 1609587929392839161ULL;
constexpr quint64 kPrime4 = 9650029242287828579ULL;
constexpr quint64 kPrime5 = 2870177450012600261ULL;

// Bits must be 1 to 63, since a shift by 64 is undefined.
quint64 rotateLeft(quint64 value, int bits)
{
    return (value << bits) | (value >> (64 - bits));
}

quint64 load64(const unsigned char* bytes)
{
    quint64 value;
    // Copying allows any alignment, and reading as little-endian gives the same hash on every
    // machine.
    std::memcpy(&value, bytes, sizeof value);
    return qFromLittleEndian(value);
}

quint32 load32(const unsigned char* bytes)
{
    quint32 value;
    std::memcpy(&value, bytes, sizeof value);
    return qFromLittleEndian(value);
}

quint64 round(quint64 lane, quint64 input)
{
    return rotateLeft(lane + input * kPrime2, 31) * kPrime1;
}

quint64 merge(quint64 hash, quint64 lane)
{
    return (hash ^ round(0, lane)) * kPrime1 + kPrime4;
}

// Four independent lanes over each 32-byte stripe.
void stripe(std::array<quint64, 4>& lanes, const unsigned char* bytes)
{
    for (int i = 0; i < 4; ++i)
        lanes[i] = round(lanes[i], load64(bytes + 8 * i));
}

} // namespace

// The subtraction from 0 wraps to the 64-bit negative of the prime.
Checksum::Checksum() : m_lanes{kPrime1 + kPrime2, kPrime2, 0, 0 - kPrime1} {}

void Checksum::add(const void* data, std::size_t size)
{
    auto* bytes = static_cast<const unsigned char*>(data);
    m_total += size;
    // Two calls of 20 bytes: the second takes 12 to complete the stripe, hashes it and leaves 8
    // for the end.
    if (m_pendingSize > 0) {
        const std::size_t taken = std::min(size, m_pending.size() - m_pendingSize);
        std::memcpy(m_pending.data() + m_pendingSize, bytes, taken);
        m_pendingSize += taken;
        bytes += taken;
        size -= taken;
        // All input is used up here. Going on would set the pending size to 0 and lose the bytes
        // collected so far.
        if (m_pendingSize < m_pending.size())
            return;
        stripe(m_lanes, m_pending.data());
        m_pendingSize = 0;
    }
    for (; size >= 32; bytes += 32, size -= 32)
        stripe(m_lanes, bytes);
    std::memcpy(m_pending.data(), bytes, size);
    m_pendingSize = size;
}

quint64 Checksum::value() const
{
    quint64 hash;
    // From 32 bytes on at least one stripe has been hashed; below that the lanes still hold their
    // starting values and are left out.
    if (m_total >= 32) {
        hash = rotateLeft(m_lanes[0], 1) + rotateLeft(m_lanes[1], 7) + rotateLeft(m_lanes[2], 12) +
               rotateLeft(m_lanes[3], 18);
        for (const quint64 lane : m_lanes)
            hash = merge(hash, lane);
    } else {
        hash = kPrime5;
    }
    hash += m_total;
    const unsigned char* bytes = m_pending.data();
    // At most 31 bytes: three groups of 8, one of 4 and three single ones.
    std::size_t left = m_pendingSize;
    for (; left >= 8; bytes += 8, left -= 8)
        hash = rotateLeft(hash ^ round(0, load64(bytes)), 27) * kPrime1 + kPrime4;
    if (left >= 4) {
        hash = rotateLeft(hash ^ (quint64(load32(bytes)) * kPrime1), 23) * kPrime2 + kPrime3;
        bytes += 4;
        left -= 4;
    }
    for (; left > 0; ++bytes, --left)
        hash = rotateLeft(hash ^ (*bytes * kPrime5), 11) * kPrime1;
    // The shifts carry high bits down into low ones, which multiplication alone never does.
    hash ^= hash >> 33;
    hash *= kPrime2;
    hash ^= hash >> 29;
    hash *= kPrime3;
    hash ^= hash >> 32;
    return hash;
}

} // namespace cachefiles
