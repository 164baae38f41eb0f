#include "reportvariables.h"

#include "datetimetext.h"

namespace {

const QString kStartTime = QStringLiteral("StartTime");
const QString kEndTime = QStringLiteral("EndTime");
const QString kDiffTime = QStringLiteral("DiffTime");
const QString kDiffSeconds = QStringLiteral("DiffSeconds");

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

QStringList computedFieldNames()
{
    return {kDiffSeconds};
}

void addComputedFields(ResultRows& rows, const DateTimeFormats& formats)
{
    const qsizetype diffColumn = rows.columns.indexOf(kDiffTime);
    rows.columns << kDiffSeconds;
    for (QVariantList& row : rows.rows) {
        std::optional<qint64> seconds;
        if (diffColumn >= 0 && diffColumn < row.size())
            seconds = lengthSeconds(row.at(diffColumn).toString(), formats);
        row << (seconds ? QVariant(*seconds) : QVariant());
    }
}
