#pragma once

#include <QString>

// Installs, for the maps of the reports that follow, the tile server that the settings file
// names (tiles cached under the user's cache folder), or a plain background when it names
// none or an address that cannot be used. Called before each report, so that an edited
// Settings.xml counts at the next report and each report has its own waiting budget.
void useMapBackground(const QString& settingsPath);
