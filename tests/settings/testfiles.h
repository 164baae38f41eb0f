#pragma once

#include "xmlsettingsfile.h"

#include <QByteArray>
#include <QDomDocument>
#include <QFile>
#include <QString>
#include <QTest>

// Whole-file reads and writes for the file tests; a missing file reads as empty.
inline QByteArray readAll(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.readAll();
}

inline void writeAll(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    QCOMPARE(file.write(bytes), bytes.size());
}

// head, a comment and tail, the comment as long as makes size bytes in all.
inline QByteArray paddedWithComment(const QByteArray& head, const QByteArray& tail, qint64 size)
{
    const qint64 fill = size - head.size() - tail.size() - 7;
    return head + "<!--" + QByteArray(fill, 'x') + "-->" + tail;
}

// Element names and texts of the container's children of a settings file, as "name=text".
inline QStringList containerValues(const QString& path)
{
    QDomDocument document;
    if (!document.setContent(readAll(path)))
        return {QStringLiteral("<not XML>")};
    QStringList values;
    for (const QDomNode& child : xmlsettings::significantChildren(xmlsettings::container(document)))
        values.append(child.toElement().tagName() + QLatin1Char('=') + child.toElement().text());
    return values;
}
