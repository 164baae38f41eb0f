#pragma once

#include <QDateTime>
#include <QString>
#include <optional>

// Local date-times as day numbers: whole days since 30.12.1899 plus the time as
// the fraction of the day. No time zone is involved anywhere.
namespace daynumber {

constexpr double kSecondsPerDay = 86400.0;

double fromDate(QDate date);
double fromDateTime(const QDateTime& local);
double fromDateAndTime(QDate date, QTime time);
// Rounded to the millisecond. The result is a naive date-time (time spec UTC, never
// shifted), so that no daylight-saving gap of the local zone can alter it.
QDateTime toDateTime(double dayNumber);

// "dd.mm.yyyy hh:mm:ss", 24-hour clock: the dispatcher's period arguments and the settings file.
QString periodText(double dayNumber);
QString periodText(const QDateTime& local);
std::optional<QDateTime> parsePeriodText(const QString& text);

} // namespace daynumber
