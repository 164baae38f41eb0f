#pragma once

#include <QByteArray>
#include <QString>

namespace report {

// Where a report or export goes. A regular file (or a new one) is replaced atomically: the
// bytes are written beside it under a temporary name that is renamed over it at the end, so a
// failure never leaves a partial file. Anything else that can be written to (a terminal,
// /dev/stdout, /dev/null, a FIFO), and every path under /dev or /proc, is written straight
// into and never renamed over. A directory is refused.
bool writesStraightInto(const QString& path);

// Writes bytes to path by the rule above, flushing and checking every step; a failure throws
// AppError naming the file and the reason.
void writeOutputFile(const QString& path, const QByteArray& bytes);

// Refuses a directory before anything is written.
void checkOutputTarget(const QString& path);

} // namespace report
