#pragma once

#include <QByteArray>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QString>

// Every entry under a folder, by path: the bytes of each file, the target of each link,
// "folder" for a folder. Two snapshots are equal when nothing under the folder changed.
using Snapshot = QMap<QString, QByteArray>;

inline Snapshot snapshotOf(const QString& folder)
{
    Snapshot snapshot;
    QDirIterator entries(folder,
                         QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                         QDirIterator::Subdirectories);
    while (entries.hasNext()) {
        const QFileInfo entry(entries.next());
        QByteArray content = "folder";
        if (entry.isSymLink()) {
            content = "link to " + QFile::encodeName(entry.symLinkTarget());
        } else if (entry.isFile()) {
            QFile file(entry.filePath());
            content = file.open(QIODevice::ReadOnly) ? file.readAll() : "unreadable";
        } else if (!entry.isDir()) {
            content = "special";
        }
        snapshot.insert(entry.filePath(), content);
    }
    return snapshot;
}
