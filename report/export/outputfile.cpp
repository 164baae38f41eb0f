#include "outputfile.h"

#include "apperror.h"
#include "formatwriters.h"
#include "safefile.h"

#include <QFileInfo>

namespace report {

bool writesStraightInto(const QString& path)
{
    return safefile::writesStraightInto(path);
}

void checkOutputTarget(const QString& path)
{
    if (QFileInfo(path).isDir())
        throw AppError(detail::cannotWriteMessage(path, QStringLiteral("это папка")));
}

void writeOutputFile(const QString& path, const QByteArray& bytes)
{
    checkOutputTarget(path);
    QString reason;
    if (!safefile::write(path, bytes, &reason))
        throw AppError(detail::cannotWriteMessage(path, reason));
}

void writeOutputFileInPieces(const QString& path,
                             const std::function<void(const OutputSink&)>& produce)
{
    checkOutputTarget(path);
    safefile::Stream file(path);
    const auto failed = [&] {
        return AppError(detail::cannotWriteMessage(path, file.errorString()));
    };
    if (!file.open(QIODevice::WriteOnly))
        throw failed();
    produce([&](const QByteArray& piece) {
        if (file.write(piece) != piece.size())
            throw failed();
    });
    if (!file.commit())
        throw failed();
}

} // namespace report
