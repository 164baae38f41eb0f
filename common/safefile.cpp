/*
 * Replaces a file by writing a temporary one beside it and renaming that over the target. open()
 * settles on one of three ways: Replace, Straight for devices and the like, or Direct, which
 * gathers the whole content in memory and then overwrites the existing file. Data runs from
 * writeData() through m_buffer to writeOut(); finish() flushes and closes, and commit() adds the
 * rename. The first error sticks in m_failed, and later writes and the commit then fail as well.
 * The order of calls is open, writes, then commit, with a separate finish in between if wanted.
 */
#include "safefile.h"

#include "fdio.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace safefile {

namespace {

// Writes are passed on to the system in pieces of this size at least.
constexpr qint64 kChunk = 256 * 1024;

QString reasonText(int error)
{
    switch (error) {
    case ENOSPC:
    case EDQUOT:
        return QStringLiteral("на диске нет места");
    case EACCES:
    case EPERM:
        return QStringLiteral("нет доступа");
    case EROFS:
        return QStringLiteral("файловая система только для чтения");
    case ENOENT:
        return QStringLiteral("папка не найдена");
    case EIO:
        return QStringLiteral("ошибка ввода-вывода");
    case EFBIG:
        return QStringLiteral("файл слишком велик");
    default:
        return qt_error_string(error);
    }
}

QByteArray randomSuffix()
{
    static const char letters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    QByteArray suffix(6, Qt::Uninitialized);
    // sizeof counts the terminating zero, hence the minus one; bounded() leaves out its upper
    // limit, so the index runs from 0 to 61.
    for (char& c : suffix)
        c = letters[QRandomGenerator::global()->bounded(int(sizeof(letters) - 1))];
    return suffix;
}

// A file name leaves room for the temporary file's dot and suffix within the 255 bytes of a
// name.
QByteArray temporaryBase(const QByteArray& directory, const QByteArray& name)
{
    // The cut is made in encoded bytes: a slash aside, 1 dot, up to 200 bytes of name, 1 dot and 6
    // suffix letters come to 208.
    return directory + "/." + name.left(200) + '.';
}

} // namespace

bool writesStraightInto(const QString& path)
{
    // cleanPath resolves ".." as text, so /dev/../tmp/x is judged as /tmp/x and not as a device
    // path.
    const QString absolute = QDir::cleanPath(QFileInfo(path).absoluteFilePath());
    if (absolute.startsWith(QLatin1String("/dev/")) || absolute.startsWith(QLatin1String("/proc/")))
        return true;
    const QFileInfo target(path); // follows symbolic links
    return target.exists() && !target.isFile() && !target.isDir();
}

QString cannotWriteMessage(const QString& path, const QString& reason)
{
    return QStringLiteral("Не удалось записать файл «%1»: %2").arg(path, reason);
}

Stream::Stream(const QString& path, Fallback fallback) : m_path(path), m_fallback(fallback) {}

Stream::~Stream()
{
    // finish() does not set m_committed, so a temporary file that was finished but not renamed is
    // removed here too.
    if (!m_committed)
        cancel();
}

QString Stream::fileName() const
{
    // m_target stays empty until open() has worked it out.
    return m_target.isEmpty() ? m_path : m_target;
}

bool Stream::fail(const QString& reason)
{
    // Later errors tend to follow from the first, so its reason is the one kept. The constant
    // false lets callers return the result directly.
    if (!m_failed) {
        m_failed = true;
        setErrorString(reason);
    }
    return false;
}

bool Stream::failWithErrno(int error)
{
    return fail(reasonText(error));
}

