#pragma once

#include <QProcessEnvironment>
#include <QString>

// The locale the program renders dates and Qt's own texts in. A machine that names no
// locale (C, POSIX, C.UTF-8 or nothing set) would show English dates among the program's
// Russian texts: there the program takes Russian as its default locale. Wherever a locale is
// named, the system's stays the default.

// What the environment sets for a category such as "LC_TIME": LC_ALL, else the category's
// own variable, else LANG; empty when none of them is set (an empty variable counts as unset).
QString effectiveLocale(const QProcessEnvironment& environment, const QString& category);

// Whether a locale value names no locale: empty, C or POSIX, with any codeset or modifier.
bool isUnnamedLocale(const QString& value);

// Whether neither the dates (LC_TIME) nor the messages (LC_MESSAGES) have a locale named.
bool namesNoLocale(const QProcessEnvironment& environment);

// Makes Russian (ru_RU) the default QLocale where the environment names no locale; called
// at start, before any window or report exists. Returns whether it did.
bool useRussianWhereNoLocaleIsNamed(
    const QProcessEnvironment& environment = QProcessEnvironment::systemEnvironment());
