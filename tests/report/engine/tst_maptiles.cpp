// Map backgrounds from a tile server: a small HTTP server on 127.0.0.1 in its own thread hands
// out one plain colour per tile. Checks which tiles are asked for and where they land, the disk
// cache, the attribution, and that a dead or silent server only costs a bounded wait.

#include "mapfixture.h"
#include "maprenderer.h"
#include "networktilesource.h"

#include <QBuffer>
#include <QElapsedTimer>
#include <QMutex>
#include <QRegularExpression>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QThread>
#include <QtTest>
#include <set>

using namespace report;
using namespace mapfixture;

namespace {

QRgb tileColour(int x, int y)
{
    return qRgb(40 + (x * 37) % 200, 40 + (y * 59) % 200, 90);
}

// Serves "/{z}/{x}/{y}.png" as a plain tile of tileColour(x, y), or swallows every request.
class TileServer : public QObject
{
public:
    explicit TileServer(bool answer) : m_answer(answer)
    {
        moveToThread(&m_thread);
        m_thread.start();
        QMetaObject::invokeMethod(
            this,
            [this] {
                m_server = new QTcpServer(this);
                m_server->listen(QHostAddress::LocalHost);
                m_port = m_server->serverPort();
                connect(m_server, &QTcpServer::newConnection, this, [this] { accept(); });
            },
            Qt::BlockingQueuedConnection);
    }
    ~TileServer() override
    {
        QMetaObject::invokeMethod(
            this, [this] { delete m_server; }, Qt::BlockingQueuedConnection);
        m_thread.quit();
        m_thread.wait();
    }

    quint16 port() const { return m_port; }
    QStringList requests() const
    {
        const QMutexLocker lock(&m_mutex);
        return m_requests;
    }
    void clear()
    {
        const QMutexLocker lock(&m_mutex);
        m_requests.clear();
    }

private:
    void accept()
    {
        while (QTcpSocket* socket = m_server->nextPendingConnection()) {
            connect(socket, &QTcpSocket::readyRead, socket, [this, socket] { serve(socket); });
            connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        }
    }

    void serve(QTcpSocket* socket)
    {
        QByteArray& buffer = m_buffers[socket];
        buffer += socket->readAll();
        while (buffer.contains("\r\n\r\n")) {
            const qsizetype end = buffer.indexOf("\r\n\r\n");
            const QByteArray head = buffer.left(end);
            buffer.remove(0, end + 4);
            const QString path = QString::fromLatin1(head.split(' ').value(1));
            {
                const QMutexLocker lock(&m_mutex);
                m_requests << path;
            }
            if (!m_answer)
                continue;
            const auto match =
                QRegularExpression(QStringLiteral("^/(\\d+)/(\\d+)/(\\d+)\\.png$")).match(path);
            QByteArray body;
            if (match.hasMatch()) {
                QImage tile(kTileSize, kTileSize, QImage::Format_RGB32);
                tile.fill(tileColour(match.captured(2).toInt(), match.captured(3).toInt()));
                QBuffer out(&body);
                out.open(QIODevice::WriteOnly);
                tile.save(&out, "PNG");
            }
            socket->write(QByteArrayLiteral("HTTP/1.1 ") +
                          (body.isEmpty() ? "404 Not Found" : "200 OK") +
                          "\r\nContent-Type: image/png\r\nContent-Length: " +
                          QByteArray::number(body.size()) + "\r\n\r\n" + body);
        }
    }

    const bool m_answer;
    QThread m_thread;
    QTcpServer* m_server = nullptr;
    quint16 m_port = 0;
    std::map<QTcpSocket*, QByteArray> m_buffers;
    mutable QMutex m_mutex;
    QStringList m_requests;
};

QString addressOf(quint16 port)
{
    return QStringLiteral("http://127.0.0.1:%1/{z}/{x}/{y}.png").arg(port);
}

quint16 closedPort()
{
    QTcpServer server;
    server.listen(QHostAddress::LocalHost);
    const quint16 port = server.serverPort();
    server.close();
    return port;
}

const PreparedItem* findItem(const PreparedPage& page, PreparedItem::Kind kind,
                             const QString& text = {})
{
    for (const PreparedItem& item : page.items)
        if (item.kind == kind && (text.isEmpty() || item.text == text))
            return &item;
    return nullptr;
}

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

} // namespace

class TestMapTiles : public QObject
{
    Q_OBJECT

private slots:
    void cleanup() { setTileSource(nullptr); }
    void usableAddress_data();
    void usableAddress();
    void tilesUnderTheMapAreFetchedDrawnAndCached();
    void unreachableServerDrawsPlainMapInTime_data();
    void unreachableServerDrawsPlainMapInTime();
};

void TestMapTiles::usableAddress_data()
{
    QTest::addColumn<QString>("address");
    QTest::addColumn<bool>("usable");
    QTest::newRow("https") << "https://tiles.example.org/{z}/{x}/{y}.png" << true;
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
    TileServer server(true);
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
    const int zoom = int(std::ceil(std::log2(
        40075016.686 / 256 * std::cos(expected.centreLonLat.y() * M_PI / 180) / metresPerPixel)));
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
        const double edge =
            std::min({tile.x() - std::floor(tile.x()), std::ceil(tile.x()) - tile.x(),
                      tile.y() - std::floor(tile.y()), std::ceil(tile.y()) - tile.y()});
        if (edge * kTileSize < 4)
            continue;
        QCOMPARE(image.pixel((mm * kPixelsPerMm).toPoint()),
                 tileColour(int(tile.x()), int(tile.y())));
        ++checked;
    }
    QVERIFY(checked > 0);
    QVERIFY(findItem(page, PreparedItem::Kind::Text, attribution));

    // Another source on the same cache asks nothing of the server and draws the same.
    server.clear();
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
    std::optional<TileServer> silent;
    if (listening)
        silent.emplace(false);
    const quint16 port = listening ? silent->port() : closedPort();
    setTileSource(std::make_shared<NetworkTileSource>(addressOf(port), QStringLiteral("© tiles"),
                                                      cache.path()));
    const DataSet dataSet = meetingsDataSet(kMeetings);
    QElapsedTimer timer;
    timer.start();
    const PreparedReport prepared = prepare(groupedTemplate(), dataSet);
    // The documented bound of the whole report's wait for a background.
    QVERIFY2(timer.elapsed() < 5000, qPrintable(QString::number(timer.elapsed())));
    int maps = 0;
    for (const PreparedPage& page : prepared.pages) {
        QVERIFY(!findItem(page, PreparedItem::Kind::Picture));
        QVERIFY(!findItem(page, PreparedItem::Kind::Text, QStringLiteral("© tiles")));
        for (const PreparedItem& item : page.items)
            maps += item.kind == PreparedItem::Kind::Ellipse ? 1 : 0;
    }
    QCOMPARE(maps, 6);
}

QTEST_MAIN(TestMapTiles)
#include "tst_maptiles.moc"
