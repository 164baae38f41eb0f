#pragma once

#include <QString>
#include <QStringList>
#include <QVariant>

// The variables a report template may name besides the result columns: the bounds of
// the period the report covers.
QStringList reportVariableNames();
// Answers StartTime and EndTime with the period's bounds (day numbers) as date-time texts;
// other names leave the value as it was.
void reportVariable(const QString& name, double periodStart, double periodEnd, QVariant& value);
