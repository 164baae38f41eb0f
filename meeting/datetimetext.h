#pragma once

#include <QString>
#include <optional>

// The formats of the default date-time rendering, in QLocale's format syntax.
struct DateTimeFormats
{
    QString shortDate;
    QString longTime; // without a time zone

    // The default locale's short date and long time formats, the zone taken out: the
    // system's, or Russian where the system names no locale (see startlocale.h).
    static DateTimeFormats system();
};

// A time format with the time zone (t, tt, ttt, tttt) and the blanks around it removed.
QString withoutTimeZone(const QString& timeFormat);

// Short date, a blank, long time; only the date when hours, minutes and seconds are zero.
// dayNumber as in daynumber.h, rounded to the millisecond.
QString dateTimeText(double dayNumber, const DateTimeFormats& formats = DateTimeFormats::system());

// "<whole days> сут. <rest below one day in the long time format>" for end - start (days),
// e.g. "0 сут. 0:02:30". The interval is rounded to the millisecond first.
QString lengthText(double startDay, double endDay,
                   const DateTimeFormats& formats = DateTimeFormats::system());
// The whole seconds a lengthText() shows (rounded down, as shown), read back with the same
// formats; nullopt for a text of another form.
std::optional<qint64> lengthSeconds(const QString& text,
                                    const DateTimeFormats& formats = DateTimeFormats::system());
