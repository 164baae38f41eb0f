#pragma once

#include "pointlayout.h"

#include <cstddef>
#include <cstdint>

// How the dispatcher hands over the trips of many devices in one memory file, all values
// native-endian: a Header, then an Entry for each trip (one entry for a device without trips
// or one it could not read), then the entries' messages (UTF-8, no terminator), zero bytes up
// to a multiple of 8, then the points of every trip one after another as pointlayout.h lays
// them out. The entries follow the devices asked for, in their order, a device's trips from 1
// upwards; each trip's points follow the previous trip's, so that the points are covered once,
// with neither gaps nor overlaps.
namespace tripbundle {

constexpr char kMagic[8] = {'K', 'V', 'T', 'R', 'I', 'P', 'S', '1'};

struct Header
{
    char magic[8];
    uint32_t entryCount;
    uint32_t textBytes; // the messages' area
    uint64_t pointCount;
    uint64_t reserved; // 0
};

enum Status : int32_t {
    Read = 0,          // the trips, or none in the period
    Unavailable = 1,   // the track could not be read: the message says why
    UnknownDevice = 2, // the device is not in that group, or in none: no trips
};

struct Entry
{
    int32_t device;
    int32_t trip;        // from 1; 0 for a device without trips or with a Status other than Read
    int32_t status;      // Status
    uint32_t textOffset; // the message, within the messages' area
    uint32_t textBytes;
    uint32_t reserved;   // 0
    uint64_t firstPoint; // from 0, within the points
    uint64_t pointCount;
};

static_assert(sizeof(Header) == 32 && sizeof(Entry) == 40);

// Where the points start, in bytes from the file's start.
constexpr uint64_t pointsOffset(uint64_t entryCount, uint64_t textBytes)
{
    return (sizeof(Header) + entryCount * sizeof(Entry) + textBytes + 7) / 8 * 8;
}

} // namespace tripbundle
