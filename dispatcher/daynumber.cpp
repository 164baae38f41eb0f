/*
 * Converts between calendar date-times, day numbers and period text with plain functions that keep
 * no state. Whole days are counted from kEpoch and the time of day is the fraction. A day number
 * turned into text passes through toDateTime first, so the text shows the number rounded to the
 * millisecond.
 */
#include "daynumber.h"

#include <cmath>

namespace daynumber {

namespace {
const QDate kEpoch(1899, 12, 30);
const QString kPeriodFormat = QStringLiteral("dd.MM.yyyy HH:mm:ss");
} // namespace

double fromDate(QDate date)
{
    return static_cast<double>(kEpoch.daysTo(date));
}

double fromDateAndTime(QDate date, QTime time)
{
    return fromDate(date) + time.msecsSinceStartOfDay() / (kSecondsPerDay * 1000.0);
}

double fromDateTime(const QDateTime& local)
{
    return fromDateAndTime(local.date(), local.time());
}

QDateTime toDateTime(double dayNumber)
{
    const double totalMs = std::round(dayNumber * kSecondsPerDay * 1000.0);
    const qint64 msPerDay = 86400000;
    auto ms = static_cast<qint64>(totalMs);
    qint64 days = ms / msPerDay;
    qint64 rest = ms % msPerDay;
    // Division truncates towards zero, so a day number before the epoch leaves a negative rest.
    // For -0.25, ms is -21600000: days 0 and rest -21600000 become -1 and 64800000, that is
    // 29.12.1899 18:00.
    if (rest < 0) {
        rest += msPerDay;
        --days;
    }
    return QDateTime(kEpoch.addDays(days), QTime::fromMSecsSinceStartOfDay(static_cast<int>(rest)),
                     Qt::UTC);
}

QString periodText(double dayNumber)
{
    return periodText(toDateTime(dayNumber));
}

QString periodText(const QDateTime& local)
{
    return local.toString(kPeriodFormat);
}

std::optional<QDateTime> parsePeriodText(const QString& text)
{
    // Date and time are parsed apart, so that no local clock change can reject a valid text.
    const QStringList parts = text.trimmed().split(QLatin1Char(' '), Qt::SkipEmptyParts);
    if (parts.size() != 2)
        return std::nullopt;
    const QDate date = QDate::fromString(parts[0], QStringLiteral("dd.MM.yyyy"));
    const QTime time = QTime::fromString(parts[1], QStringLiteral("HH:mm:ss"));
    if (!date.isValid() || !time.isValid())
        return std::nullopt;
    return QDateTime(date, time, Qt::UTC);
}

} // namespace daynumber
