/*
 * Gives today's date from one replaceable function shared by all callers, or from the system while
 * none is set.
 */
#include "clock.h"

namespace {
std::function<QDate()>& todaySource()
{
    static std::function<QDate()> source;
    return source;
}
} // namespace

QDate Clock::today()
{
    const auto& source = todaySource();
    return source ? source() : QDate::currentDate();
}

void Clock::setTodaySource(std::function<QDate()> source)
{
    todaySource() = std::move(source);
}
