#include "outputfile.h"

#include "apperror.h"
#include "formatwriters.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

namespace report {

bool writesStraightInto(const QString& path)
{
    const QString absolute = QDir::cleanPath(QFileInfo(path).absoluteFilePath());
    if (absolute.startsWith(QLatin1String("/dev/")) || absolute.startsWith(QLatin1String("/proc/")))
        return true;
    const QFileInfo target(path); // follows symbolic links
    return target.exists() && !target.isFile() && !target.isDir();
}

void checkOutputTarget(const QString& path)
{
    if (QFileInfo(path).isDir())
        throw AppError(detail::cannotWriteMessage(path, QStringLiteral("это папка")));
}

void writeOutputFile(const QString& path, const QByteArray& bytes)
{
    checkOutputTarget(path);
    if (writesStraightInto(path)) {
        // Appending truncates nothing that a shell redirection behind /dev/stdout opened.
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Append) ||
            file.write(bytes) != bytes.size() || !file.flush())
            throw AppError(detail::cannotWriteMessage(path, file.errorString()));
        file.close();
        if (file.error() != QFileDevice::NoError)
            throw AppError(detail::cannotWriteMessage(path, file.errorString()));
        return;
    }
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        throw AppError(detail::cannotWriteMessage(path, file.errorString()));
    if (file.write(bytes) != bytes.size()) {
        const QString reason = file.errorString();
        file.cancelWriting();
        throw AppError(detail::cannotWriteMessage(path, reason));
    }
    if (!file.commit())
        throw AppError(detail::cannotWriteMessage(path, file.errorString()));
}

} // namespace report
