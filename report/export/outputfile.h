#pragma once

#include <QByteArray>
#include <QString>
#include <functional>

namespace report {

// Where a report or export goes, written by safefile (see safefile.h): a regular file (or a
// new one) is replaced only once the new bytes are wholly on disk, so a failure leaves the
// old file as it was. Anything else that can be written to (a terminal, /dev/stdout,
// /dev/null, a FIFO), and every path under /dev or /proc, is written straight into and never
// renamed over. A directory is refused.
bool writesStraightInto(const QString& path);

// Writes bytes to path by the rule above; a failure throws AppError naming the file and the
// reason.
void writeOutputFile(const QString& path, const QByteArray& bytes);

// As writeOutputFile, for output made piece by piece: produce hands each piece to the sink it
// is given, and the file takes the pieces' place once produce has returned. An exception from
// produce leaves the old file as it was.
using OutputSink = std::function<void(const QByteArray& piece)>;
void writeOutputFileInPieces(const QString& path,
                             const std::function<void(const OutputSink&)>& produce);

// Refuses a directory before anything is written.
void checkOutputTarget(const QString& path);

} // namespace report