bool Stream::open(OpenMode mode)
{
    // A Stream serves one file once. A second open() also marks the stream as failed, so a file
    // begun before and not yet committed can no longer be committed.
    if (m_fd >= 0 || m_finished || m_committed)
        return fail(QStringLiteral("файл уже открыт"));
    // ReadWrite includes the ReadOnly bit, so the first test turns it down.
    if ((mode & ReadOnly) || !(mode & WriteOnly))
        return fail(QStringLiteral("файл открывается только для записи"));
    if (m_path.isEmpty())
        return fail(QStringLiteral("не указано имя файла"));
    const QFileInfo info(m_path);
    if (info.isDir())
        return fail(QStringLiteral("это папка"));

    if (writesStraightInto(m_path)) {
        // Appending truncates nothing that a shell redirection behind /dev/stdout opened.
        m_kind = Kind::Straight;
        m_target = m_path;
        m_fd = ::open(QFile::encodeName(m_path).constData(),
                      O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0666);
        if (m_fd < 0)
            return failWithErrno(errno);
        return QIODevice::open(mode);
    }

    // A symbolic link stays a link: the file it points to is replaced.
    m_target = info.isSymLink() ? (info.exists() ? info.canonicalFilePath() : info.symLinkTarget())
                                : info.absoluteFilePath();
    const QByteArray target = QFile::encodeName(m_target);
    struct stat existing = {};
    const bool exists = ::stat(target.constData(), &existing) == 0;
    // A rename needs permission on the folder, not on the file, so without this test a read-only
    // file would be replaced. AT_EACCESS checks the effective user, as opening the file would.
    if (exists && ::faccessat(AT_FDCWD, target.constData(), W_OK, AT_EACCESS) != 0)
        return failWithErrno(errno);

    const QFileInfo resolved(m_target);
    const QByteArray base = temporaryBase(QFile::encodeName(resolved.absolutePath()),
                                          QFile::encodeName(resolved.fileName()));
    int error = 0;
    for (int attempt = 0; attempt < 100; ++attempt) {
        const QByteArray name = base + randomSuffix();
        // O_EXCL fails with EEXIST when the name is taken, so an existing file is not opened by
        // mistake; that error alone leads to another try with a new suffix.
        m_fd = ::open(name.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (m_fd >= 0) {
            m_temporary = name;
            break;
        }
        error = errno;
        if (error != EEXIST)
            break;
    }
    if (m_fd < 0) {
        // Writing in place is left to an existing file whose folder refused the temporary one.
        // Other errors, such as a full disk, end the open here.
        const bool refused = error == EACCES || error == EPERM;
        if (!(refused && exists && m_fallback == Fallback::DirectWrite))
            return failWithErrno(error);
        // Not truncated here: the old content stays until the new one has its room.
        m_kind = Kind::Direct;
        m_fd = ::open(target.constData(), O_WRONLY | O_CLOEXEC);
        if (m_fd < 0)
            return failWithErrno(errno);
    } else if (exists) {
        ::fchmod(m_fd, existing.st_mode & 07777); // the replaced file's permissions
    }
    return QIODevice::open(mode);
}

qint64 Stream::readData(char*, qint64)
{
    return -1;
}

bool Stream::writeOut(const char* data, qint64 size)
{
    return writeAll(m_fd, data, static_cast<std::size_t>(size)) || failWithErrno(errno);
}

bool Stream::flushBuffer()
{
    // Once the stream has failed nothing more is written, but the buffer is emptied either way.
    const bool written = m_failed || writeOut(m_buffer.constData(), m_buffer.size());
    m_buffer.clear();
    return written && !m_failed;
}

qint64 Stream::writeData(const char* data, qint64 size)
{
    if (m_failed || m_fd < 0)
        return -1;
    // In place, nothing is written before the whole new content is known and has its room.
    if (m_kind == Kind::Direct) {
        m_buffer.append(data, size);
        return size;
    }
    // With 200 KiB buffered, a piece of 100 KiB would pass 256 KiB, so the 200 go out first and
    // the 100 are buffered. A piece of 300 KiB goes out directly, after the flush that keeps the
    // bytes in order.
    if (m_buffer.size() + size > kChunk && !flushBuffer())
        return -1;
    if (size >= kChunk)
        return writeOut(data, size) ? size : -1;
    m_buffer.append(data, size);
    return size;
}

void Stream::closeDescriptor()
{
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = -1;
}

bool Stream::finish()
{
    // A repeated call reports the first outcome, which lets commit() follow a separate finish().
    if (m_finished)
        return !m_failed;
    if (m_fd < 0)
        return fail(QStringLiteral("файл не открыт"));
    if (m_kind == Kind::Direct && !m_failed) {
        // Taken now because flushBuffer() empties the buffer before ftruncate needs the size.
        const qint64 size = m_buffer.size();
        struct stat current = {};
        if (::fstat(m_fd, &current) != 0) {
            failWithErrno(errno);
        } else if (size > current.st_size) {
            // Where the file system cannot reserve room, the write below finds out.
            const int error = ::posix_fallocate(m_fd, 0, size);
            if (error != 0 && error != EOPNOTSUPP && error != EINVAL)
                failWithErrno(error);
        }
        if (!m_failed && ::lseek(m_fd, 0, SEEK_SET) != 0)
            failWithErrno(errno);
        // The cut comes after the write: 10 new bytes over 25 old ones leave 15 old bytes at the
        // end, which ftruncate removes.
        if (flushBuffer() && ::ftruncate(m_fd, size) != 0)
            failWithErrno(errno);
    } else {
        flushBuffer();
    }
    // Straight targets are left out because fsync fails on pipes and many devices.
    if (!m_failed && m_kind != Kind::Straight && ::fsync(m_fd) != 0)
        failWithErrno(errno);
    // The descriptor is given up whatever close reports and is not closed again; an interrupted
    // close does not count as a failure.
    if (::close(m_fd) != 0 && errno != EINTR)
        failWithErrno(errno);
    m_fd = -1;
    m_buffer.clear();
    m_finished = true;
    if (isOpen())
        QIODevice::close();
    // After a success the temporary file stays, since commit() still has to rename it.
    if (m_failed && !m_temporary.isEmpty()) {
        ::unlink(m_temporary.constData());
        m_temporary.clear();
    }
    return !m_failed;
}

bool Stream::commit()
{
    if (m_committed)
        return !m_failed;
    if (!finish())
        return false;
    // The rename swaps the name in one step, so a reader opening the target finds the whole old
    // file or the whole new one. The other two kinds have their data in place already.
    if (m_kind == Kind::Replace) {
        const QByteArray target = QFile::encodeName(m_target);
        if (::rename(m_temporary.constData(), target.constData()) != 0) {
            // Saved first, as unlink may overwrite errno.
            const int error = errno;
            ::unlink(m_temporary.constData());
            m_temporary.clear();
            return failWithErrno(error);
        }
        m_temporary.clear();
        // The rename itself reaches the disk with the folder.
        const QByteArray folder = QFile::encodeName(QFileInfo(m_target).absolutePath());
        const int fd = ::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fd >= 0) {
            if (::fsync(fd) != 0 && errno != EINVAL && errno != EROFS)
                failWithErrno(errno);
            ::close(fd);
        }
    }
    // Set even when syncing the folder failed: the target is already replaced and cancel() has
    // nothing to undo, but the result is still false.
    m_committed = true;
    return !m_failed;
}

void Stream::cancel()
{
    // In the Direct way, dropping the buffer before finish() leaves the old file untouched. Bytes
    // already written to a Straight target stay there.
    closeDescriptor();
    m_buffer.clear();
    if (!m_temporary.isEmpty())
        ::unlink(m_temporary.constData());
    m_temporary.clear();
    if (isOpen())
        QIODevice::close();
}

bool write(const QString& path, const QByteArray& bytes, QString* reason, Fallback fallback)
{
    Stream file(path, fallback);
    // Small contents are merely buffered by write(), so disk errors may first show in commit(). If
    // a step fails, the destructor clears up.
    if (file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size() && file.commit())
        return true;
    if (reason)
        *reason = file.errorString();
    return false;
}

} // namespace safefile
