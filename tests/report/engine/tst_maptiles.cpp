// Map backgrounds from a tile server: a small HTTP server on 127.0.0.1 in its own thread hands
// out one plain colour per tile. Checks which tiles are asked for and where they land, the disk
// cache and what it refuses to use, the attribution, that a dead or silent server only costs a
// bounded wait, and that an oversized tile is given up without flooding memory.

#include "fifowatchdog.h"
#include "foldersnapshot.h"
#include "mapfixture.h"
#include "mapitems.h"
#include "maprenderer.h"
#include "networktilesource.h"
#include "requiretool.h"

#include <QBuffer>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QMutex>
#include <QRegularExpression>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QThread>
#include <QtTest>
#include <set>
#include <sys/stat.h>
#include <unistd.h>

using namespace report;
using namespace mapfixture;

namespace {

// Steps of 37 and 59 share no factor with 200, so two tiles get the same colour only when their x
// and their y each differ by a multiple of 200. A tile drawn in a neighbour's place therefore
// shows up. Tile (5, 3) gets red 40 + 185 = 225 and green 40 + 177 = 217.
QRgb tileColour(int x, int y)
{
    return qRgb(40 + (x * 37) % 200, 40 + (y * 59) % 200, 90);
}

// Serves "/{z}/{x}/{y}.png" as a plain tile of tileColour(x, y), or swallows every request,
// or answers each with a body that never ends, or with a tile padded past the 4 MiB a tile may
// have. Counts the connections that carried a request, how many of them are still open and the
// most bytes sent on one.
class TileServer : public QObject
{
public:
    enum class Mode { Tiles, Silent, Endless, Oversized };

    explicit TileServer(Mode mode) : m_mode(mode)
    {
        moveToThread(&m_thread);
        m_thread.start();
        // The server has to be created in the thread whose event loop will drive it. The blocking
        // call also means that the port is known and listening has begun before the constructor
        // returns.
        QMetaObject::invokeMethod(
            this,
            [this] {
                m_server = new QTcpServer(this);
                // Without a port number the system picks a free one, so parallel runs do not
                // collide.
                m_server->listen(QHostAddress::LocalHost);
                m_port = m_server->serverPort();
                connect(m_server, &QTcpServer::newConnection, this, [this] { accept(); });
            },
            Qt::BlockingQueuedConnection);
    }
    ~TileServer() override
    {
        // The server and the sockets it owns must be deleted in their own thread, and before
        // quit(): once the event loop has ended, a blocking call into it would never return. The
        // wait then makes sure the thread has finished before m_thread and the other members are
        // destroyed.
        QMetaObject::invokeMethod(
            this, [this] { delete m_server; }, Qt::BlockingQueuedConnection);
        m_thread.quit();
        m_thread.wait();
    }

