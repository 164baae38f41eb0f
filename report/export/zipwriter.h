#pragma once

#include <QByteArray>
#include <QString>
#include <vector>

namespace report {

// Builds a zip archive in memory: deflated (raw deflate) or stored entries, each
// with its local header, then the central directory. No zip64, so the archive and
// each entry stay below 4 GiB; AppError beyond that.
class ZipWriter
{
public:
    enum class Method { Stored, Deflated };

    // Entry names use "/" as separator; entries keep the order they are added in
    // (an OpenDocument package needs its uncompressed "mimetype" first).
    void addFile(const QString& name, const QByteArray& data, Method method = Method::Deflated);
    // The finished archive; the writer can be reused afterwards.
    QByteArray finish();

private:
    struct Entry
    {
        QByteArray name; // UTF-8
        quint32 crc = 0;
        quint32 compressedSize = 0;
        quint32 size = 0;
        quint32 offset = 0;
        quint16 method = 0;
    };
    std::vector<Entry> m_entries;
    QByteArray m_data;
};

} // namespace report
