#pragma once

#include <QDir>
#include <QFile>
#include <QString>

// Writes a fleet directory of one group of `vehicles` vehicles (devices 1, 2, ...) and no
// tracks: a dispatcher takes a few tenths of a second to load one of 50 000, holding its
// starting name meanwhile. False when the files cannot be written.
inline bool writeLargeFleet(const QString& directory, const QString& groupName, int vehicles)
{
    QFile fleet(QDir(directory).filePath(QStringLiteral("fleet.json")));
    if (!QDir(directory).mkpath(QStringLiteral("tracks")) || !fleet.open(QIODevice::WriteOnly))
        return false;
    QByteArray text =
        R"({"groups": [{"name": ")" + groupName.toUtf8() + R"(", "file": "1.grp", "vehicles": [)";
    for (int device = 1; device <= vehicles; ++device)
        text +=
            (device > 1 ? R"(,{"device": )" : R"({"device": )") + QByteArray::number(device) + '}';
    text += "]}]}";
    return fleet.write(text) == text.size();
}