    // Needs no lock: the port is written once, before the constructor returns.
    quint16 port() const { return m_port; }
    // Called from the test's thread while the server's thread may be appending, hence the lock and
    // the returned copy.
    QStringList requests() const
    {
        const QMutexLocker lock(&m_mutex);
        return m_requests;
    }
    // Forgets only the paths. The connection counts and the most bytes sent run on over the
    // server's whole life.
    void clear()
    {
        const QMutexLocker lock(&m_mutex);
        m_requests.clear();
    }
    int servedConnections() const
    {
        const QMutexLocker lock(&m_mutex);
        return int(m_served.size()) + m_servedClosed;
    }
    int openServedConnections() const
    {
        const QMutexLocker lock(&m_mutex);
        return int(m_served.size());
    }
    qint64 mostSent() const
    {
        const QMutexLocker lock(&m_mutex);
        return m_mostSent;
    }

private:
    void accept()
    {
        // One newConnection signal may stand for several waiting connections, so the queue is
        // emptied each time.
        while (QTcpSocket* socket = m_server->nextPendingConnection()) {
            // Little kept in the system's buffers, so that what is sent is what the client took.
            socket->setSocketOption(QAbstractSocket::SendBufferSizeSocketOption, 256 << 10);
            connect(socket, &QTcpSocket::readyRead, socket, [this, socket] { serve(socket); });
            // Drives the endless body: each time the system takes some bytes, another 256 KiB is
            // queued if less than 1 MiB is waiting. The queue thus stays below 1.25 MiB, and when
            // the client stops reading, the signals stop and so does the refill.
            connect(socket, &QTcpSocket::bytesWritten, socket, [this, socket](qint64 bytes) {
                const QMutexLocker lock(&m_mutex);
                // A socket's first entry starts at zero, so this is a running total per
                // connection, and the maximum outlives the connection's own entry.
                m_mostSent = std::max(m_mostSent, m_sent[socket] += bytes);
                if (m_endless.contains(socket) && socket->bytesToWrite() < (1 << 20))
                    socket->write(QByteArray(256 << 10, 'x'));
            });
            connect(socket, &QTcpSocket::disconnected, socket, [this, socket] {
                {
                    const QMutexLocker lock(&m_mutex);
                    // erase() gives 1 for a connection that carried a request and 0 for one that
                    // closed without asking, so only the former moves from the open to the closed
                    // count. Their sum does not change.
                    m_servedClosed += int(m_served.erase(socket));
                    m_endless.erase(socket);
                    m_sent.erase(socket);
                }
                // The socket is still emitting its signal here, so it may only be deleted once
                // control is back in the event loop.
                socket->deleteLater();
            });
        }
    }

    // Runs in the server's thread. The buffer is kept per socket between calls, so a request that
    // arrives in pieces waits for its blank line, and several requests that arrive together are
    // answered in order.
    void serve(QTcpSocket* socket)
    {
        QByteArray& buffer = m_buffers[socket];
        buffer += socket->readAll();
        while (buffer.contains("\r\n\r\n")) {
            const qsizetype end = buffer.indexOf("\r\n\r\n");
            const QByteArray head = buffer.left(end);
            buffer.remove(0, end + 4);
            // The second word of the request line: "GET /12/5/3.png HTTP/1.1" gives "/12/5/3.png".
            // A malformed line gives an empty path, which ends as a 404.
            const QString path = QString::fromLatin1(head.split(' ').value(1));
            {
                const QMutexLocker lock(&m_mutex);
                // Noted before anything is answered, so by the time a client has its tile the
                // request is in the list. Silent and endless modes record their requests too.
                m_requests << path;
                m_served.insert(socket);
            }
            // The connection stays open without a byte of answer, so the client learns nothing
            // from it and has to end the wait itself.
            if (m_mode == Mode::Silent)
                continue;
            if (m_mode == Mode::Endless) {
                // No length: the body runs until the connection closes, and it never does.
                {
                    const QMutexLocker lock(&m_mutex);
                    // Entered before the first write, so that the bytesWritten handler already
                    // knows the socket when the first bytes go out.
                    m_endless.insert(socket);
                }
                socket->write("HTTP/1.1 200 OK\r\nContent-Type: image/png\r\n\r\n");
                socket->write(QByteArray(256 << 10, 'x'));
                return;
            }
            const auto match =
                QRegularExpression(QStringLiteral("^/(\\d+)/(\\d+)/(\\d+)\\.png$")).match(path);
            QByteArray body;
            if (match.hasMatch()) {
                // PNG keeps the colour exactly, which lets the tests compare pixels for equality
                // instead of allowing a tolerance.
                QImage tile(kTileSize, kTileSize, QImage::Format_RGB32);
                tile.fill(tileColour(match.captured(2).toInt(), match.captured(3).toInt()));
                QBuffer out(&body);
                out.open(QIODevice::WriteOnly);
                tile.save(&out, "PNG");
                // A picture that still reads, followed by more than a tile may have.
                if (m_mode == Mode::Oversized)
                    body.append(QByteArray((4 << 20) + 1 - body.size(), '\0'));
            }
            // The true length is always announced, so the connection can carry further requests.
            // In Oversized mode the padding brings the body to exactly 4194305 bytes, one past 4
            // MiB, and the client can tell from the header alone. A path that is not a tile's
            // leaves the body empty and gets a 404.
            socket->write(QByteArrayLiteral("HTTP/1.1 ") +
                          (body.isEmpty() ? "404 Not Found" : "200 OK") +
                          "\r\nContent-Type: image/png\r\nContent-Length: " +
                          QByteArray::number(body.size()) + "\r\n\r\n" + body);
        }
    }

