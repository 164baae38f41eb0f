/*
 * Turns the parameters a report was made with into template variables and document properties, and
 * gives the result rows a column of seconds. Both views of the parameters go through the same text
 * helpers, so a radius reads alike in each. The seconds are read back from the DiffTime text
 * already in the rows rather than computed from start and end, so they agree with what the reader
 * sees.
 */
#include "reportvariables.h"

#include "datetimetext.h"

namespace {

const QString kStartTime = QStringLiteral("StartTime");
const QString kEndTime = QStringLiteral("EndTime");
const QString kDiffTime = QStringLiteral("DiffTime");
const QString kDiffSeconds = QStringLiteral("DiffSeconds");
const QString kRadius = QStringLiteral("Radius");
const QString kHold = QStringLiteral("Hold");
const QString kStep = QStringLiteral("Step");
const QString kMinDuration = QStringLiteral("MinDuration");
const QString kMinDurationNote = QStringLiteral("MinDurationNote");

// A number of seconds as the user would write it: whole ones without a fraction.
QString secondsText(double seconds)
{
    // Fifteen digits keep a large value out of exponent form: 1234567 stays 1234567, where the
    // default six digits would give 1.23457e+06.
    return QString::number(seconds, 'g', 15);
}

// A parameter as entered, without the blanks, sign and leading zeros the fields let through.
QString parameterText(const QString& text)
{
    bool ok = false;
    // A text like " +007 " becomes 7, while 2.5 or an empty field fails the conversion and is
    // returned merely trimmed.
    const qlonglong number = text.trimmed().toLongLong(&ok);
    return ok ? QString::number(number) : text.trimmed();
}

} // namespace

QStringList reportVariableNames()
{
    return {kStartTime, kEndTime, kRadius, kHold, kStep, kMinDuration, kMinDurationNote};
}

void reportVariable(const QString& name, const ReportParameters& parameters, QVariant& value)
{
    if (name == kStartTime)
        value = dateTimeText(parameters.periodStart);
    else if (name == kEndTime)
        value = dateTimeText(parameters.periodEnd);
    else if (name == kRadius)
        value = parameterText(parameters.radius);
    else if (name == kHold)
        value = parameterText(parameters.hold);
    else if (name == kStep)
        value = parameterText(parameters.step);
    else if (name == kMinDuration)
        value = parameters.minSeconds > 0 ? QVariant(parameters.minSeconds) : QVariant();
    else if (name == kMinDurationNote)
        value =
            parameters.minSeconds > 0
                ? QStringLiteral("; встречи не короче %1 с").arg(secondsText(parameters.minSeconds))
                : QString();
}

std::vector<std::pair<QString, QString>> reportProperties(const ReportParameters& parameters)
{
    std::vector<std::pair<QString, QString>> properties = {
        {QStringLiteral("Период"),
         QStringLiteral("с %1 по %2")
             .arg(dateTimeText(parameters.periodStart), dateTimeText(parameters.periodEnd))},
        {QStringLiteral("Радиус КТ, м"), parameterText(parameters.radius)},
        {QStringLiteral("Удержание, м"), parameterText(parameters.hold)},
        {QStringLiteral("Шаг, с"), parameterText(parameters.step)}};
    // Without a minimum the entry is left out altogether, unlike the template variables, which are
    // then answered as empty.
    if (parameters.minSeconds > 0)
        properties.emplace_back(QStringLiteral("Минимальная длительность, с"),
                                secondsText(parameters.minSeconds));
    return properties;
}

QStringList computedFieldNames()
{
    return {kDiffSeconds};
}

void addComputedFields(ResultRows& rows, const DateTimeFormats& formats)
{
    // This is -1 when the rows carry no DiffTime; each row still gets an empty value then, so that
    // cells and columns stay aligned.
    const qsizetype diffColumn = rows.columns.indexOf(kDiffTime);
    rows.columns << kDiffSeconds;
    for (QVariantList& row : rows.rows) {
        std::optional<qint64> seconds;
        if (diffColumn >= 0 && diffColumn < row.size())
            seconds = lengthSeconds(row.at(diffColumn).toString(), formats);
        // An unreadable length is kept apart from zero: 0 would stand for a meeting that took no
        // time.
        row << (seconds ? QVariant(*seconds) : QVariant());
    }
}
