/*
 * Builds a zip archive in a memory buffer. Each addFile call appends a local header, the name and
 * the packed bytes to m_data, and keeps an Entry with the checksum, sizes and offset just written.
 * finish then walks those entries to append the central directory and its end record, so it must
 * come after the last addFile of an archive. The helpers above write little-endian fields, compute
 * the CRC, deflate the data and pack the clock time.
 */
#include "zipwriter.h"

#include "apperror.h"

#include <QDateTime>
#include <QtEndian>
#include <algorithm>
#include <limits>
#include <zlib.h>

namespace report {

namespace {

constexpr quint16 versionNeeded = 20; // 2.0: deflate
constexpr quint16 utf8NameFlag = 0x0800;

// Zip fields are little-endian, so the value is converted explicitly instead of copying the host's
// byte order.
void put16(QByteArray& out, quint16 v)
{
    char b[2];
    qToLittleEndian(v, b);
    out.append(b, 2);
}

void put32(QByteArray& out, quint32 v)
{
    char b[4];
    qToLittleEndian(v, b);
    out.append(b, 4);
}

quint32 crc32Of(const QByteArray& data)
{
    uLong crc = crc32(0L, Z_NULL, 0);
    const auto* p = reinterpret_cast<const Bytef*>(data.constData());
    qsizetype left = data.size();
    while (left > 0) {
        // zlib takes the length as a uInt, which may be narrower than qsizetype, so larger data is
        // fed in pieces of at most 1 GiB with the running CRC carried over.
        const auto chunk = static_cast<uInt>(std::min<qsizetype>(left, 1 << 30));
        crc = crc32(crc, p, chunk);
        p += chunk;
        left -= chunk;
    }
    return static_cast<quint32>(crc);
}

QByteArray rawDeflate(const QByteArray& data)
{
    z_stream zs{};
    // Negative window bits: a raw deflate stream without the zlib header, as zip wants.
    if (deflateInit2(&zs, Z_DEFAULT_COMPRESSION, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK)
        throw AppError(QStringLiteral("Не удалось запустить сжатие данных (zlib)."));
    QByteArray out;
    // deflateBound gives the worst-case packed size, so one deflate call with Z_FINISH has room
    // for the whole stream. Any result other than Z_STREAM_END is therefore an error.
    out.resize(static_cast<qsizetype>(deflateBound(&zs, static_cast<uLong>(data.size()))));
    zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.constData()));
    zs.avail_in = static_cast<uInt>(data.size());
    zs.next_out = reinterpret_cast<Bytef*>(out.data());
    zs.avail_out = static_cast<uInt>(out.size());
    const int rc = deflate(&zs, Z_FINISH);
    // The count is read before deflateEnd releases the stream state; that release comes before the
    // check so that the throw leaks nothing.
    const auto written = static_cast<qsizetype>(zs.total_out);
    deflateEnd(&zs);
    if (rc != Z_STREAM_END)
        throw AppError(QStringLiteral("Ошибка сжатия данных (zlib, код %1).").arg(rc));
    out.resize(written);
    return out;
}

// MS-DOS date and time fields of the zip headers (local time, 2-second steps).
std::pair<quint16, quint16> dosDateTime(const QDateTime& when)
{
    const QDate d = when.date();
    const QTime t = when.time();
    const int year = std::clamp(d.year(), 1980, 2107);
    // Year since 1980 sits in the top 7 bits, then 4 bits of month and 5 of day: 15 March 2024
    // gives 44 << 9 | 3 << 5 | 15 = 22639. The year is clamped to what 7 bits can hold.
    const auto date = static_cast<quint16>(((year - 1980) << 9) | (d.month() << 5) | d.day());
    const auto time = static_cast<quint16>((t.hour() << 11) | (t.minute() << 5) | (t.second() / 2));
    return {time, date};
}

bool fits32(qsizetype size)
{
    // The largest 32-bit value is excluded too, because zip reserves it to mean that the real size
    // is in a zip64 record.
    return size >= 0 && static_cast<quint64>(size) < std::numeric_limits<quint32>::max();
}

} // namespace

void ZipWriter::addFile(const QString& name, const QByteArray& data, Method method)
{
    if (!fits32(data.size()) || !fits32(m_data.size()))
        throw AppError(QStringLiteral("Архив слишком велик: «%1».").arg(name));

    Entry e;
    e.name = name.toUtf8();
    e.crc = crc32Of(data);
    e.size = static_cast<quint32>(data.size());
    // Taken before the local header is appended, since the central directory must point at the
    // header's first byte.
    e.offset = static_cast<quint32>(m_data.size());

    QByteArray packed;
    if (method == Method::Deflated) {
        packed = rawDeflate(data);
        e.method = 8;
    } else {
        packed = data;
        e.method = 0;
    }
    e.compressedSize = static_cast<quint32>(packed.size());

    const auto [time, date] = dosDateTime(QDateTime::currentDateTime());
    put32(m_data, 0x04034b50);
    put16(m_data, versionNeeded);
    put16(m_data, utf8NameFlag);
    put16(m_data, e.method);
    put16(m_data, time);
    put16(m_data, date);
    put32(m_data, e.crc);
    put32(m_data, e.compressedSize);
    put32(m_data, e.size);
    put16(m_data, static_cast<quint16>(e.name.size()));
    put16(m_data, 0); // extra field length
    m_data.append(e.name);
    m_data.append(packed);
    if (!fits32(m_data.size()))
        throw AppError(QStringLiteral("Архив слишком велик: «%1».").arg(name));
    m_entries.push_back(std::move(e));
}

QByteArray ZipWriter::finish()
{
    // The entry count field has 16 bits, and 0xffff is reserved as the zip64 marker.
    if (m_entries.size() >= 0xffff)
        throw AppError(QStringLiteral("Слишком много файлов в архиве."));
    const auto [time, date] = dosDateTime(QDateTime::currentDateTime());
    const auto directoryOffset = static_cast<quint32>(m_data.size());
    for (const Entry& e : m_entries) {
        put32(m_data, 0x02014b50);
        put16(m_data, (3 << 8) | versionNeeded); // made by: Unix
        put16(m_data, versionNeeded);
        put16(m_data, utf8NameFlag);
        put16(m_data, e.method);
        put16(m_data, time);
        put16(m_data, date);
        put32(m_data, e.crc);
        put32(m_data, e.compressedSize);
        put32(m_data, e.size);
        put16(m_data, static_cast<quint16>(e.name.size()));
        put16(m_data, 0);              // extra field length
        put16(m_data, 0);              // comment length
        put16(m_data, 0);              // disk number
        put16(m_data, 0);              // internal attributes
        put32(m_data, 0100644u << 16); // external attributes: a regular file, rw-r--r--
        put32(m_data, e.offset);
        m_data.append(e.name);
    }
    // Measured before the end record is appended, so it covers the directory entries only.
    const auto directorySize = static_cast<quint32>(m_data.size()) - directoryOffset;
    put32(m_data, 0x06054b50);
    put16(m_data, 0); // this disk
    put16(m_data, 0); // disk with the directory
    put16(m_data, static_cast<quint16>(m_entries.size()));
    put16(m_data, static_cast<quint16>(m_entries.size()));
    put32(m_data, directorySize);
    put32(m_data, directoryOffset);
    put16(m_data, 0); // comment length

    QByteArray result;
    // The swap leaves m_data empty, so the offsets of a following archive start from zero again.
    result.swap(m_data);
    m_entries.clear();
    return result;
}

} // namespace report