    const Mode m_mode;
    QThread m_thread;
    QTcpServer* m_server = nullptr;
    quint16 m_port = 0;
    // Used by serve() alone, in the server's thread, so it is not under the mutex.
    std::map<QTcpSocket*, QByteArray> m_buffers;
    // Guards the request list and the connection figures below, which the server's thread writes
    // and the test's thread reads.
    mutable QMutex m_mutex;
    QStringList m_requests;
    std::set<QTcpSocket*> m_served; // open connections that carried a request
    int m_servedClosed = 0;
    std::map<QTcpSocket*, qint64> m_sent;
    std::set<QTcpSocket*> m_endless;
    qint64 m_mostSent = 0;
};

QString addressOf(quint16 port)
{
    // Only %1 is replaced. The {z}, {x} and {y} marks stay in the text for the tile source to fill
    // in.
    return QStringLiteral("http://127.0.0.1:%1/{z}/{x}/{y}.png").arg(port);
}

// Listening for a moment makes the system name a free port. After the close nothing listens there,
// so a connection to it is refused at once instead of timing out.
quint16 closedPort()
{
    QTcpServer server;
    server.listen(QHostAddress::LocalHost);
    const quint16 port = server.serverPort();
    server.close();
    return port;
}

// An empty text matches any item of the kind. The result points into page.items, so it holds only
// as long as the page lives unchanged; null means no match.
const PreparedItem* findItem(const PreparedPage& page, PreparedItem::Kind kind,
                             const QString& text = {})
{
    for (const PreparedItem& item : page.items)
        if (item.kind == kind && (text.isEmpty() || item.text == text))
            return &item;
    return nullptr;
}

// The inverse of the map's projection, with one scale for the whole map taken at the centre's
// latitude. Page y grows downwards and latitude northwards, hence the minus: at 0.01 mm per metre,
// a point 10 mm below the centre lies 1000 m to the south.
QPointF lonLatAt(const Expected& e, QPointF mm)
{
    const double lat =
        e.centreLonLat.y() -
        (mm.y() - e.centreMm.y()) / (metresPerDegLat(e.centreLonLat.y()) * e.mmPerMetre);
    const double lon =
        e.centreLonLat.x() +
        (mm.x() - e.centreMm.x()) / (metresPerDegLon(e.centreLonLat.y()) * e.mmPerMetre);
    return {lon, lat};
}

// A field of /proc/self/status in bytes ("VmRSS", "VmHWM"), -1 when it cannot be read.
qint64 memoryFigure(const QByteArray& field)
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    // Lines look like "VmRSS:   2048 kB", which gives 2048 * 1024 = 2097152. The colon in the
    // comparison keeps a field from matching a longer name that begins the same way.
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith(field + ':'))
            return line.mid(field.size() + 1).trimmed().split(' ').value(0).toLongLong() * 1024;
    return -1;
}

// Every file under a folder, hidden ones included.
QStringList filesUnder(const QString& folder)
{
    QStringList files;
    // System also lists FIFOs and broken links. Links to folders are not followed, so the walk
    // stays inside the folder.
    QDirIterator entries(folder, QDir::Files | QDir::Hidden | QDir::System,
                         QDirIterator::Subdirectories);
    while (entries.hasNext())
        files << entries.next();
    return files;
}

// The leading slash makes the first part empty, so "/12/2475/1280.png" gives zoom 12, x 2475 and,
// with ".png" cut off, y 1280. The last part must have at least those four characters.
TileKey keyOf(const QString& requestPath)
{
    const QStringList parts = requestPath.split(QLatin1Char('/'));
    return {parts.value(1).toInt(), parts.value(2).toInt(), parts.value(3).chopped(4).toInt()};
}

} // namespace

