#pragma once

#include "requiretool.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QString>
#include <QTemporaryDir>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/mount.h>
#include <unistd.h>

// A small tmpfs of the test's own (we run as root), for what a full or tiny disk does to a
// write. Unmounted and removed when the object goes.
class TmpfsMount
{
public:
    explicit TmpfsMount(const QByteArray& size = QByteArrayLiteral("1m"))
    {
        if (!m_folder.isValid()) {
            m_error = m_folder.errorString();
            return;
        }
        const QByteArray options = "size=" + size + ",mode=0755";
        if (::mount("tmpfs", QFile::encodeName(path()).constData(), "tmpfs", 0,
                    options.constData()) != 0) {
            m_error = QString::fromLocal8Bit(std::strerror(errno));
            return;
        }
        m_mounted = true;
    }
    ~TmpfsMount()
    {
        if (m_mounted && ::umount2(QFile::encodeName(path()).constData(), 0) != 0)
            ::umount2(QFile::encodeName(path()).constData(), MNT_DETACH); // still in use
    }
    TmpfsMount(const TmpfsMount&) = delete;
    TmpfsMount& operator=(const TmpfsMount&) = delete;

    bool isMounted() const { return m_mounted; }
    QString errorString() const { return m_error; }
    QString path() const { return m_folder.path(); }
    QString filePath(const QString& name) const { return m_folder.filePath(name); }

    // Takes every free block with the file name: the next write that needs room gets ENOSPC.
    // False when the file system did not fill up as it should.
    bool fill(const QString& name = QStringLiteral("filler"))
    {
        const int fd = ::open(QFile::encodeName(filePath(name)).constData(),
                              O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        if (fd < 0)
            return false;
        const QByteArray block(64 * 1024, 'f');
        bool full = false;
        for (;;) {
            const ssize_t written = ::write(fd, block.constData(), size_t(block.size()));
            if (written > 0 || (written < 0 && errno == EINTR))
                continue;
            full = written < 0 && errno == ENOSPC;
            break;
        }
        ::close(fd);
        return full;
    }

private:
    QTemporaryDir m_folder;
    QString m_error;
    bool m_mounted = false;
};

// Skips (locally) or fails (CI=true) the current test when the tmpfs could not be mounted.
#define REQUIRE_TMPFS(mount)                                                                       \
    REQUIRE_AVAILABLE((mount).isMounted(),                                                         \
                      QStringLiteral("a tmpfs mount (%1)").arg((mount).errorString()))
