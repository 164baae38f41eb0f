#pragma once

#include <QDateTime>
#include <QString>
#include <optional>

// The values Settings.xml carries from one run to the next. An empty field is a
// value the file did not hold in a usable form (missing element, empty text,
// not a number or date-time); it leaves the window's control as it was.
struct StoredSettings
{
    std::optional<int> dateTimeIndex; // cmbPeriodTime's index, -1 for none
    std::optional<QDateTime> begin;   // DateBegin's date with TimeBegin's time of day
    std::optional<QDateTime> end;     // DateEnd's date with TimeEnd's time of day
    std::optional<QString> radius;    // parameter texts, unchanged
    std::optional<QString> radiusPlus;
    std::optional<QString> steptime;

    bool operator==(const StoredSettings&) const = default;
};

// The map background, kept in Settings.xml after the six values: the address of an XYZ tile
// server (with {z}, {x} and {y}) and the attribution text its terms require. The window never
// changes them; saving the settings keeps them.
struct MapBackgroundSettings
{
    QString tileServer; // empty: maps have a plain background
    QString attribution;
    bool operator==(const MapBackgroundSettings&) const = default;
};

// Empty values when the file is missing, unreadable or names no tile server.
MapBackgroundSettings readMapBackground(const QString& path);

// nullopt when the file is missing, unreadable, not XML or has no container.
std::optional<StoredSettings> readSettingsFile(const QString& path);

// Replaces the container's children by the six value elements (an empty field
// is written as an empty element), followed by the map background elements the file held. A missing
// file starts from the settings skeleton; one that cannot be parsed is kept as "<path>.bak" first.
// Returns false when nothing was written; failure then receives the message naming the file
// and the reason, unless nothing was to be written (see xmlsettingsfile.h). A failed write
// leaves the old file as it was.
bool writeSettingsFile(const QString& path, const StoredSettings& settings,
                       QString* failure = nullptr);

// Sets only the values changed holds (the first element of each name, appended
// when missing) and keeps everything else of the file as it is. Writes nothing
// when changed holds no value. Returns false when nothing was written, with failure as above.
bool updateSettingsFile(const QString& path, const StoredSettings& changed,
                        QString* failure = nullptr);

// The values of now that differ from before; the period (index, begin and end)
// counts as one value.
StoredSettings changedValues(const StoredSettings& before, const StoredSettings& now);

// The window's side of restoring the settings.
class SettingsTarget
{
public:
    virtual ~SettingsTarget() = default;

    // cmbPeriodTime's selected index, -1 when none is selected.
    virtual int periodIndex() const = 0;
    // Selects index (-1: none) without raising the box's change handler.
    virtual void selectPeriodIndex(int index) = 0;
    // cmbPeriodTimeChange: both times to 0:00, then the selected preset's dates.
    virtual void applyPeriodPreset() = 0;
    // The date goes to the date picker, the time of day to the time picker.
    virtual void setPeriodBegin(const QDateTime& begin) = 0;
    virtual void setPeriodEnd(const QDateTime& end) = 0;
    virtual void setRadius(const QString& text) = 0;
    virtual void setRadiusPlus(const QString& text) = 0;
    virtual void setStepTime(const QString& text) = 0;
    // LoadSelection of the default selection file.
    virtual void loadSelection(const QString& path) = 0;
};

// Applies stored values: the index (outside 0..6 selects none); for any index
// but 0 the preset is evaluated afresh and the stored dates are not used; for
// 0 the stored begin and end are applied. Then the three parameter texts.
void applyStoredSettings(const StoredSettings& settings, SettingsTarget& target);

// Reads the settings file and applies it, then loads the default selection
// from selectionPath. Without a usable settings file the controls keep their
// values; the default selection is loaded all the same.
void restoreSettings(const QString& settingsPath, const QString& selectionPath,
                     SettingsTarget& target);
