#pragma once

#include <QDBusConnection>
#include <QStringList>
#include <QTextStream>

// The 20 x 200 synthetic fleet of days days served from its folder and from a PostgreSQL
// database the dispatcher's loader fills (a server of the benchmark's own): the first round of
// each, repeat rounds through the database, then a first round of a dispatcher started afresh
// on the server that has served them, with their phases; all of it once for each of
// serverSettings (PostgreSQL settings "name=value name=value", the server restarted with them).
// False when a step failed.
bool benchDatabase(QTextStream& out, QDBusConnection& bus, int repeat, int days,
                   const QStringList& serverSettings);
