#pragma once

#include <QString>

struct VersionNumbers
{
    unsigned major = 0;
    unsigned minor = 0;
};

// The build's project version, e.g. "1.0.0".
QString buildVersion();
// Reads major and minor from the leading "%u.%u" of a version text ("4.12.7 build 9");
// a number that does not parse keeps the value it had in `numbers`.
VersionNumbers parseVersionNumbers(const QString& text, VersionNumbers numbers = {});
// "major.minor", as the About dialog shows it.
QString versionText(VersionNumbers numbers);