class TestMapTiles : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test calls this after every test function and every data row, failed ones included, so a
    // source that points at one test's server is not left installed for the next.
    void cleanup() { setTileSource(nullptr); }
    void usableAddress_data();
    void usableAddress();
    void tilesUnderTheMapAreFetchedDrawnAndCached();
    void unreachableServerDrawsPlainMapInTime_data();
    void unreachableServerDrawsPlainMapInTime();
    void cacheUsesOnlyItsOwnSoundTiles_data();
    void cacheUsesOnlyItsOwnSoundTiles();
    void oversizedTilesFailAndAreNotKept_data();
    void oversizedTilesFailAndAreNotKept();
};

void TestMapTiles::usableAddress_data()
{
    QTest::addColumn<QString>("address");
    QTest::addColumn<bool>("usable");
    QTest::newRow("https") << "https://tiles.example.org/{z}/{x}/{y}.png" << true;
    // The spaces around the address are deliberate: they must not make it unusable, and the marks
    // may stand in the query as well as in the path.
    QTest::newRow("http with port, query") << " http://10.0.0.5:8080/t?z={z}&x={x}&y={y} " << true;
    QTest::newRow("no {y}") << "https://tiles.example.org/{z}/{x}.png" << false;
    QTest::newRow("other scheme") << "ftp://tiles.example.org/{z}/{x}/{y}.png" << false;
    QTest::newRow("no host") << "/{z}/{x}/{y}.png" << false;
    QTest::newRow("empty") << "" << false;
}

void TestMapTiles::usableAddress()
{
    QFETCH(QString, address);
    QFETCH(bool, usable);
    QCOMPARE(NetworkTileSource::isUsableTemplate(address), usable);
}

void TestMapTiles::tilesUnderTheMapAreFetchedDrawnAndCached()
{
    QTemporaryDir cache;
    TileServer server(TileServer::Mode::Tiles);
    const QString attribution = QStringLiteral("© Тестовые тайлы");
    setTileSource(
        std::make_shared<NetworkTileSource>(addressOf(server.port()), attribution, cache.path()));
    const DataSet dataSet = meetingsDataSet(kMeetings);
    const PreparedPage page = prepare(overviewTemplate(), dataSet).pages.front();
    const auto area = mapArea(page);
    QVERIFY(area);
    const Expected expected = expectedProjection(kMeetings, *area);

    // One zoom level, the one whose tile pixels are no coarser than 8 per millimetre of map.
    const double metresPerPixel = 1 / (expected.mmPerMetre * 8);
    // A tile pixel at zoom z covers circumference / 256 * cos(latitude) / 2^z metres, solved here
    // for z and rounded up to the finer level. If 10 m per pixel were needed at latitude 55.75,
    // the logarithm would be about 13.1, so zoom 14, where a pixel covers about 5.4 m.
    const int zoom = int(std::ceil(std::log2(
        40075016.686 / 256 * std::cos(expected.centreLonLat.y() * M_PI / 180) / metresPerPixel)));
    // A set, because the order in which the tiles are asked for does not matter.
    std::set<std::pair<int, int>> asked;
    for (const QString& path : server.requests()) {
        const QStringList parts = path.split(QLatin1Char('/'));
        QCOMPARE(parts.size(), 4);
        QCOMPARE(parts[1].toInt(), zoom);
        asked.insert({parts[2].toInt(), parts[3].chopped(4).toInt()});
    }
    // Exactly the tiles under the map's corners and between them.
    const QPointF nw = lonLatAt(expected, area->topLeft());
    const QPointF se = lonLatAt(expected, area->bottomRight());
    const QPointF a = map::tilePosition(nw.x(), nw.y(), zoom);
    const QPointF b = map::tilePosition(se.x(), se.y(), zoom);
    std::set<std::pair<int, int>> under;
    // The whole part of a tile position names the tile, and tile y grows southwards like the
    // page's. Corners at (2475.3, 1280.9) and (2477.1, 1281.2) give x 2475 to 2477 and y 1280 to
    // 1281, six tiles.
    for (int x = int(a.x()); x <= int(b.x()); ++x)
        for (int y = int(a.y()); y <= int(b.y()); ++y)
            under.insert({x, y});
    QCOMPARE(asked, under);

    // The background shows each tile where its ground is.
    const QImage image = paint(page);
    int checked = 0;
    for (double fx : {0.3, 0.5, 0.7}) {
        const QPointF mm(area->left() + area->width() * fx, area->top() + area->height() * 0.1);
        const QPointF lonLat = lonLatAt(expected, mm);
        const QPointF tile = map::tilePosition(lonLat.x(), lonLat.y(), zoom);
        // Distance to the nearest tile edge as a share of a tile: x = 2475.98 gives at most 0.02.
        // Points under 4 tile pixels from an edge are skipped, since rounding to a page pixel
        // could land them in the neighbour.
        const double edge =
            std::min({tile.x() - std::floor(tile.x()), std::ceil(tile.x()) - tile.x(),
                      tile.y() - std::floor(tile.y()), std::ceil(tile.y()) - tile.y()});
        if (edge * kTileSize < 4)
            continue;
        QCOMPARE(image.pixel((mm * kPixelsPerMm).toPoint()),
                 tileColour(int(tile.x()), int(tile.y())));
        ++checked;
    }
    // Without this the test would pass if all three points had been skipped.
    QVERIFY(checked > 0);
    QVERIFY(findItem(page, PreparedItem::Kind::Text, attribution));

    // Another source on the same cache asks nothing of the server and draws the same.
    server.clear();
    // A new object shares nothing with the first source but the folder, so tiles drawn without a
    // request must have come from disk.
    setTileSource(
        std::make_shared<NetworkTileSource>(addressOf(server.port()), attribution, cache.path()));
    const PreparedPage again = prepare(overviewTemplate(), dataSet).pages.front();
    QCOMPARE(server.requests(), QStringList());
    QCOMPARE(paint(again), image);
}

