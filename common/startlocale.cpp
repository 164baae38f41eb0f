/*
 * Works out the locale from environment variables and, when neither dates nor messages have one,
 * makes Russian Qt's default.
 */
#include "startlocale.h"

#include <QLocale>

QString effectiveLocale(const QProcessEnvironment& environment, const QString& category)
{
    // The first non-empty variable wins: LC_ALL=C hides LANG=de_DE.UTF-8, and the result is C.
    for (const QString& name : {QStringLiteral("LC_ALL"), category, QStringLiteral("LANG")}) {
        const QString value = environment.value(name);
        if (!value.isEmpty())
            return value;
    }
    return {};
}

bool isUnnamedLocale(const QString& value)
{
    // language[_territory][.codeset][@modifier]
    const QString language = value.section(QLatin1Char('@'), 0, 0).section(QLatin1Char('.'), 0, 0);
    // C.UTF-8 has been cut to C and counts as unnamed; en_US.UTF-8 leaves en_US, which does not.
    return language.isEmpty() || language == QLatin1String("C") ||
           language == QLatin1String("POSIX");
}

bool namesNoLocale(const QProcessEnvironment& environment)
{
    return isUnnamedLocale(effectiveLocale(environment, QStringLiteral("LC_TIME"))) &&
           isUnnamedLocale(effectiveLocale(environment, QStringLiteral("LC_MESSAGES")));
}

bool useRussianWhereNoLocaleIsNamed(const QProcessEnvironment& environment)
{
    if (!namesNoLocale(environment))
        return false;
    QLocale::setDefault(QLocale(QLocale::Russian, QLocale::Russia));
    return true;
}
