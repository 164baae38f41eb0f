#pragma once

// Meetings with places and track pieces, a template that maps them, and an independent
// reckoning of where the map should put each place.

#include "pagepainter.h"
#include "reportengine.h"

#include <QImage>
#include <QPainter>
#include <QPolygonF>
#include <cmath>
#include <numbers>
#include <optional>

namespace mapfixture {

using namespace report;

struct Meeting
{
    int checkpoint;
    QString label;
    double lat;
    double lon;
    QPolygonF checkpointPath = {};
    QPolygonF visitorPath = {};
};

// Two meetings of checkpoint vehicle 1 and one of vehicle 2, a few kilometres apart.
inline const std::vector<Meeting> kMeetings = {
    {1, QStringLiteral("А123"), 55.7500, 37.6000},
    {1, QStringLiteral("В456"), 55.7600, 37.6300},
    {2, QStringLiteral("С789"), 55.7450, 37.6500},
};

inline DataSet meetingsDataSet(const std::vector<Meeting>& meetings)
{
    DataSet dataSet;
    dataSet.userName = QStringLiteral("DBDataset");
    dataSet.columns = QStringList{QStringLiteral("SernumKT"),       QStringLiteral("NumberVIS"),
                                  QStringLiteral("PlaceLat"),       QStringLiteral("PlaceLon"),
                                  QStringLiteral("CheckpointPath"), QStringLiteral("VisitorPath")};
    // As the program's meeting data set declares them.
    dataSet.roles = {{FieldRole::PlaceLatitude, QStringLiteral("PlaceLat")},
                     {FieldRole::PlaceLongitude, QStringLiteral("PlaceLon")},
                     {FieldRole::FirstPath, QStringLiteral("CheckpointPath")},
                     {FieldRole::SecondPath, QStringLiteral("VisitorPath")},
                     {FieldRole::PlaceLabel, QStringLiteral("NumberVIS")}};
    dataSet.titles = {{FieldRole::PlaceLatitude, QStringLiteral("Встреча")},
                      {FieldRole::FirstPath, QStringLiteral("Трек КТ")},
                      {FieldRole::SecondPath, QStringLiteral("Трек посетителя")}};
    for (const Meeting& m : meetings)
        dataSet.rows.push_back({m.checkpoint, m.label, m.lat, m.lon,
                                QVariant::fromValue(m.checkpointPath),
                                QVariant::fromValue(m.visitorPath)});
    return dataSet;
}

inline const QRectF kMapRect(10, 10, 150, 100);
inline constexpr double kPixelsPerMm = 10.0;

inline ReportObject mapObject()
{
    ReportObject map(MapData{});
    map.name = QStringLiteral("Map1");
    map.rectMm = kMapRect;
    map.font.pointSize = 6;
    return map;
}

inline Band band(BandKind kind, double height, std::vector<ReportObject> objects = {})
{
    Band b;
    b.kind = kind;
    b.heightMm = height;
    b.objects = std::move(objects);
    return b;
}

// A page of 170 x 120 mm without margins: a thin data band and the overview map in the summary.
inline ReportTemplate overviewTemplate()
{
    ReportTemplate templ;
    templ.page = PageSettings{170, 120, false, 0, 0, 0, 0};
    Band data = band(BandKind::MasterData, 0.1);
    data.dataSet = QStringLiteral("DBDataset");
    templ.bands = {data, band(BandKind::ReportSummary, 115, {mapObject()})};
    return templ;
}

// Three maps: one per checkpoint vehicle in the group footer, and the overview.
inline ReportTemplate groupedTemplate()
{
    ReportTemplate templ = overviewTemplate();
    Band header = band(BandKind::GroupHeader, 0.1);
    header.condition = QStringLiteral("DBDataset.\"SernumKT\"");
    templ.bands.insert(templ.bands.begin(), header);
    templ.bands.insert(templ.bands.begin() + 2, band(BandKind::GroupFooter, 115, {mapObject()}));
    return templ;
}

inline PreparedReport prepare(const ReportTemplate& templ, const DataSet& dataSet)
{
    Report report;
    report.setReportTemplate(templ);
    report.addDataSet(&dataSet);
    report.prepareReport();
    return report.prepared();
}

inline QImage paint(const PreparedPage& page)
{
    QImage image(int(page.widthMm * kPixelsPerMm), int(page.heightMm * kPixelsPerMm),
                 QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    paintPage(painter, page, kPixelsPerMm);
    return image;
}

// The map's outline on the page: its rectangle where it was printed.
inline std::optional<QRectF> mapArea(const PreparedPage& page, int instance = -1)
{
    for (const PreparedItem& item : page.items)
        if (item.kind == PreparedItem::Kind::Rect && item.frame.any() &&
            std::abs(item.rectMm.width() - kMapRect.width()) < 1e-9 &&
            (instance < 0 || item.bandInstance == instance))
            return item.rectMm;
    return std::nullopt;
}

// Metres per degree from the usual series in the latitude (accurate to centimetres).
inline double metresPerDegLat(double latDeg)
{
    const double f = latDeg * std::numbers::pi / 180;
    return 111132.92 - 559.82 * std::cos(2 * f) + 1.175 * std::cos(4 * f) -
           0.0023 * std::cos(6 * f);
}

inline double metresPerDegLon(double latDeg)
{
    const double f = latDeg * std::numbers::pi / 180;
    return 111412.84 * std::cos(f) - 93.5 * std::cos(3 * f) + 0.118 * std::cos(5 * f);
}

// Where the map is expected to put each place: the places' bounding box centred in the map
// and fitted, to scale, into the map less a 4 mm margin (at least 200 m of ground shown).
struct Expected
{
    QPointF centreLonLat;
    QPointF centreMm;
    double mmPerMetre;

    QPointF toMm(double lat, double lon) const
    {
        const double mLat = metresPerDegLat(centreLonLat.y());
        const double mLon = metresPerDegLon(centreLonLat.y());
        return {centreMm.x() + (lon - centreLonLat.x()) * mLon * mmPerMetre,
                centreMm.y() - (lat - centreLonLat.y()) * mLat * mmPerMetre};
    }
};

inline Expected expectedProjection(const std::vector<Meeting>& meetings, const QRectF& area)
{
    double minLat = 90, maxLat = -90, minLon = 180, maxLon = -180;
    for (const Meeting& m : meetings) {
        minLat = std::min(minLat, m.lat);
        maxLat = std::max(maxLat, m.lat);
        minLon = std::min(minLon, m.lon);
        maxLon = std::max(maxLon, m.lon);
    }
    Expected e;
    e.centreLonLat = QPointF((minLon + maxLon) / 2, (minLat + maxLat) / 2);
    e.centreMm = area.center();
    const double widthM = std::max((maxLon - minLon) * metresPerDegLon(e.centreLonLat.y()), 200.0);
    const double heightM = std::max((maxLat - minLat) * metresPerDegLat(e.centreLonLat.y()), 200.0);
    e.mmPerMetre = std::min((area.width() - 8) / widthM, (area.height() - 8) / heightM);
    return e;
}

} // namespace mapfixture
