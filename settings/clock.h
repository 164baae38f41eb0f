#pragma once

#include <QDate>
#include <functional>

// The local date that period presets count from. Tests pin it.
class Clock
{
public:
    static QDate today();
    // An empty source goes back to the system clock.
    static void setTodaySource(std::function<QDate()> source);
};
