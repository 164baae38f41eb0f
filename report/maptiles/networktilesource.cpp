/*
 * Answers requests for map tiles from a disk cache and, for tiles missing or too old there, from
 * an HTTP server. The calling thread reads the cache, hands the rest as one batch to a worker
 * thread that owns the network objects, and waits for a bounded time. What arrived and decodes as
 * an image replaces the cached tile and is written back. The batch is shared by pointer because
 * replies may still end after the caller has stopped waiting. Limits on time and bytes carry over
 * from call to call and can turn the network off, leaving the cache alone to answer.
 */
#include "networktilesource.h"

#include "cachefolder.h"
#include "checksum.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>

using cachefiles::CacheFolder;

namespace {

// A kept tile: this header, then the body as the server sent it.
constexpr char kTileMagic[8] = {'K', 'V', 'T', 'T', 'I', 'L', 'E', '1'};
// Written and read back as raw memory, so the field order, the field sizes and the machine's byte
// order are the file format.
struct TileHeader
{
    char magic[8];
    quint64 checksum; // of every byte of the file after this field
    qint64 size;      // of the body
};
// Three fields of 8 bytes without padding: the body starts at offset 24, and no undefined filler
// bytes reach the file.
static_assert(sizeof(TileHeader) == 24);

// Reads header.size, which must be set before the call. The magic is not covered; cachedTile
// compares it separately.
quint64 tileChecksum(const TileHeader& header, QByteArrayView body)
{
    cachefiles::Checksum sum;
    sum.add(&header.size, sizeof header.size);
    sum.add(body.data(), std::size_t(body.size()));
    return sum.value();
}

// How much of a download Qt holds before the worker takes it. Small, so that Qt's network
// thread waits between pieces and a stopped download ends there instead of draining on.
constexpr qint64 kReadBufferBytes = qint64(64) << 10;

} // namespace

// One map's tiles in flight: the worker thread fills the bodies, the caller waits for them.
struct NetworkTileSource::Batch
{
    // The urls and timeoutMs are complete before the batch is queued and only read afterwards, so
    // they need no lock. From then on bodies, pending and answered are used under the mutex.
    std::vector<QUrl> urls;
    std::vector<std::size_t> places; // where each url's tile goes in the caller's answer
    int timeoutMs = 0;

    std::mutex mutex;
    std::condition_variable done;
    std::vector<QByteArray> bodies; // empty for a tile that did not come
    int pending = 0;
    int answered = 0; // requests the server answered at all, with or without a tile
};

// The server's cache folder is named by a hash of the trimmed template, so tiles of different
// templates do not mix. Its initialiser reads m_urlTemplate, which the class must therefore
// declare earlier.
NetworkTileSource::NetworkTileSource(const QString& urlTemplate, const QString& attribution,
                                     const QString& cacheDir, TileFetchLimits limits)
    : m_urlTemplate(urlTemplate.trimmed()), m_attribution(attribution.trimmed()),
      m_cacheDir(cacheDir),
      m_serverName(QString::fromLatin1(
          QCryptographicHash::hash(m_urlTemplate.toUtf8(), QCryptographicHash::Sha1)
              .toHex()
              .left(16))),
      m_limits(limits), m_worker(new QObject)
{
    m_worker->moveToThread(&m_thread);
    // Deletes the worker in its own thread as that ends, together with the network manager that
    // fetch makes its child.
    QObject::connect(&m_thread, &QThread::finished, m_worker, &QObject::deleteLater);
    m_thread.setObjectName(QStringLiteral("map tiles"));
    m_thread.start();
}

NetworkTileSource::~NetworkTileSource()
{
    // Waits for the event loop to end, because the handlers running in it use this object's
    // members.
    m_thread.quit();
    m_thread.wait();
}

bool NetworkTileSource::isUsableTemplate(const QString& urlTemplate)
{
    // Each placeholder is required, as without {y}, for example, a whole column of tiles would get
    // the same address. Asking for a host and for http or https turns away relative addresses and
    // local files.
    const QString text = urlTemplate.trimmed();
    for (const char* holder : {"{z}", "{x}", "{y}"})
        if (!text.contains(QLatin1String(holder)))
            return false;
    const QUrl url(text);
    return url.isValid() && !url.host().isEmpty() &&
           (url.scheme() == QLatin1String("http") || url.scheme() == QLatin1String("https"));
}

QUrl NetworkTileSource::tileUrl(const report::TileKey& key) const
{
    QString text = m_urlTemplate;
    text.replace(QLatin1String("{z}"), QString::number(key.zoom));
    text.replace(QLatin1String("{x}"), QString::number(key.x));
    text.replace(QLatin1String("{y}"), QString::number(key.y));
    return QUrl(text);
}

