#pragma once

#include "daynumber.h"

#include <QDateTime>
#include <limits>

// Milliseconds in a day, and days from 1.1.4713 BC (Julian day 0) to 1.1.1970.
constexpr qint64 kMsPerDay = 86400000;
constexpr qint64 kUnixEpochJulianDay = 2440588;

// Turns absolute times into the local day numbers of this machine. The offset from UTC is
// asked once per quarter of an hour, when it holds for the whole quarter: zones change
// their offset only at such boundaries nowadays.
class LocalClock
{
public:
    // Milliseconds since 1970 in local time, as if the local time were UTC.
    qint64 localMs(qint64 utcMs)
    {
        const qint64 slot = floorDiv(utcMs, kSlotMs);
        int offsetMs;
        if (slot == m_slot) {
            offsetMs = m_offsetMs;
        } else {
            offsetMs = offsetAt(utcMs);
            const int first = offsetAt(slot * kSlotMs);
            if (first == offsetAt(slot * kSlotMs + kSlotMs - 1) && first == offsetMs) {
                m_slot = slot;
                m_offsetMs = first;
            }
        }
        return utcMs + offsetMs;
    }

    double dayNumber(qint64 utcMs)
    {
        const qint64 local = localMs(utcMs);
        const qint64 days = floorDiv(local, kMsPerDay);
        return daynumber::fromDateAndTime(
            QDate::fromJulianDay(kUnixEpochJulianDay + days),
            QTime::fromMSecsSinceStartOfDay(static_cast<int>(local - days * kMsPerDay)));
    }

    static int offsetAt(qint64 utcMs)
    {
        return QDateTime::fromMSecsSinceEpoch(utcMs, Qt::LocalTime).offsetFromUtc() * 1000;
    }
    static qint64 floorDiv(qint64 value, qint64 divisor)
    {
        return value / divisor - (value % divisor < 0 ? 1 : 0);
    }

private:
    static constexpr qint64 kSlotMs = 15 * 60 * 1000;

    qint64 m_slot = std::numeric_limits<qint64>::min();
    int m_offsetMs = 0;
};
