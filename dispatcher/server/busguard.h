#pragma once

#include <QDBusConnection>
#include <chrono>
#include <thread>

// Ends the process once the bus has been gone for a while. A bus call that blocks waiting for
// its answer never returns when the bus daemon goes away meanwhile, so a dispatcher caught in
// one (at start, or asking after a client) would neither serve nor quit: it would outlive its
// bus and, with it, hold the output of whoever started it. The main thread still quits by
// itself as long as it runs its event loop; this only ends what that cannot. Watching stops
// when the guard goes, so that an orderly exit may take as long as it needs.
class BusLossGuard
{
public:
    BusLossGuard(QDBusConnection bus, std::chrono::milliseconds patience);

private:
    std::jthread m_watcher;
};
