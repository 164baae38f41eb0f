#pragma once

#include <QString>

// Texts that come from the fleet (vehicle models and numbers, group names) on their way into
// plain-text outputs: the CSV files, the text report and the lines on standard error.
namespace textguard {

// Control characters other than tab and line feed (C0, DEL and C1) as "\xNN" with two
// upper-case hex digits (ESC: "\x1B"), so that a name cannot drive a terminal, break a page
// of the text report or lose its end in a C string. Other characters stay as they are.
QString escapeControls(const QString& text);

// Whether a spreadsheet would run a text starting like this as a formula: "=", "+", "-",
// "@", a tab or a carriage return first.
bool startsLikeFormula(const QString& text);

// A text field of a CSV file: with a leading apostrophe when it starts like a formula
// ("=1+1" gives "'=1+1"), then with its control characters escaped. Numbers and
// date-times are not texts: they are written as they are.
QString csvText(const QString& text);

} // namespace textguard
