/*
 * Keeps cache files in a private folder that is held open as a descriptor, and reaches everything
 * inside it relative to that descriptor. Opening splits the path into parent and last name, and
 * the last name goes through the same checks as a nested folder. Files are checked after they are
 * opened, on the descriptor itself, so the thing checked is the thing used. Writing goes to a
 * temporary file that takes the final name only when complete.
 */
#include "cachefolder.h"

#include "fdio.h"

#include <QDir>
#include <QFile>
#include <QRandomGenerator>
#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace cachefiles {

namespace {

// The *at calls would follow a slash or ".." out of the folder, so just a single name of a direct
// entry is accepted.
bool isPlainName(const QByteArray& name)
{
    return !name.isEmpty() && name != "." && name != ".." && !name.contains('/');
}

bool writeAll(int fd, QByteArrayView bytes)
{
    // The leading :: reaches the three-argument function, which this overload would otherwise
    // hide.
    return ::writeAll(fd, bytes.data(), std::size_t(bytes.size()));
}

// Every missing folder of path, private; failures show when the path is opened.
void makeFolders(const QByteArray& path)
{
    // The search starts at 1 to pass over the root slash: /a/b/c makes /a, then /a/b, then the
    // whole path. A folder that exists already simply makes its mkdir fail.
    for (qsizetype slash = path.indexOf('/', 1); slash != -1; slash = path.indexOf('/', slash + 1))
        ::mkdir(path.left(slash).constData(), 0700);
    ::mkdir(path.constData(), 0700);
}

} // namespace

FileVersion versionOf(const struct stat& info)
{
    return {qint64(info.st_dev),         qint64(info.st_ino),          qint64(info.st_size),
            qint64(info.st_mtim.tv_sec), qint64(info.st_mtim.tv_nsec), qint64(info.st_ctim.tv_sec),
            qint64(info.st_ctim.tv_nsec)};
}

Descriptor::~Descriptor()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

Descriptor& Descriptor::operator=(Descriptor&& other) noexcept
{
    // Moving an object onto itself must not close its descriptor. Otherwise the old one is closed
    // first, and the source is left with -1 so that only one owner closes the new one.
    if (this != &other) {
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = other.m_fd;
        other.m_fd = -1;
    }
    return *this;
}

bool readExactly(int fd, void* into, std::size_t size, off_t offset)
{
    auto* bytes = static_cast<char*>(into);
    while (size > 0) {
        const ssize_t got = readAtResuming(fd, bytes, size, offset);
        // A short read moves on and tries again; an error or the end of the file gives false, with
        // part of the buffer possibly filled. A size of 0 succeeds without reading.
        if (got <= 0)
            return false;
        bytes += got;
        size -= std::size_t(got);
        offset += got;
    }
    return true;
}

std::optional<CacheFolder> CacheFolder::open(const QString& path, bool create)
{
    // An empty path would otherwise stand for the current directory.
    if (path.isEmpty())
        return std::nullopt;
    // Cleaning drops a trailing slash and resolves "..": /home/u/cache/ gives the parent /home/u
    // and the name cache. The root has no last name and is refused below.
    const QString absolute = QDir::cleanPath(QDir(path).absolutePath());
    const qsizetype slash = absolute.lastIndexOf(QLatin1Char('/'));
    if (slash < 0 || slash + 1 == absolute.size())
        return std::nullopt;
    const QByteArray parent =
        QFile::encodeName(slash == 0 ? QStringLiteral("/") : absolute.left(slash));
    if (create)
        makeFolders(parent);
    // Links are followed here, as the parent may be one; the last name is opened by openIn(),
    // which refuses them. This descriptor can close on return, as the folder's own does not depend
    // on it.
    const Descriptor above(::open(parent.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!above.isValid())
        return std::nullopt;
    return openIn(above.fd(), QFile::encodeName(absolute.mid(slash + 1)), create);
}

std::optional<CacheFolder> CacheFolder::folder(const QString& name, bool create) const
{
    return openIn(m_folder.fd(), QFile::encodeName(name), create);
}

std::optional<CacheFolder> CacheFolder::openIn(int parent, const QByteArray& name, bool create)
{
    if (!isPlainName(name))
        return std::nullopt;
    // The result is not needed: the folder usually exists, and any other failure shows when it is
    // opened next.
    if (create)
        ::mkdirat(parent, name.constData(), 0700);
    Descriptor folder(
        ::openat(parent, name.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    struct stat info;
    if (!folder.isValid() || ::fstat(folder.fd(), &info) != 0 || !S_ISDIR(info.st_mode) ||
        info.st_uid != ::geteuid())
        return std::nullopt;
    // One of ours left open to others, such as by an earlier version, is made private.
    if ((info.st_mode & 077) != 0 && ::fchmod(folder.fd(), 0700) != 0)
        return std::nullopt;
    return CacheFolder(std::move(folder));
}

Descriptor CacheFolder::openFile(const QString& name, struct stat* info) const
{
    const QByteArray native = QFile::encodeName(name);
    if (!isPlainName(native))
        return Descriptor();
    // Not blocking: a FIFO put here is refused at once instead of waited on.
    Descriptor file(::openat(m_folder.fd(), native.constData(),
                             O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    // The status may be filled in even for a file that is then refused, so callers must look at
    // the descriptor before using it.
    if (!file.isValid() || ::fstat(file.fd(), info) != 0 || !S_ISREG(info->st_mode) ||
        info->st_uid != ::geteuid())
        return Descriptor();
    return file;
}

bool CacheFolder::writeFile(const QString& name, std::initializer_list<QByteArrayView> pieces,
                            struct stat* written) const
{
    const QByteArray native = QFile::encodeName(name);
    if (!isPlainName(native))
        return false;
    QByteArray temporary;
    Descriptor file;
    // Only a name already taken is worth another try with a new random part; any other error would
    // come back and ends the write at once.
    for (int attempt = 0; attempt < 8 && !file.isValid(); ++attempt) {
        temporary = '.' + native + '.' +
                    QByteArray::number(QRandomGenerator::global()->generate64(), 36) + ".part";
        file = Descriptor(::openat(m_folder.fd(), temporary.constData(),
                                   O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
        if (!file.isValid() && errno != EEXIST)
            return false;
    }
    if (!file.isValid())
        return false;
    bool done = true;
    // After the first failure the remaining pieces are skipped, and so are the sync and the
    // rename.
    for (const QByteArrayView piece : pieces)
        done = done && writeAll(file.fd(), piece);
    // Syncing comes before the rename, so the name never points to content that has not been
    // synced. The status is read after it, because a rename can move the status change time, which
    // is part of a FileVersion.
    done = done && ::fsync(file.fd()) == 0 &&
           ::renameat(m_folder.fd(), temporary.constData(), m_folder.fd(), native.constData()) == 0;
    if (!done) {
        ::unlinkat(m_folder.fd(), temporary.constData(), 0);
        return false;
    }
    // An unknown status matches no version, so the file is merely checked again at its next use.
    if (written && ::fstat(file.fd(), written) != 0)
        *written = {};
    return true;
}

} // namespace cachefiles