// Zoom 3, x 4, y 2 gives "3/4/2.tile" below the server's folder. cachedTile and keepTile walk the
// same levels one by one, so a change of layout has to be made in all three.
QString NetworkTileSource::cachePath(const report::TileKey& key) const
{
    return QStringLiteral("%1/%2/%3/%4/%5.tile")
        .arg(m_cacheDir, m_serverName)
        .arg(key.zoom)
        .arg(key.x)
        .arg(key.y);
}

// Gives a null image for whatever cannot be read or does not match its header. A tile past its age
// is still returned, with fresh left false, so that the caller has something to draw if the
// download fails.
QImage NetworkTileSource::cachedTile(const report::TileKey& key, bool* fresh) const
{
    std::optional<CacheFolder> folder = CacheFolder::open(m_cacheDir, false);
    for (const QString& name : {m_serverName, QString::number(key.zoom), QString::number(key.x)}) {
        if (folder)
            folder = folder->folder(name, false);
    }
    if (!folder)
        return {};
    struct stat info;
    const cachefiles::Descriptor file =
        folder->openFile(QStringLiteral("%1.tile").arg(key.y), &info);
    // The order of the tests matters: info is read only once the file is open, and the size is
    // held to tileBytes before memory is taken for the body. A file of 1024 bytes must state a
    // body of 1000.
    TileHeader header{};
    if (!file.isValid() || info.st_size < off_t(sizeof header) ||
        info.st_size - off_t(sizeof header) > m_limits.tileBytes ||
        !cachefiles::readExactly(file.fd(), &header, sizeof header, 0) ||
        std::memcmp(header.magic, kTileMagic, sizeof kTileMagic) != 0 ||
        header.size != info.st_size - off_t(sizeof header))
        return {};
    QByteArray body(qsizetype(header.size), Qt::Uninitialized);
    if (!cachefiles::readExactly(file.fd(), body.data(), std::size_t(body.size()), sizeof header) ||
        tileChecksum(header, body) != header.checksum)
        return {};
    // Age counts from the file's last modification.
    const qint64 oldest =
        QDateTime::currentDateTimeUtc().addDays(-m_limits.maxAgeDays).toSecsSinceEpoch();
    *fresh = info.st_mtim.tv_sec >= oldest;
    return QImage::fromData(body);
}

void NetworkTileSource::keepTile(const report::TileKey& key, const QByteArray& body) const
{
    std::optional<CacheFolder> folder = CacheFolder::open(m_cacheDir, true);
    for (const QString& name : {m_serverName, QString::number(key.zoom), QString::number(key.x)}) {
        if (folder)
            folder = folder->folder(name, true);
    }
    if (!folder)
        return;
    TileHeader header{};
    std::memcpy(header.magic, kTileMagic, sizeof kTileMagic);
    // The size goes in before the checksum, which covers it.
    header.size = body.size();
    header.checksum = tileChecksum(header, body);
    folder->writeFile(
        QStringLiteral("%1.tile").arg(key.y),
        {QByteArrayView(reinterpret_cast<const char*>(&header), sizeof header), body});
}

// Returns how long this call may wait for the network, 0 meaning not at all. It also starts the
// time window, so it is called only when there is something to fetch, and under m_callMutex.
int NetworkTileSource::allowedWaitMs()
{
    if (!isUsableTemplate(m_urlTemplate))
        return 0;
    // A new window restores the time budget and ends a rest, but does not clear m_spentBytes.
    if (!m_window.isValid() || m_window.elapsed() > m_limits.windowMs) {
        m_window.start();
        m_spentMs = 0;
        m_resting = false;
    }
    if (m_resting || m_spentBytes)
        return 0;
    // With a budget of 10000, 9000 spent and requestMs 4000, the wait is 1000. The clamp needs
    // requestMs not to be negative.
    return int(std::clamp<qint64>(m_limits.budgetMs - m_spentMs, 0, m_limits.requestMs));
}

