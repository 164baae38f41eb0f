/*
 * Turns a preset's index into dates by stepping from today to the start of its week or month.
 */
#include "periodpresets.h"

QStringList periodPresetNames()
{
    return {
        QStringLiteral("Произвольный"),        QStringLiteral("С начала суток"),
        QStringLiteral("С начала недели"),     QStringLiteral("С начала месяца"),
        QStringLiteral("За предыдущие сутки"), QStringLiteral("За предыдущюю неделю"),
        QStringLiteral("За предыдущий месяц"),
    };
}

std::optional<PeriodDates> presetPeriod(int index, QDate today)
{
    // Weeks begin on Monday (dayOfWeek 1).
    const QDate weekStart = today.addDays(1 - today.dayOfWeek());
    // On the 15th this steps back 14 days, to the 1st.
    const QDate monthStart = today.addDays(1 - today.day());
    // A period ends at 0:00 of its end date, so one that includes the whole of today has to end
    // tomorrow.
    const QDate tomorrow = today.addDays(1);
    switch (index) {
    case 0:
        return PeriodDates{today, today};
    case 1:
        return PeriodDates{today, tomorrow};
    case 2:
        return PeriodDates{weekStart, tomorrow};
    case 3:
        return PeriodDates{monthStart, tomorrow};
    case 4:
        return PeriodDates{today.addDays(-1), today};
    case 5:
        return PeriodDates{weekStart.addDays(-7), weekStart};
    case 6:
        return PeriodDates{monthStart.addMonths(-1), monthStart};
    // Covers negative indexes as well as those past the last preset.
    default:
        return std::nullopt;
    }
}
