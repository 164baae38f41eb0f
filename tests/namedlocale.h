#pragma once

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>

// A locale of the C library generated into a folder of the test's own (localedef from the
// locales package), so that a program started with LOCPATH set to the folder runs as on a
// machine of that locale. Returns the folder, or an empty text when it cannot be made.
inline QString generateLocale(const QString& folder, const QString& name)
{
    // "de_DE.UTF-8": the definition de_DE in the character set UTF-8.
    QProcess localedef;
    localedef.start(QStringLiteral("localedef"),
                    {QStringLiteral("-i"), name.section(QLatin1Char('.'), 0, 0),
                     QStringLiteral("-f"), name.section(QLatin1Char('.'), 1),
                     QDir(folder).filePath(name)});
    if (!localedef.waitForFinished(120000))
        return {};
    // Warnings give exit code 1 with the locale written all the same.
    return QFileInfo::exists(QDir(folder).filePath(name + QStringLiteral("/LC_TIME"))) ? folder
                                                                                       : QString();
}

// The environment of a program started in locale, with LOCPATH where one is generated.
inline QProcessEnvironment localeEnvironment(const QString& locale, const QString& locpath = {})
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    for (const char* name : {"LC_ALL", "LC_TIME", "LC_MESSAGES", "LC_NUMERIC", "LANG", "LANGUAGE"})
        environment.remove(QString::fromLatin1(name));
    environment.insert(QStringLiteral("LC_ALL"), locale);
    if (!locpath.isEmpty())
        environment.insert(QStringLiteral("LOCPATH"), locpath);
    return environment;
}
