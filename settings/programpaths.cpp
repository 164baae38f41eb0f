/*
 * Joins fixed names to the program directory without looking at the disk, and completes typed file
 * names.
 */
#include "programpaths.h"

#include <QDir>
#include <QFileInfo>

QString settingsFilePath(const QString& programDir)
{
    return QDir(programDir).filePath(QStringLiteral("Settings.xml"));
}

QString savesDirPath(const QString& programDir)
{
    return QDir(programDir).filePath(QStringLiteral("saves"));
}

QString defaultSelectionPath(const QString& programDir)
{
    return QDir(savesDirPath(programDir)).filePath(QStringLiteral("default"));
}

QString reportTemplatePath(const QString& programDir)
{
    return QDir(programDir).filePath(QStringLiteral("templates/Pelorin.fr3"));
}

QString withXmlExtension(const QString& path)
{
    const QString name = QFileInfo(path).fileName();
    // No dot gives -1 and ".mine" gives 0, so both get the extension; "a.b" gives 1 and stays as
    // it is. A path ending in a slash has no file name and is returned unchanged.
    if (name.isEmpty() || name.lastIndexOf(QLatin1Char('.')) > 0)
        return path;
    return path + QStringLiteral(".xml");
}
