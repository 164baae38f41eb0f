#pragma once

#include "runstop.h"

#include <QObject>

// SIGINT and SIGTERM as a request to stop the run. The handler does only what a signal
// handler may: it requests the stop (a lock-free atomic) and writes the signal's number into
// a pipe. The pipe brings the signal into the event loop (see watch()) and tells, at the
// end, which signal came.
namespace stopsignals {

// Installs the handlers for the process, SA_RESTART so that the system calls they
// interrupt go on. Call it first thing in main, once; false when the pipe or a handler
// could not be set up (the signals then end the process as by default).
bool install(RunStop& stop);

// Reads the signals that have come into the event loop of context's thread as they come.
// Needs the application object.
void watch(QObject* context);

// The first signal received (SIGINT, SIGTERM), 0 when none came.
int received();

} // namespace stopsignals
