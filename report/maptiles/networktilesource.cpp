#include "networktilesource.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSaveFile>
#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>

// One map's tiles in flight: the worker thread fills the bodies, the caller waits for them.
struct NetworkTileSource::Batch
{
    std::vector<QUrl> urls;
    std::vector<std::size_t> places; // where each url's tile goes in the caller's answer
    int timeoutMs = 0;

    std::mutex mutex;
    std::condition_variable done;
    std::vector<QByteArray> bodies; // empty for a tile that did not come
    int pending = 0;
    int answered = 0; // requests the server answered at all, with or without a tile
};

NetworkTileSource::NetworkTileSource(const QString& urlTemplate, const QString& attribution,
                                     const QString& cacheDir, TileFetchLimits limits)
    : m_urlTemplate(urlTemplate.trimmed()), m_attribution(attribution.trimmed()),
      m_cacheDir(QDir(cacheDir).filePath(QString::fromLatin1(
          QCryptographicHash::hash(m_urlTemplate.toUtf8(), QCryptographicHash::Sha1)
              .toHex()
              .left(16)))),
      m_limits(limits), m_worker(new QObject)
{
    m_worker->moveToThread(&m_thread);
    QObject::connect(&m_thread, &QThread::finished, m_worker, &QObject::deleteLater);
    m_thread.setObjectName(QStringLiteral("map tiles"));
    m_thread.start();
}

NetworkTileSource::~NetworkTileSource()
{
    m_thread.quit();
    m_thread.wait();
}

bool NetworkTileSource::isUsableTemplate(const QString& urlTemplate)
{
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

QString NetworkTileSource::cachePath(const report::TileKey& key) const
{
    return QStringLiteral("%1/%2/%3/%4.tile").arg(m_cacheDir).arg(key.zoom).arg(key.x).arg(key.y);
}

int NetworkTileSource::allowedWaitMs()
{
    if (!isUsableTemplate(m_urlTemplate))
        return 0;
    if (!m_window.isValid() || m_window.elapsed() > m_limits.windowMs) {
        m_window.start();
        m_spentMs = 0;
        m_resting = false;
    }
    if (m_resting)
        return 0;
    return int(std::clamp<qint64>(m_limits.budgetMs - m_spentMs, 0, m_limits.requestMs));
}

void NetworkTileSource::fetch(const std::shared_ptr<Batch>& batch)
{
    auto* manager = m_worker->findChild<QNetworkAccessManager*>();
    if (!manager)
        manager = new QNetworkAccessManager(m_worker);
    for (std::size_t i = 0; i < batch->urls.size(); ++i) {
        QNetworkRequest request(batch->urls[i]);
        request.setTransferTimeout(batch->timeoutMs);
        request.setHeader(QNetworkRequest::UserAgentHeader, QStringLiteral("mobilekt"));
        QNetworkReply* reply = manager->get(request);
        QObject::connect(reply, &QNetworkReply::finished, m_worker, [batch, reply, i] {
            reply->deleteLater();
            const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
            QByteArray body;
            if (reply->error() == QNetworkReply::NoError && status.toInt() == 200)
                body = reply->readAll();
            const std::lock_guard lock(batch->mutex);
            batch->bodies[i] = std::move(body);
            if (status.isValid())
                ++batch->answered;
            --batch->pending;
            batch->done.notify_all();
        });
    }
}

std::vector<QImage> NetworkTileSource::tiles(const std::vector<report::TileKey>& keys)
{
    const QMutexLocker calls(&m_callMutex);
    std::vector<QImage> result(keys.size());
    auto batch = std::make_shared<Batch>();
    const QDateTime oldest = QDateTime::currentDateTimeUtc().addDays(-m_limits.maxAgeDays);
    for (std::size_t i = 0; i < keys.size(); ++i) {
        const QString path = cachePath(keys[i]);
        const QFileInfo info(path);
        if (info.exists()) {
            result[i] = QImage(path);
            if (!result[i].isNull() && info.lastModified().toUTC() >= oldest)
                continue;
        }
        batch->urls.push_back(tileUrl(keys[i]));
        batch->places.push_back(i);
    }
    if (batch->urls.empty())
        return result;
    const int waitMs = allowedWaitMs();
    if (waitMs <= 0)
        return result;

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
        batch->done.wait_for(lock, std::chrono::milliseconds(waitMs),
                             [&] { return batch->pending == 0; });
        bodies = batch->bodies;
        answered = batch->answered;
    }
    m_spentMs += waited.elapsed();

    int received = 0;
    for (std::size_t i = 0; i < bodies.size(); ++i) {
        QImage image = QImage::fromData(bodies[i]);
        if (image.isNull())
            continue;
        ++received;
        result[batch->places[i]] = std::move(image);
        const QString path = cachePath(keys[batch->places[i]]);
        QDir().mkpath(QFileInfo(path).path());
        QSaveFile file(path);
        if (file.open(QIODevice::WriteOnly) && file.write(bodies[i]) == bodies[i].size())
            file.commit();
    }
    if (received == 0 && answered == 0)
        m_resting = true;
    return result;
}