// Runs in the worker thread. The manager is created here because it must be used in the thread it
// lives in, and is found again as the worker's child by later batches.
void NetworkTileSource::fetch(const std::shared_ptr<Batch>& batch)
{
    auto* manager = m_worker->findChild<QNetworkAccessManager*>();
    if (!manager)
        manager = new QNetworkAccessManager(m_worker);
    for (std::size_t i = 0; i < batch->urls.size(); ++i) {
        QNetworkRequest request(batch->urls[i]);
        // This timeout ends a transfer that makes no progress; the total time is bounded by the
        // wait in tiles.
        request.setTransferTimeout(batch->timeoutMs);
        request.setHeader(QNetworkRequest::UserAgentHeader, QStringLiteral("mobilekt"));
        QNetworkReply* reply = manager->get(request);
        reply->setReadBufferSize(kReadBufferBytes);
        // The body is taken as it comes, so that a download past its bound is stopped there.
        auto body = std::make_shared<QByteArray>();
        auto failed = std::make_shared<bool>(false);
        // The flag is set before the abort, since aborting emits finished, whose handler reads it.
        const auto fail = [reply, failed] {
            *failed = true;
            reply->abort();
        };
        // Stops a tile whose declared length is too large before its body is collected. A reply
        // without a length is caught by the count in readyRead.
        QObject::connect(reply, &QNetworkReply::metaDataChanged, m_worker, [this, reply, fail] {
            const QVariant length = reply->header(QNetworkRequest::ContentLengthHeader);
            if (length.isValid() && length.toLongLong() > m_limits.tileBytes)
                fail();
        });
        QObject::connect(reply, &QIODevice::readyRead, m_worker,
                         [this, manager, reply, body, fail] {
                             const qint64 coming = reply->bytesAvailable();
                             if (body->size() + coming > m_limits.tileBytes) {
                                 fail();
                                 return;
                             }
                             // m_downloaded runs across batches, unlike the bound per tile above.
                             // Going over sourceBytes aborts every open reply, including those of
                             // earlier batches, and allowedWaitMs then refuses further downloads.
                             if ((m_downloaded += coming) > m_limits.sourceBytes) {
                                 m_spentBytes = true;
                                 for (QNetworkReply* any : manager->findChildren<QNetworkReply*>())
                                     any->abort();
                                 return;
                             }
                             body->append(reply->readAll());
                         });
        QObject::connect(
            reply, &QNetworkReply::finished, m_worker, [this, batch, reply, i, body, failed] {
                reply->deleteLater();
                const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
                QByteArray tile;
                // Takes the body only from a complete 200 answer; aborted replies carry an error
                // and leave the tile empty.
                if (!*failed && reply->error() == QNetworkReply::NoError && status.toInt() == 200) {
                    body->append(reply->readAll());
                    if (body->size() <= m_limits.tileBytes)
                        tile = *body;
                }
                const std::lock_guard lock(batch->mutex);
                batch->bodies[i] = std::move(tile);
                // A status exists once the server has sent an HTTP answer, so a 404 counts as
                // answered and a refused connection does not.
                if (status.isValid())
                    ++batch->answered;
                // Failures count down too; otherwise one bad tile would hold the caller for the
                // full wait.
                --batch->pending;
                batch->done.notify_all();
            });
    }
}

std::vector<QImage> NetworkTileSource::tiles(const std::vector<report::TileKey>& keys)
{
    // Lets one call through at a time, which also protects the window, the spent time and the
    // resting flag.
    const QMutexLocker calls(&m_callMutex);
    std::vector<QImage> result(keys.size());
    auto batch = std::make_shared<Batch>();
    for (std::size_t i = 0; i < keys.size(); ++i) {
        bool fresh = false;
        // An outdated tile stays in the result until a download replaces it.
        result[i] = cachedTile(keys[i], &fresh);
        if (!result[i].isNull() && fresh)
            continue;
        batch->urls.push_back(tileUrl(keys[i]));
        batch->places.push_back(i);
    }
    if (batch->urls.empty())
        return result;
    const int waitMs = allowedWaitMs();
    if (waitMs <= 0)
        return result;

    // The batch must be filled and sized before it is queued, as the worker writes to bodies by
    // index.
    batch->timeoutMs = waitMs;
    batch->bodies.resize(batch->urls.size());
    batch->pending = int(batch->urls.size());
    QElapsedTimer waited;
    waited.start();
    QMetaObject::invokeMethod(
        m_worker, [this, batch] { fetch(batch); }, Qt::QueuedConnection);
    std::vector<QByteArray> bodies;
    int answered = 0;
    {
        std::unique_lock lock(batch->mutex);
        // The condition covers stray wake-ups and replies that all ended before the wait began.
        batch->done.wait_for(lock, std::chrono::milliseconds(waitMs),
                             [&] { return batch->pending == 0; });
        // Copied under the lock, because after a timeout late replies may still write to the
        // batch.
        bodies = batch->bodies;
        answered = batch->answered;
    }
    m_spentMs += waited.elapsed();

    int received = 0;
    for (std::size_t i = 0; i < bodies.size(); ++i) {
        // An empty body, or a 200 answer that is not an image, gives a null image here and so
        // never reaches the cache.
        QImage image = QImage::fromData(bodies[i]);
        if (image.isNull())
            continue;
        ++received;
        result[batch->places[i]] = std::move(image);
        keepTile(keys[batch->places[i]], bodies[i]);
    }
    // Nothing arrived and no request got an HTTP status: the network is left alone until the
    // window runs out, so that each further map does not wait in vain. A single 404 is enough to
    // prevent this.
    if (received == 0 && answered == 0)
        m_resting = true;
    return result;
}
