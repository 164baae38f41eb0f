#pragma once

#include <QDate>
#include <QStringList>
#include <optional>

// The items of cmbPeriodTime. Every preset runs from 0:00 at begin to 0:00 at end.
struct PeriodDates
{
    QDate begin;
    QDate end;
};

constexpr int kPeriodPresetCount = 7;
// Index 0 keeps the period exactly as the user set it.
constexpr int kArbitraryPeriodIndex = 0;

// The seven item texts, by index.
QStringList periodPresetNames();
// Dates of preset index counted from today; nullopt for an index outside 0..6.
std::optional<PeriodDates> presetPeriod(int index, QDate today);
