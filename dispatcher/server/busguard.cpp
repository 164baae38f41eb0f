/*
 * Runs a thread that looks at the bus connection every 250 ms and ends the process once the bus
 * has been gone for the whole patience without a break.
 */
#include "busguard.h"

#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>

namespace {

constexpr std::chrono::milliseconds kCheckEvery{250};

} // namespace

BusLossGuard::BusLossGuard(QDBusConnection bus, std::chrono::milliseconds patience)
    : m_watcher([bus = std::move(bus), patience](std::stop_token stop) {
          std::mutex mutex;
          std::condition_variable_any stopped;
          std::unique_lock lock(mutex);
          std::chrono::milliseconds gone{0};
          while (!stopped.wait_for(lock, stop, kCheckEvery,
                                   [&stop] { return stop.stop_requested(); })) {
              // One good check starts the count again: with a patience of 1000 ms, the fourth
              // failed check in a row quits.
              gone = bus.isConnected() ? std::chrono::milliseconds{0} : gone + kCheckEvery;
              if (gone >= patience) {
                  std::fputs("kalvatrek-dispatcher: the session bus has gone while a call "
                             "waited on it; quitting\n",
                             stderr);
                  // Skips destructors and exit handlers, which could wait for the blocked main
                  // thread.
                  std::_Exit(1);
              }
          }
      })
{
}