void TestMapTiles::unreachableServerDrawsPlainMapInTime_data()
{
    QTest::addColumn<bool>("listening");
    QTest::newRow("closed port") << false;
    QTest::newRow("server that never answers") << true;
}

void TestMapTiles::unreachableServerDrawsPlainMapInTime()
{
    QFETCH(bool, listening);
    QTemporaryDir cache;
    // The server is started only for the row that needs it. The two rows differ in how the failure
    // shows: one connection is refused, the other is accepted and then left hanging.
    std::optional<TileServer> silent;
    if (listening)
        silent.emplace(TileServer::Mode::Silent);
    const quint16 port = listening ? silent->port() : closedPort();
    setTileSource(std::make_shared<NetworkTileSource>(addressOf(port), QStringLiteral("© tiles"),
                                                      cache.path()));
    const DataSet dataSet = meetingsDataSet(kMeetings);
    QElapsedTimer timer;
    // Started after the server and the data are ready, so only the preparation is timed.
    timer.start();
    const PreparedReport prepared = prepare(groupedTemplate(), dataSet);
    // The documented bound of the whole report's wait for a background.
    QVERIFY2(timer.elapsed() < 5000, qPrintable(QString::number(timer.elapsed())));
    int places = 0;
    for (const PreparedPage& page : prepared.pages) {
        QVERIFY(!findItem(page, PreparedItem::Kind::Picture));
        QVERIFY(!findItem(page, PreparedItem::Kind::Text, QStringLiteral("© tiles")));
        // The places must still be there: losing the background may not cost the map its symbols.
        places += mapitems::placesShown(mapitems::mapSymbols(page));
    }
    QCOMPARE(places, 6);
}

void TestMapTiles::cacheUsesOnlyItsOwnSoundTiles_data()
{
    QTest::addColumn<QString>("planted");
    QTest::newRow("tile is a link to a file outside") << "tile links outside";
    QTest::newRow("zoom folder is a link to a folder outside") << "zoom folder links outside";
    QTest::newRow("server folder is a link to a folder outside") << "server folder links outside";
    QTest::newRow("server folder of another user") << "server folder of another user";
    QTest::newRow("tile is a FIFO") << "tile is a FIFO";
    QTest::newRow("tile edited") << "tile edited";
    QTest::newRow("tile cut short") << "tile cut short";
    QTest::newRow("tile older than a month") << "tile stale";
}

