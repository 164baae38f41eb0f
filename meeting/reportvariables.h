#pragma once

#include "datetimetext.h"
#include "resulttable.h"

#include <QString>
#include <QStringList>
#include <QVariant>

// The variables a report template may name besides the result columns: the bounds of
// the period the report covers.
QStringList reportVariableNames();
// Answers StartTime and EndTime with the period's bounds (day numbers) as date-time texts;
// other names leave the value as it was.
void reportVariable(const QString& name, double periodStart, double periodEnd, QVariant& value);

// The fields a report reads beside the result columns, computed from them: DiffSeconds,
// the meeting's length in whole seconds as DiffTime shows it (a number, for sums).
QStringList computedFieldNames();
// Appends the computed fields to every row (DiffTime read with formats, the formats the
// table was written in); a row whose DiffTime cannot be read gets an empty DiffSeconds.
void addComputedFields(ResultRows& rows,
                       const DateTimeFormats& formats = DateTimeFormats::system());
