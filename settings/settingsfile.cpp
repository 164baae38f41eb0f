/*
 * Moves the window's remembered values between Settings.xml and the controls. Reading goes through
 * xmlsettings::readContainer into a StoredSettings, where an empty field means no usable value,
 * and applyStoredSettings passes the filled fields on to a SettingsTarget. Saving has two ways:
 * writeSettingsFile rebuilds the whole container, while updateSettingsFile patches single elements
 * with the kind of partial StoredSettings that changedValues produces. Both take their element
 * names and texts from valueTexts.
 */
#include "settingsfile.h"

#include "daynumber.h"
#include "periodpresets.h"
#include "xmlsettingsfile.h"

namespace {

// Reading and writing share these names, so changing one makes the value in existing files read as
// absent.
const QString kIndexName = QStringLiteral("DateTimeIndex");
const QString kBeginName = QStringLiteral("DateTimeBegin");
const QString kEndName = QStringLiteral("DateTimeEnd");
const QString kRadiusName = QStringLiteral("radius");
const QString kRadiusPlusName = QStringLiteral("radiusPlus");
const QString kStepTimeName = QStringLiteral("steptime");
const QString kTileServerName = QStringLiteral("TileServer");
const QString kTileAttributionName = QStringLiteral("TileAttribution");

// Missing elements and empty texts hold no value.
std::optional<QString> valueText(const xmlsettings::ContainerRead& read, const QString& name)
{
    const auto element = read.children.find(name);
    if (element == read.children.end() || element->second.text.isEmpty())
        return std::nullopt;
    return element->second.text;
}

std::optional<QDateTime> valueDateTime(const xmlsettings::ContainerRead& read, const QString& name)
{
    const auto text = valueText(read, name);
    return text ? daynumber::parsePeriodText(*text) : std::nullopt;
}

void setText(QDomElement& element, const QString& text)
{
    // The old content goes first so that the new text replaces it. An empty text leaves an element
    // without a text node, which valueText later reads as no value.
    xmlsettings::removeAllChildren(element);
    if (!text.isEmpty())
        element.appendChild(element.ownerDocument().createTextNode(text));
}

// The six value elements in file order, with their texts; nullopt for a field without a value.
std::vector<std::pair<QString, std::optional<QString>>> valueTexts(const StoredSettings& settings)
{
    const auto periodText = [](const std::optional<QDateTime>& value) {
        return value ? std::optional(daynumber::periodText(*value)) : std::nullopt;
    };
    // An index of -1 is written as "-1" and so stays distinct from a missing index, which has no
    // text at all.
    return {{kIndexName, settings.dateTimeIndex
                             ? std::optional(QString::number(*settings.dateTimeIndex))
                             : std::nullopt},
            {kBeginName, periodText(settings.begin)},
            {kEndName, periodText(settings.end)},
            {kRadiusName, settings.radius},
            {kRadiusPlusName, settings.radiusPlus},
            {kStepTimeName, settings.steptime}};
}

} // namespace

std::optional<StoredSettings> readSettingsFile(const QString& path)
{
    const xmlsettings::ContainerRead read = xmlsettings::readContainer(
        path, {kIndexName, kBeginName, kEndName, kRadiusName, kRadiusPlusName, kStepTimeName});
    // A container that holds none of the six names still gives a result, with every field empty;
    // only a file without a container gives nullopt.
    if (read.state != xmlsettings::FileState::Parsed || !read.hasContainer)
        return std::nullopt;

    StoredSettings settings;
    // Text such as "12a" leaves the index empty. A number outside the presets, such as 99, passes
    // here and is checked in applyStoredSettings.
    if (const auto index = valueText(read, kIndexName))
        settings.dateTimeIndex = xmlsettings::parseInteger(*index);
    settings.begin = valueDateTime(read, kBeginName);
    settings.end = valueDateTime(read, kEndName);
    settings.radius = valueText(read, kRadiusName);
    settings.radiusPlus = valueText(read, kRadiusPlusName);
    settings.steptime = valueText(read, kStepTimeName);
    return settings;
}

MapBackgroundSettings readMapBackground(const QString& path)
{
    const xmlsettings::ContainerRead read =
        xmlsettings::readContainer(path, {kTileServerName, kTileAttributionName});
    if (read.state != xmlsettings::FileState::Parsed || !read.hasContainer)
        return {};
    MapBackgroundSettings map;
    // Trimming turns a text of blanks into an empty address, which means a plain background.
    map.tileServer = valueText(read, kTileServerName).value_or(QString()).trimmed();
    map.attribution = valueText(read, kTileAttributionName).value_or(QString()).trimmed();
    return map;
}

