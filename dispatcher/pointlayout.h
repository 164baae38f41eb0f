#pragma once

#include <cstddef>

// How the dispatcher hands a trip's points over, as an array of doubles or in a memory file:
// one point after another, each these values in this order.
namespace pointlayout {
enum Field : int { DayNumber, Latitude, Longitude, Speed, Course, FieldCount };
constexpr int kValuesPerPoint = FieldCount;
constexpr std::size_t kPointBytes = kValuesPerPoint * sizeof(double);
} // namespace pointlayout