void TestMapTiles::cacheUsesOnlyItsOwnSoundTiles()
{
    QFETCH(QString, planted);
    QTemporaryDir cache;
    TileServer server(TileServer::Mode::Tiles);
    const auto useSource = [&] {
        setTileSource(std::make_shared<NetworkTileSource>(addressOf(server.port()),
                                                          QStringLiteral("© tiles"), cache.path()));
    };
    useSource();
    const DataSet dataSet = meetingsDataSet(kMeetings);
    // This first draw fills the cache and is also the picture that the later one must match.
    const QImage drawn = paint(prepare(overviewTemplate(), dataSet).pages.front());
    const QStringList asked = server.requests();
    // The rows need two tiles: one to tamper with and another whose file serves as the wrong
    // content.
    QVERIFY(asked.size() >= 2);
    // Never installed as the source. It has the same address and folder, so cachePath() names the
    // files that the installed one wrote.
    const NetworkTileSource paths(addressOf(server.port()), {}, cache.path());
    const QString tile = paths.cachePath(keyOf(asked.first()));
    const QString otherTile = paths.cachePath(keyOf(asked.last()));
    // Going up from the tile's file passes the x folder, the zoom folder and then the server's
    // folder.
    const QString xFolder = QFileInfo(tile).path();
    const QString zoomFolder = QFileInfo(xFolder).path();
    const QString serverFolder = QFileInfo(zoomFolder).path();
    QVERIFY(QFileInfo(tile).isFile() && QFileInfo(otherTile).isFile());

    // What lies outside the cache, where a followed link would lead: another tile's file,
    // which drawn in this tile's place would show the wrong ground.
    const QTemporaryDir outside;
    const QString outsideTile = outside.filePath(QStringLiteral("precious.tile"));
    QVERIFY(QFile::copy(otherTile, outsideTile));
    // The folder that must come out of the second draw unchanged: the link targets by default, the
    // server's own folder in the row that gives it away.
    QString watched = outside.path();
    const auto replaceByLink = [](const QString& path, const QString& target) {
        return (QFileInfo(path).isDir() ? QDir(path).removeRecursively() : QFile::remove(path)) &&
               QFile::link(target, path);
    };
    if (planted == QLatin1String("tile links outside")) {
        QVERIFY(replaceByLink(tile, outsideTile));
    } else if (planted == QLatin1String("zoom folder links outside")) {
        QVERIFY(replaceByLink(zoomFolder, outside.path()));
    } else if (planted == QLatin1String("server folder links outside")) {
        QVERIFY(replaceByLink(serverFolder, outside.path()));
    } else if (planted == QLatin1String("server folder of another user")) {
        // Giving a folder away normally needs root, so the row depends on the call succeeding.
        REQUIRE_AVAILABLE(::chown(QFile::encodeName(serverFolder).constData(), 65534, 65534) == 0,
                          QStringLiteral("giving a folder to another user"));
        watched = serverFolder;
    } else if (planted == QLatin1String("tile is a FIFO")) {
        QVERIFY(QFile::remove(tile));
        // Opening a FIFO for reading blocks until somebody opens it for writing, and nobody does
        // here.
        QCOMPARE(::mkfifo(QFile::encodeName(tile).constData(), 0600), 0);
    } else if (planted == QLatin1String("tile edited")) {
        QFile file(tile);
        QVERIFY(file.open(QIODevice::ReadWrite));
        // Overwrites 14 bytes starting 20 before the end. The size stays the same, so a check of
        // the length alone would not notice.
        QVERIFY(file.seek(file.size() - 20));
        file.write("edited by hand");
    } else if (planted == QLatin1String("tile cut short")) {
        QFile file(tile);
        QVERIFY(file.resize(file.size() - 10));
    } else if (planted == QLatin1String("tile stale")) {
        QFile file(tile);
        QVERIFY(file.open(QIODevice::ReadWrite));
        // The content is untouched, so the age alone has to make the tile unusable.
        QVERIFY(file.setFileTime(QDateTime::currentDateTimeUtc().addDays(-31),
                                 QFileDevice::FileModificationTime));
    }
    // Taken after the tampering and before the draw, so any difference at the end was made by the
    // draw.
    const Snapshot before = snapshotOf(watched);

    // Another source on the same cache asks the server for the tile again and draws the same.
    server.clear();
    useSource();
    FifoWatchdog watchdog(tile);
    const QImage again = paint(prepare(overviewTemplate(), dataSet).pages.front());
    watchdog.disarm();
    QVERIFY2(!watchdog.fired(), "the map waited on a FIFO");
    // Only the tampered tile must be among the requests; rows that replace a whole folder make
    // others be fetched too.
    QVERIFY2(server.requests().contains(asked.first()), qPrintable(server.requests().join(' ')));
    QCOMPARE(again, drawn);
    QCOMPARE(snapshotOf(watched), before);
}