bool writeSettingsFile(const QString& path, const StoredSettings& settings, QString* failure)
{
    // The window does not edit the map background; a save keeps what the user wrote.
    std::vector<std::pair<QString, QString>> kept;
    // This read has to come before rewriteContainer, which empties the container and moves an
    // unparseable file aside. For a file that does not parse, kept stays empty.
    const xmlsettings::ReadResult read = xmlsettings::readDocument(path);
    if (read.state == xmlsettings::FileState::Parsed) {
        const QDomElement container = xmlsettings::container(read.document);
        // Testing for the element rather than for its text keeps an element that is present but
        // empty, and adds none that the file lacked.
        for (const QString& name : {kTileServerName, kTileAttributionName})
            if (!container.isNull() && !xmlsettings::childElement(container, name).isNull())
                kept.emplace_back(name, xmlsettings::childElement(container, name).text());
    }
    // Runs on the emptied container, so the order of appending is the order in the file: the six
    // values, then the map background.
    const auto fill = [&](QDomElement& container) {
        for (const auto& [name, text] : valueTexts(settings)) {
            QDomElement element = xmlsettings::appendElement(container, name);
            setText(element, text.value_or(QString()));
        }
        for (const auto& [name, text] : kept) {
            QDomElement element = xmlsettings::appendElement(container, name);
            setText(element, text);
        }
    };
    return xmlsettings::rewriteContainer(path, xmlsettings::settingsSkeleton(), fill, failure);
}

bool updateSettingsFile(const QString& path, const StoredSettings& changed, QString* failure)
{
    // Returning before documentForWriting also means that an unparseable file is not renamed when
    // there is nothing to store.
    if (changed == StoredSettings{})
        return false;
    // With a missing or unparseable file this is the skeleton, so the result then holds only the
    // changed values.
    auto document = xmlsettings::documentForWriting(path, xmlsettings::settingsSkeleton(), failure);
    if (!document)
        return false;
    QDomElement container = xmlsettings::container(*document);
    if (container.isNull())
        return false;
    for (const auto& [name, text] : valueTexts(changed)) {
        // Here an empty field means "leave the element alone", whereas writeSettingsFile writes an
        // empty element for it. A field that holds an empty string is a value and does clear the
        // element.
        if (!text)
            continue;
        QDomElement element = xmlsettings::childElement(container, name);
        if (element.isNull())
            element = xmlsettings::appendElement(container, name);
        setText(element, *text);
    }
    return xmlsettings::writeDocument(path, *document, failure);
}

StoredSettings changedValues(const StoredSettings& before, const StoredSettings& now)
{
    StoredSettings changed;
    // A preset sets all three, so the period goes as one.
    if (now.dateTimeIndex != before.dateTimeIndex || now.begin != before.begin ||
        now.end != before.end) {
        // Going from index 2 to 0 with the same dates still copies all three, so the stored index
        // and dates come from the same state.
        changed.dateTimeIndex = now.dateTimeIndex;
        changed.begin = now.begin;
        changed.end = now.end;
    }
    const auto ifChanged = [](const std::optional<QString>& was, const std::optional<QString>& is) {
        return is != was ? is : std::nullopt;
    };
    changed.radius = ifChanged(before.radius, now.radius);
    changed.radiusPlus = ifChanged(before.radiusPlus, now.radiusPlus);
    changed.steptime = ifChanged(before.steptime, now.steptime);
    return changed;
}

void applyStoredSettings(const StoredSettings& settings, SettingsTarget& target)
{
    if (settings.dateTimeIndex) {
        const int index = *settings.dateTimeIndex;
        // A stored 99 becomes -1. Selecting does not raise the change handler, which is why the
        // preset is applied explicitly below.
        target.selectPeriodIndex(index >= 0 && index < kPeriodPresetCount ? index : -1);
    }
    // The target is asked, not the settings: without a stored index the window's current selection
    // decides. With -1 the preset branch is taken as well, and stored dates are ignored.
    if (target.periodIndex() != kArbitraryPeriodIndex) {
        target.applyPeriodPreset();
    } else {
        // Begin and end are independent, so one unusable date leaves only its own controls
        // unchanged.
        if (settings.begin)
            target.setPeriodBegin(*settings.begin);
        if (settings.end)
            target.setPeriodEnd(*settings.end);
    }
    if (settings.radius)
        target.setRadius(*settings.radius);
    if (settings.radiusPlus)
        target.setRadiusPlus(*settings.radiusPlus);
    if (settings.steptime)
        target.setStepTime(*settings.steptime);
}

void restoreSettings(const QString& settingsPath, const QString& selectionPath,
                     SettingsTarget& target)
{
    // The selection has a file of its own: it is restored whatever became of the settings,
    // so that the close does not write an empty selection over it.
    if (const auto settings = readSettingsFile(settingsPath))
        applyStoredSettings(*settings, target);
    target.loadSelection(selectionPath);
}
