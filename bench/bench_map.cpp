// How long the report's maps take: a month of meetings of 20 checkpoint vehicles, each meeting
// with two track pieces of points every 10 s, laid out with a map per vehicle and an overview,
// then painted at 300 dpi. Prints the figures; the simplification keeps the drawn points few.
// --template lays the meetings out with a template file instead (its maps read the columns
// SernumKT, NumberVIS, PlaceLat, PlaceLon, CheckpointPath, VisitorPath); --pictures DIR writes
// each page that holds a map as a PNG at 150 dpi, to look at; --tiles URL draws the maps over
// the tiles of that server (an address with {z}, {x} and {y}), cached in a temporary folder.

#include "mapfixture.h"
#include "networktilesource.h"
#include "pagepainter.h"
#include "reportengine.h"
#include "templatefile.h"

#include <QCommandLineParser>
#include <QDir>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QPolygonF>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <algorithm>
#include <cmath>
#include <cstdio>

using namespace report;

namespace {

// A wandering piece of track near a place: points every 10 s at city speeds.
QPolygonF trackPiece(QRandomGenerator& random, QPointF place, int points)
{
    QPolygonF track;
    QPointF p = place;
    double heading = random.generateDouble() * 6.28;
    for (int i = 0; i < points; ++i) {
        heading += (random.generateDouble() - 0.5) * 0.5;
        p += QPointF(std::cos(heading) * 1.5e-4, std::sin(heading) * 0.9e-4);
        track << p;
    }
    return track;
}

ReportTemplate mapTemplate()
{
    ReportTemplate templ;
    templ.page.landscape = true;
    Band header;
    header.kind = BandKind::GroupHeader;
    header.heightMm = 1;
    header.condition = QStringLiteral("DBDataset.\"SernumKT\"");
    Band data;
    data.kind = BandKind::MasterData;
    data.heightMm = 0.1;
    data.dataSet = QStringLiteral("DBDataset");
    ReportObject map(MapData{});
    map.rectMm = QRectF(0, 0, 277, 150);
    Band footer;
    footer.kind = BandKind::GroupFooter;
    footer.heightMm = 151;
    footer.objects = {map};
    Band summary = footer;
    summary.kind = BandKind::ReportSummary;
    templ.bands = {header, data, footer, summary};
    return templ;
}

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    QCommandLineParser parser;
    parser.addOption({QStringLiteral("meetings"), QStringLiteral("meetings per vehicle"),
                      QStringLiteral("N"), QStringLiteral("300")});
    parser.addOption({QStringLiteral("points"), QStringLiteral("points per track piece"),
                      QStringLiteral("N"), QStringLiteral("60")});
    parser.addOption({QStringLiteral("template"), QStringLiteral("a template file to lay out"),
                      QStringLiteral("FILE")});
    parser.addOption({QStringLiteral("pictures"),
                      QStringLiteral("write the pages with maps as PNG files into DIR"),
                      QStringLiteral("DIR")});
    parser.addOption({QStringLiteral("tiles"),
                      QStringLiteral("a tile server's address with {z}, {x} and {y}"),
                      QStringLiteral("URL")});
    parser.process(app);
    QTemporaryDir tileCache;
    if (parser.isSet(QStringLiteral("tiles")))
        setTileSource(std::make_shared<NetworkTileSource>(
            parser.value(QStringLiteral("tiles")), QStringLiteral("© tiles"), tileCache.path()));
    const int meetings = parser.value(QStringLiteral("meetings")).toInt();
    const int points = parser.value(QStringLiteral("points")).toInt();

    QRandomGenerator random(7);
    // The meeting columns with their roles, as the map tests lay them out.
    std::vector<mapfixture::Meeting> drawn;
    qint64 trackPoints = 0;
    for (int vehicle = 0; vehicle < 20; ++vehicle)
        for (int m = 0; m < meetings; ++m) {
            const QPointF place(37.4 + random.generateDouble() * 0.4,
                                55.6 + random.generateDouble() * 0.3);
            QPolygonF first = trackPiece(random, place, points);
            QPolygonF second = trackPiece(random, place, points);
            trackPoints += first.size() + second.size();
            drawn.push_back({11000 + vehicle, QStringLiteral("%1").arg(m % 200), place.y(),
                             place.x(), std::move(first), std::move(second)});
        }
    const DataSet dataSet = mapfixture::meetingsDataSet(drawn);
    drawn.clear();

    Report report;
    report.setReportTemplate(parser.isSet(QStringLiteral("template"))
                                 ? loadTemplate(parser.value(QStringLiteral("template")))
                                 : mapTemplate());
    report.addDataSet(&dataSet);
    QElapsedTimer timer;
    timer.start();
    report.prepareReport();
    const double layoutSeconds = timer.nsecsElapsed() / 1e9;

    qint64 drawnPoints = 0;
    for (const PreparedPage& page : report.prepared().pages)
        for (const PreparedItem& item : page.items)
            drawnPoints += item.points.size();

    timer.restart();
    const double pixelsPerMm = 300 / 25.4;
    for (const PreparedPage& page : report.prepared().pages) {
        QImage image(int(page.widthMm * pixelsPerMm), int(page.heightMm * pixelsPerMm),
                     QImage::Format_RGB32);
        image.fill(Qt::white);
        QPainter painter(&image);
        paintPage(painter, page, pixelsPerMm);
    }
    const double paintSeconds = timer.nsecsElapsed() / 1e9;

    if (parser.isSet(QStringLiteral("pictures"))) {
        const QDir dir(parser.value(QStringLiteral("pictures")));
        dir.mkpath(QStringLiteral("."));
        const double picturePixelsPerMm = 150 / 25.4;
        const auto& pages = report.prepared().pages;
        for (std::size_t i = 0; i < pages.size(); ++i) {
            const bool hasMap =
                std::any_of(pages[i].items.begin(), pages[i].items.end(), [](const auto& item) {
                    return item.gridKind == PreparedItem::GridKind::Map;
                });
            if (!hasMap)
                continue;
            QImage image(int(pages[i].widthMm * picturePixelsPerMm),
                         int(pages[i].heightMm * picturePixelsPerMm), QImage::Format_RGB32);
            image.fill(Qt::white);
            QPainter painter(&image);
            paintPage(painter, pages[i], picturePixelsPerMm);
            painter.end();
            image.save(dir.filePath(QStringLiteral("page%1.png").arg(i + 1, 3, 10, QChar('0'))));
        }
    }

    std::printf("meetings: %zu, track points: %lld, maps: 21, pages: %zu\n", dataSet.rows.size(),
                static_cast<long long>(trackPoints), report.prepared().pages.size());
    std::printf("layout: %.3f s; points drawn: %lld (%.1f%% of the track points)\n", layoutSeconds,
                static_cast<long long>(drawnPoints),
                100.0 * double(drawnPoints) / double(trackPoints));
    std::printf("painting every page at 300 dpi: %.3f s\n", paintSeconds);
    return 0;
}
