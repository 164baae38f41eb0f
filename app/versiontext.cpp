/*
 * Supplies the build's version text and converts between such text and a major and minor number.
 */
#include "versiontext.h"

#include "buildversion.h"

#include <QRegularExpression>

QString buildVersion()
{
    return QStringLiteral(MOBILEKT_VERSION);
}

VersionNumbers parseVersionNumbers(const QString& text, VersionNumbers numbers)
{
    // Leading unsigned decimals as "%u.%u" reads them: each stops at the first non-digit.
    static const QRegularExpression leading(QStringLiteral("^\\s*(\\d+)(?:\\.\\s*(\\d+))?"));
    const auto match = leading.match(text);
    // "4.12.7 build 9" gives 4 and 12, "4" leaves minor as passed in, and "v4" matches nothing, so
    // both numbers stay.
    if (match.hasMatch()) {
        numbers.major = match.captured(1).toUInt();
        if (match.hasCaptured(2))
            numbers.minor = match.captured(2).toUInt();
    }
    return numbers;
}

QString versionText(VersionNumbers numbers)
{
    return QStringLiteral("%1.%2").arg(numbers.major).arg(numbers.minor);
}
