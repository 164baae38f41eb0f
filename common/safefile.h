#pragma once

#include <QByteArray>
#include <QIODevice>
#include <QString>

// The one way the program writes a file, so that a failed write never costs the file it
// replaces. The bytes go to a temporary file beside the target; every write, the sync to disk
// and the close are checked, and only when all succeeded is the temporary file renamed over
// the target and the folder synced. On any failure the temporary file is removed, the target
// is left as it was and errorString() says why.
//
// A target that is no regular file but can be written to (a terminal, /dev/stdout, /dev/null,
// a FIFO), and every path under /dev or /proc, is written straight into, appending, and never
// renamed over: a failure there is reported all the same.
namespace safefile {

// Whether path is written straight into rather than replaced (see above). Symbolic links
// are followed.
bool writesStraightInto(const QString& path);

// "Не удалось записать файл «path»: reason".
QString cannotWriteMessage(const QString& path, const QString& reason);

enum class Fallback {
    None,
    // When the folder refuses the temporary file (read-only, with the file itself writable),
    // the existing file is written in place. Its new size is reserved on disk first, so that a
    // full disk fails before a byte of the old file is overwritten.
    DirectWrite,
};

// The streaming form, for writers that produce a lot or want a QIODevice (QPdfWriter).
// Writes are collected in memory and passed on in large pieces; the first failure is kept,
// so that commit() fails even when the caller did not check each write.
class Stream : public QIODevice
{
public:
    explicit Stream(const QString& path, Fallback fallback = Fallback::None);
    ~Stream() override; // a file neither committed nor finished is discarded
    Stream(const Stream&) = delete;
    Stream& operator=(const Stream&) = delete;

    // Creates the temporary file (mode must be WriteOnly). False when it cannot, or when the
    // target is a read-only file or a folder.
    bool open(OpenMode mode = WriteOnly) override;
    // Writes out the rest, syncs and closes the temporary file, without putting it in place
    // yet: for a set of files that replace their targets only once all are written.
    bool finish();
    // finish(), then the rename over the target and the sync of its folder.
    bool commit();
    // Removes the temporary file; the target stays as it was.
    void cancel();

    // The file that is replaced: the target, its symbolic links followed.
    QString fileName() const;
    bool isSequential() const override { return true; }

protected:
    qint64 readData(char* data, qint64 maxSize) override;
    qint64 writeData(const char* data, qint64 size) override;

private:
    enum class Kind { Replace, Straight, Direct };
    bool fail(const QString& reason);
    bool failWithErrno(int error);
    bool writeOut(const char* data, qint64 size);
    bool flushBuffer();
    void closeDescriptor();

    QString m_path;
    QString m_target;
    QByteArray m_temporary; // encoded name of the temporary file, empty once gone
    Fallback m_fallback;
    Kind m_kind = Kind::Replace;
    int m_fd = -1;
    QByteArray m_buffer;
    bool m_failed = false;
    bool m_finished = false;
    bool m_committed = false;
};

// The one-shot form: bytes written to path as above. False when they could not be; *reason
// (when given) then says why.
bool write(const QString& path, const QByteArray& bytes, QString* reason = nullptr,
           Fallback fallback = Fallback::None);

} // namespace safefile
