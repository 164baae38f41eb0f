/*
 * Builds the texts for a failed dispatcher read and tells whether a debugger traces this process.
 */
#include "hrcheck.h"

#include <QFile>
#include <QFileInfo>

namespace hrcheck {

QString questionText(const QString& failure)
{
    return failure +
           QStringLiteral("\nPress [Y]es to terminate,[N]o to continue and [C]ancel to Debug");
}

QString failureText(const QString& call, const QString& systemMessage, long code,
                    const QString& sourceFile, int line)
{
    const QString file = QFileInfo(sourceFile).fileName();
    if (!systemMessage.isEmpty())
        return QStringLiteral("'%1': %2 @ %3/%4").arg(call, systemMessage, file).arg(line);
    // Where long has 64 bits a negative code would print with leading F digits. The mask keeps the
    // low 32 bits, so 0x80004005 held as a negative number shows as 80004005, with the signed
    // decimal beside it.
    const auto unsignedCode = static_cast<unsigned long>(code) & 0xFFFFFFFFul;
    return QStringLiteral("(%1) Error: %2 (%3) @ %4/%5")
        .arg(call, QString::number(unsignedCode, 16).toUpper())
        .arg(code)
        .arg(file)
        .arg(line);
}

bool debuggerAttached()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return false;
    for (const QByteArray& line : status.readAll().split('\n')) {
        // The kernel writes 0 here when no process traces this one.
        if (line.startsWith("TracerPid:"))
            return line.mid(10).trimmed().toLongLong() != 0;
    }
    return false;
}

} // namespace hrcheck
