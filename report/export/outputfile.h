#pragma once

#include <QByteArray>
#include <QString>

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

// Refuses a directory before anything is written.
void checkOutputTarget(const QString& path);

} // namespace report
