/*
 * Replaces the report library's tile source on each call, with a network source or with none, so
 * an earlier call's choice never carries over.
 */
#include "mapbackground.h"

#include "networktilesource.h"
#include "settingsfile.h"

#include <QDir>
#include <QStandardPaths>

void useMapBackground(const QString& settingsPath)
{
    const MapBackgroundSettings settings = readMapBackground(settingsPath);
    // Returning here leaves the cache path uncomputed.
    if (!NetworkTileSource::isUsableTemplate(settings.tileServer)) {
        report::setTileSource(nullptr);
        return;
    }
    const QString cacheDir = QDir(QStandardPaths::writableLocation(QStandardPaths::CacheLocation))
                                 .filePath(QStringLiteral("tiles"));
    report::setTileSource(
        std::make_shared<NetworkTileSource>(settings.tileServer, settings.attribution, cacheDir));
}
