#pragma once

#include "maprenderer.h"

#include <QElapsedTimer>
#include <QMutex>
#include <QString>
#include <QThread>
#include <QUrl>
#include <atomic>
#include <memory>

// How long maps may wait for tiles.
struct TileFetchLimits
{
    int requestMs = 2500; // the longest wait for one map's tiles
    int budgetMs = 4000;  // the most waiting in one budget window
    int windowMs = 60000; // the budget window; also how long a dead server rests
    int maxAgeDays = 30;  // an older cached tile is fetched again when possible
    // A larger tile is a failed tile: its download stops as soon as it passes this.
    qint64 tileBytes = qint64(4) << 20;
    // The most one source (one report) downloads; past it the remaining tiles fail.
    qint64 sourceBytes = qint64(256) << 20;
};

// Background tiles from an XYZ tile server, such as an organisation's own OpenStreetMap
// server, with a disk cache. A map never waits long for them: each request for tiles is
// bounded, the waiting of all maps together is bounded by a budget that renews once a
// minute, and a server that could not be reached is not asked again for that minute. Nor
// do tiles flood memory: each download is bounded and so is the sum of them.
// The cache is a private folder of this user (see cachefiles): a tile in it is used only when
// it is a plain file whose checksum holds.
class NetworkTileSource : public report::TileSource
{
public:
    // urlTemplate: an http or https address with {z}, {x} and {y}, e.g.
    // "https://tiles.example.org/{z}/{x}/{y}.png". cacheDir: where tiles are kept, one
    // folder per server. The program makes a source for each report.
    NetworkTileSource(const QString& urlTemplate, const QString& attribution,
                      const QString& cacheDir, TileFetchLimits limits = {});
    ~NetworkTileSource() override;
    NetworkTileSource(const NetworkTileSource&) = delete;
    NetworkTileSource& operator=(const NetworkTileSource&) = delete;

    // An address the source can use: http(s) with all three place holders.
    static bool isUsableTemplate(const QString& urlTemplate);

    std::vector<QImage> tiles(const std::vector<report::TileKey>& keys) override;
    QString attribution() const override { return m_attribution; }

    QUrl tileUrl(const report::TileKey& key) const;
    // Where the tile is kept: <cacheDir>/<server>/<z>/<x>/<y>.tile.
    QString cachePath(const report::TileKey& key) const;

private:
    struct Batch;
    // How long tiles() may wait now; 0 when the network is not to be used.
    int allowedWaitMs();
    void fetch(const std::shared_ptr<Batch>& batch);
    // The kept tile, null when none is kept or it is unsound; fresh tells whether it is
    // younger than maxAgeDays.
    QImage cachedTile(const report::TileKey& key, bool* fresh) const;
    void keepTile(const report::TileKey& key, const QByteArray& body) const;

    const QString m_urlTemplate;
    const QString m_attribution;
    const QString m_cacheDir;   // holds one folder per server
    const QString m_serverName; // this server's folder in it
    const TileFetchLimits m_limits;
    QThread m_thread;
    QObject* m_worker;  // lives in m_thread, parents the network access manager
    QMutex m_callMutex; // one tiles() call at a time
    QElapsedTimer m_window;
    qint64 m_spentMs = 0;
    bool m_resting = false;                 // the server could not be reached in this window
    std::atomic<qint64> m_downloaded = 0;   // bytes of all tile downloads so far
    std::atomic<bool> m_spentBytes = false; // sourceBytes reached: nothing more is fetched
};
