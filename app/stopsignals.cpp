#include "stopsignals.h"

#include <QSocketNotifier>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace {

RunStop* g_stop = nullptr;
int g_pipe[2] = {-1, -1}; // reading end, writing end; both non-blocking
int g_received = 0;       // read from the pipe, on the main thread only

extern "C" void onStopSignal(int signal)
{
    const int saved = errno;
    g_stop->request();
    const auto number = static_cast<unsigned char>(signal);
    // A full pipe already holds a signal: this one is not needed to tell the first.
    [[maybe_unused]] const ssize_t written = ::write(g_pipe[1], &number, 1);
    errno = saved;
}

void drainPipe()
{
    unsigned char numbers[16];
    for (;;) {
        const ssize_t got = ::read(g_pipe[0], numbers, sizeof numbers);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            return;
        if (g_received == 0)
            g_received = numbers[0];
    }
}

} // namespace

namespace stopsignals {

bool install(RunStop& stop)
{
    if (::pipe2(g_pipe, O_CLOEXEC | O_NONBLOCK) != 0)
        return false;
    g_stop = &stop;
    struct sigaction action = {};
    action.sa_handler = onStopSignal;
    action.sa_flags = SA_RESTART;
    sigfillset(&action.sa_mask);
    return ::sigaction(SIGINT, &action, nullptr) == 0 &&
           ::sigaction(SIGTERM, &action, nullptr) == 0;
}

void watch(QObject* context)
{
    if (g_pipe[0] < 0)
        return;
    auto* notifier = new QSocketNotifier(g_pipe[0], QSocketNotifier::Read, context);
    QObject::connect(notifier, &QSocketNotifier::activated, context, [] { drainPipe(); });
}

int received()
{
    if (g_pipe[0] >= 0)
        drainPipe();
    return g_received;
}

} // namespace stopsignals
