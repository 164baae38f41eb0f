#pragma once

#include <QString>

// Files beside the executable. programDir is the executable's directory
// (QCoreApplication::applicationDirPath()). None of these is ever created here.
QString settingsFilePath(const QString& programDir);
QString savesDirPath(const QString& programDir);
// The default selection file: "saves/default", without an extension.
QString defaultSelectionPath(const QString& programDir);

// The report template the window and the batch tool print with: "templates/Pelorin.fr3".
QString reportTemplatePath(const QString& programDir);

// A selection file name typed without an extension gets ".xml". A name whose
// only dot is its first character (".mine") counts as having none.
QString withXmlExtension(const QString& path);
