#pragma once

#include <QDBusConnection>
#include <QTextStream>

// The 20 x 200 x 1 day synthetic fleet served from its folder and from a PostgreSQL database
// the dispatcher's loader fills (a server of the benchmark's own): the first round of each,
// then repeat rounds through the database, with their phases. False when a step failed.
bool benchDatabase(QTextStream& out, QDBusConnection& bus, int repeat);
