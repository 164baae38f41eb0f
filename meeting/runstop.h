#pragma once

#include <atomic>
#include <exception>

// A run ended at the user's or the system's request. No AppError: nothing failed, so no
// handler reports it as a failure, and the run's callers catch it by name.
class RunAbandoned : public std::exception
{
public:
    const char* what() const noexcept override { return "run abandoned"; }
};

// The request to abandon a run. It is set from any thread, a signal handler included, and
// read with one relaxed load wherever the run can stop: between dispatcher calls and
// vehicles, and between chunks of the comparison.
class RunStop
{
public:
    static_assert(std::atomic<bool>::is_always_lock_free, "set from a signal handler");

    void request() noexcept { m_requested.store(true, std::memory_order_relaxed); }
    void clear() noexcept { m_requested.store(false, std::memory_order_relaxed); }
    bool requested() const noexcept { return m_requested.load(std::memory_order_relaxed); }
    void throwIfRequested() const
    {
        if (requested())
            throw RunAbandoned();
    }

private:
    std::atomic<bool> m_requested = false;
};

// throwIfRequested for an optional stop.
inline void throwIfStopped(const RunStop* stop)
{
    if (stop)
        stop->throwIfRequested();
}
