#pragma once

#include "daynumber.h"

#include <QDateTime>
#include <QHash>
#include <limits>

// Milliseconds in a day, and days from 1.1.4713 BC (Julian day 0) to 1.1.1970.
constexpr qint64 kMsPerDay = 86400000;
constexpr qint64 kUnixEpochJulianDay = 2440588;

// Turns absolute times into the local day numbers of this machine. The offset from UTC is
// asked once per quarter of an hour, when it holds for the whole quarter: zones change
// their offset only at such boundaries nowadays. The quarters asked are kept, so that one
// clock serving many tracks of a period asks the system for each quarter once: every ask
// reads the zone file's state, which is dear beside a point's work.
class LocalClock
{
public:
    // Milliseconds since 1970 in local time, as if the local time were UTC.
    qint64 localMs(qint64 utcMs)
    {
        const qint64 slot = floorDiv(utcMs, kSlotMs);
        if (slot == m_slot)
            return utcMs + m_offsetMs;
        if (const auto known = m_known.constFind(slot); known != m_known.cend()) {
            m_slot = slot;
            m_offsetMs = *known;
            return utcMs + m_offsetMs;
        }
        const int offsetMs = offsetAt(utcMs);
        const int first = offsetAt(slot * kSlotMs);
        if (first == offsetAt(slot * kSlotMs + kSlotMs - 1) && first == offsetMs) {
            if (m_known.size() >= kMostKnown)
                m_known.clear();
            m_known.insert(slot, first);
            m_slot = slot;
            m_offsetMs = first;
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
    static constexpr qsizetype kMostKnown = 96 * 400; // quarters of some 400 days

    QHash<qint64, int> m_known; // quarter -> its offset in ms, for uniform quarters

    qint64 m_slot = std::numeric_limits<qint64>::min();
    int m_offsetMs = 0;
};
