#pragma once

#include "datetimetext.h"
#include "resulttable.h"

#include <QString>
#include <QStringList>
#include <QVariant>
#include <utility>
#include <vector>

// How a report was made: the period (day numbers), the three parameters as they were
// entered, and the shortest meeting kept (0: all meetings).
struct ReportParameters
{
    double periodStart = 0;
    double periodEnd = 0;
    QString radius;
    QString hold;
    QString step;
    double minSeconds = 0;
};

// The variables a report template may name besides the result columns: StartTime and EndTime
// (the period's bounds as date-time texts), Radius and Hold (metres), Step (seconds),
// MinDuration (seconds, empty without a minimum) and MinDurationNote ("; встречи не короче
// 20 с", empty without a minimum).
QStringList reportVariableNames();
// Answers the names above; other names leave the value as it was.
void reportVariable(const QString& name, const ReportParameters& parameters, QVariant& value);

// The same facts as (name, text) pairs for a file's document properties: Период, Радиус КТ, м,
// Удержание, м, Шаг, с and, with a minimum, Минимальная длительность, с.
std::vector<std::pair<QString, QString>> reportProperties(const ReportParameters& parameters);

// The fields a report reads beside the result columns, computed from them: DiffSeconds,
// the meeting's length in whole seconds as DiffTime shows it (a number, for sums).
QStringList computedFieldNames();
// Appends the computed fields to every row (DiffTime read with formats, the formats the
// table was written in); a row whose DiffTime cannot be read gets an empty DiffSeconds.
void addComputedFields(ResultRows& rows,
                       const DateTimeFormats& formats = DateTimeFormats::system());
