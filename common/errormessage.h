#pragma once

#include <QString>

// The text the user is shown for the exception being handled: an AppError's message as it
// stands; for any other exception its what() (empty when it has none), after
// "<foreignContext>: " when a context is given. Call it only inside a catch block.
QString currentExceptionMessage(const QString& foreignContext = {});