void TestMapTiles::oversizedTilesFailAndAreNotKept_data()
{
    QTest::addColumn<TileServer::Mode>("mode");
    QTest::addColumn<qint64>("tileBytes");
    QTest::addColumn<qint64>("sourceBytes");
    const TileFetchLimits usual;
    QTest::newRow("endless body") << TileServer::Mode::Endless << usual.tileBytes
                                  << usual.sourceBytes;
    QTest::newRow("body announced past a tile's bound")
        << TileServer::Mode::Oversized << usual.tileBytes << usual.sourceBytes;
    // A tile may have 1 GiB here, so the bound that stops the bodies is the 8 MiB for all of them
    // together.
    QTest::newRow("endless bodies past the report's bound")
        << TileServer::Mode::Endless << (qint64(1) << 30) << (qint64(8) << 20);
}

void TestMapTiles::oversizedTilesFailAndAreNotKept()
{
    QFETCH(TileServer::Mode, mode);
    QFETCH(qint64, tileBytes);
    QFETCH(qint64, sourceBytes);
    // The peak from here on: writing 5 resets it.
    QFile clearRefs(QStringLiteral("/proc/self/clear_refs"));
    const bool peakReset = clearRefs.open(QIODevice::WriteOnly) && clearRefs.write("5") == 1;
    // Closing passes the buffered byte to the kernel, so the reset is done before the starting
    // figure is read.
    clearRefs.close();
    const qint64 residentBefore = memoryFigure("VmRSS");

    QTemporaryDir cache;
    TileServer server(mode);
    TileFetchLimits limits;
    limits.tileBytes = tileBytes;
    limits.sourceBytes = sourceBytes;
    limits.budgetMs = 2000;
    setTileSource(std::make_shared<NetworkTileSource>(
        addressOf(server.port()), QStringLiteral("© tiles"), cache.path(), limits));
    const PreparedReport prepared = prepare(groupedTemplate(), meetingsDataSet(kMeetings));
    for (const PreparedPage& page : prepared.pages) {
        QVERIFY(!findItem(page, PreparedItem::Kind::Picture));
        QVERIFY(!findItem(page, PreparedItem::Kind::Text, QStringLiteral("© tiles")));
    }

    // A body that never ends is stopped by the program, soon after its bound.
    if (mode == TileServer::Mode::Endless)
        QTRY_VERIFY_WITH_TIMEOUT(
            server.servedConnections() > 0 && server.openServedConnections() == 0, 30000);
    // What the network and Qt hold besides comes on top of the bound, but no flood.
    QVERIFY2(server.mostSent() < (qint64(64) << 20),
             qPrintable(QString::number(server.mostSent())));
    // Hidden files count as well, so a partly written tile left behind would also fail here.
    QCOMPARE(filesUnder(cache.path()), QStringList());
    // Where the peak could not be reset or memory could not be read, the figure would mean nothing
    // and is left out. The growth covers the whole process, including the test server's own
    // buffers.
    if (peakReset && residentBefore > 0) {
        const qint64 grown = memoryFigure("VmHWM") - residentBefore;
        QVERIFY2(grown < (qint64(128) << 20), qPrintable(QString::number(grown)));
    }
}

QTEST_MAIN(TestMapTiles)
#include "tst_maptiles.moc"
