#pragma once

#include <QByteArrayView>
#include <QString>
#include <array>
#include <initializer_list>
#include <optional>
#include <sys/stat.h>
#include <sys/types.h>

namespace cachefiles {

// Device, inode, size, modification time and status change time (seconds, nanoseconds): what
// tells one version of a file from another. The status change time moves on every rewrite in
// place, also one that sets the modification time back.
using FileVersion = std::array<qint64, 7>;
FileVersion versionOf(const struct stat& info);

// A file descriptor, closed when this goes.
class Descriptor
{
public:
    explicit Descriptor(int fd = -1) : m_fd(fd) {}
    ~Descriptor();
    Descriptor(Descriptor&& other) noexcept : m_fd(other.m_fd) { other.m_fd = -1; }
    Descriptor& operator=(Descriptor&& other) noexcept;
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int fd() const { return m_fd; }
    bool isValid() const { return m_fd >= 0; }

private:
    int m_fd;
};

// Exactly size bytes at offset, or false.
bool readExactly(int fd, void* into, std::size_t size, off_t offset);

// A cache folder of this user, held open: every file in it is reached from the folder itself,
// so a link put in place of the folder or of a file is never followed. The folder is private
// (0700); anything in it that is not a regular file of this user is passed over as missing.
class CacheFolder
{
public:
    // The folder at path; with create, it and any missing folder above it are made (0700).
    // Nothing when it is missing, a symbolic link, not a directory or another user's: then
    // nothing is to be kept there. The folders above it are the user's own choice and may be
    // links.
    static std::optional<CacheFolder> open(const QString& path, bool create);
    // A folder inside this one, under the same rules.
    std::optional<CacheFolder> folder(const QString& name, bool create) const;

    // The regular file of this user named name, opened for reading, with its status in info;
    // an invalid descriptor for anything else (missing, a link, a FIFO, a device, a folder,
    // another user's), at once and without waiting for a writer.
    Descriptor openFile(const QString& name, struct stat* info) const;

    // Replaces name with the pieces, one after another. They are written to a new file beside
    // it (created exclusively, 0600), every write checked, synced and renamed over name, so
    // that a reader meets the old file or the whole new one. On any failure the new file is
    // removed and name stays as it was. written, when given, gets the new file's status.
    bool writeFile(const QString& name, std::initializer_list<QByteArrayView> pieces,
                   struct stat* written = nullptr) const;

private:
    explicit CacheFolder(Descriptor folder) : m_folder(std::move(folder)) {}
    static std::optional<CacheFolder> openIn(int parent, const QByteArray& name, bool create);

    Descriptor m_folder;
};

} // namespace cachefiles
