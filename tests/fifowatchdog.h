#pragma once

#include <QByteArray>
#include <QFile>
#include <QString>
#include <chrono>
#include <condition_variable>
#include <fcntl.h>
#include <mutex>
#include <thread>
#include <unistd.h>

// Frees a reader stuck on a FIFO, so that a test that hangs there fails instead of hanging
// for good: unless disarmed within a generous time, it opens the FIFO for writing and closes
// it again, which ends any reader's wait, and keeps doing so until disarmed. fired() tells
// whether it had to.
class FifoWatchdog
{
public:
    explicit FifoWatchdog(const QString& fifo,
                          std::chrono::seconds patience = std::chrono::seconds(60))
        : m_fifo(QFile::encodeName(fifo)), m_thread([this, patience] { watch(patience); })
    {
    }
    ~FifoWatchdog() { disarm(); }
    FifoWatchdog(const FifoWatchdog&) = delete;
    FifoWatchdog& operator=(const FifoWatchdog&) = delete;

    void disarm()
    {
        {
            const std::lock_guard lock(m_mutex);
            m_disarmed = true;
        }
        m_wake.notify_all();
        if (m_thread.joinable())
            m_thread.join();
    }
    bool fired() const
    {
        const std::lock_guard lock(m_mutex);
        return m_fired;
    }

private:
    void watch(std::chrono::seconds patience)
    {
        std::unique_lock lock(m_mutex);
        if (m_wake.wait_for(lock, patience, [this] { return m_disarmed; }))
            return;
        m_fired = true;
        // The reader may only be on its way to the FIFO: free it whenever it gets there.
        while (
            !m_wake.wait_for(lock, std::chrono::milliseconds(50), [this] { return m_disarmed; })) {
            const int fd = ::open(m_fifo.constData(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
            if (fd >= 0)
                ::close(fd);
        }
    }

    const QByteArray m_fifo;
    mutable std::mutex m_mutex;
    std::condition_variable m_wake;
    bool m_disarmed = false;
    bool m_fired = false;
    std::thread m_thread;
};
