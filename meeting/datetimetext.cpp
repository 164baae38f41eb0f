#include "datetimetext.h"

#include "daynumber.h"

#include <QLocale>
#include <QTime>
#include <cmath>
#include <optional>

namespace {

const QString kDaysMark = QStringLiteral(" сут. ");

} // namespace

QString withoutTimeZone(const QString& timeFormat)
{
    QString result;
    bool quoted = false;
    for (qsizetype i = 0; i < timeFormat.size(); ++i) {
        const QChar c = timeFormat.at(i);
        if (c == QLatin1Char('\'')) {
            quoted = !quoted;
            result += c;
            continue;
        }
        if (quoted || c != QLatin1Char('t')) {
            result += c;
            continue;
        }
        // Drop the zone field with the blanks before and after it.
        while (i + 1 < timeFormat.size() && timeFormat.at(i + 1) == QLatin1Char('t'))
            ++i;
        while (i + 1 < timeFormat.size() && timeFormat.at(i + 1).isSpace())
            ++i;
        while (!result.isEmpty() && result.back().isSpace())
            result.chop(1);
        if (!result.isEmpty() && i + 1 < timeFormat.size())
            result += QLatin1Char(' ');
    }
    return result.trimmed();
}

DateTimeFormats DateTimeFormats::system()
{
    const QLocale locale = QLocale();
    return {locale.dateFormat(QLocale::ShortFormat),
            withoutTimeZone(locale.timeFormat(QLocale::LongFormat))};
}

QString dateTimeText(double dayNumber, const DateTimeFormats& formats)
{
    const QLocale locale = QLocale();
    const QDateTime moment = daynumber::toDateTime(dayNumber);
    const QString date = locale.toString(moment.date(), formats.shortDate);
    const QTime time = moment.time();
    if (time.hour() == 0 && time.minute() == 0 && time.second() == 0)
        return date;
    return date + QLatin1Char(' ') + locale.toString(time, formats.longTime);
}

QString lengthText(double startDay, double endDay, const DateTimeFormats& formats)
{
    constexpr qint64 msPerDay = 86400000;
    const auto totalMs = static_cast<qint64>(std::llround((endDay - startDay) * double(msPerDay)));
    qint64 days = totalMs / msPerDay;
    qint64 rest = totalMs % msPerDay;
    if (rest < 0) { // rounded down, also for a negative length
        rest += msPerDay;
        --days;
    }
    const QTime time = QTime::fromMSecsSinceStartOfDay(static_cast<int>(rest));
    return QString::number(days) + kDaysMark + QLocale().toString(time, formats.longTime);
}

std::optional<qint64> lengthSeconds(const QString& text, const DateTimeFormats& formats)
{
    const qsizetype mark = text.indexOf(kDaysMark);
    if (mark <= 0)
        return std::nullopt;
    bool ok = false;
    const qint64 days = text.left(mark).toLongLong(&ok);
    const QTime time = QLocale().toTime(text.mid(mark + kDaysMark.size()), formats.longTime);
    if (!ok || !time.isValid())
        return std::nullopt;
    return days * 86400 + time.msecsSinceStartOfDay() / 1000;
}
