#pragma once

#include <QImage>
#include <QPolygonF>
#include <QString>
#include <memory>
#include <vector>

// What the map object needs beside the report: the geometry it draws with, and the source
// of background tiles that the program may install.
namespace report {

// One square tile of an XYZ ("slippy map") tile set in the Web Mercator projection.
struct TileKey
{
    int zoom = 0;
    int x = 0;
    int y = 0;
    bool operator==(const TileKey&) const = default;
};

// Background tiles for maps. The report engine never waits on a network itself: a source
// answers from what it has or can fetch within its own time bound.
class TileSource
{
public:
    virtual ~TileSource() = default;
    // The tiles in the order asked, each kTileSize pixels square; a null image for a tile
    // that could not be had.
    virtual std::vector<QImage> tiles(const std::vector<TileKey>& keys) = 0;
    // The text the tile server's terms require beside its tiles; may be empty.
    virtual QString attribution() const = 0;
};

inline constexpr int kTileSize = 256;

// The source every map of the process draws its background from; null (the default) draws a
// plain background. Set it before reports are laid out.
void setTileSource(std::shared_ptr<TileSource> source);
std::shared_ptr<TileSource> tileSource();

namespace map {

// Metres per degree of latitude and of longitude at a latitude (degrees), on the WGS 84
// ellipsoid.
double metresPerDegreeLat(double latDegrees);
double metresPerDegreeLon(double latDegrees);

// The longest round length (1, 2 or 5 times a power of ten metres) not longer than maxMetres;
// 0 when maxMetres is not positive.
double roundLength(double maxMetres);
// "500 м", "2 км".
QString lengthLabel(double metres);

// The polyline with the points dropped that lie within tolerance of the line kept through
// their neighbours (Douglas-Peucker after merging runs closer than tolerance); the first and
// the last point always stay.
QPolygonF simplify(const QPolygonF& points, double tolerance);

// Web Mercator tile coordinates of a position at a zoom level, in tiles (fractional).
QPointF tilePosition(double lonDegrees, double latDegrees, int zoom);

} // namespace map

} // namespace report
