#include "reportvariables.h"

#include "datetimetext.h"

namespace {

const QString kStartTime = QStringLiteral("StartTime");
const QString kEndTime = QStringLiteral("EndTime");

} // namespace

QStringList reportVariableNames()
{
    return {kStartTime, kEndTime};
}

void reportVariable(const QString& name, double periodStart, double periodEnd, QVariant& value)
{
    if (name == kStartTime)
        value = dateTimeText(periodStart);
    else if (name == kEndTime)
        value = dateTimeText(periodEnd);
}
