#include "settingsfile.h"

#include "daynumber.h"
#include "periodpresets.h"
#include "xmlsettingsfile.h"

namespace {

const QString kIndexName = QStringLiteral("DateTimeIndex");
const QString kBeginName = QStringLiteral("DateTimeBegin");
const QString kEndName = QStringLiteral("DateTimeEnd");
const QString kRadiusName = QStringLiteral("radius");
const QString kRadiusPlusName = QStringLiteral("radiusPlus");
const QString kStepTimeName = QStringLiteral("steptime");

// Missing elements and empty texts hold no value.
std::optional<QString> valueText(const QDomElement& container, const QString& name)
{
    const QDomElement element = xmlsettings::childElement(container, name);
    if (element.isNull())
        return std::nullopt;
    QString text = element.text();
    if (text.isEmpty())
        return std::nullopt;
    return text;
}

std::optional<QDateTime> valueDateTime(const QDomElement& container, const QString& name)
{
    const auto text = valueText(container, name);
    return text ? daynumber::parsePeriodText(*text) : std::nullopt;
}

void appendValue(QDomElement& container, const QString& name, const QString& text)
{
    QDomElement element = xmlsettings::appendElement(container, name);
    if (!text.isEmpty())
        element.appendChild(container.ownerDocument().createTextNode(text));
}

} // namespace

std::optional<StoredSettings> readSettingsFile(const QString& path)
{
    const xmlsettings::ReadResult read = xmlsettings::readDocument(path);
    if (read.state != xmlsettings::FileState::Parsed)
        return std::nullopt;
    const QDomElement container = xmlsettings::container(read.document);
    if (container.isNull())
        return std::nullopt;

    StoredSettings settings;
    if (const auto index = valueText(container, kIndexName))
        settings.dateTimeIndex = xmlsettings::parseInteger(*index);
    settings.begin = valueDateTime(container, kBeginName);
    settings.end = valueDateTime(container, kEndName);
    settings.radius = valueText(container, kRadiusName);
    settings.radiusPlus = valueText(container, kRadiusPlusName);
    settings.steptime = valueText(container, kStepTimeName);
    return settings;
}

bool writeSettingsFile(const QString& path, const StoredSettings& settings)
{
    const auto periodText = [](const std::optional<QDateTime>& value) {
        return value ? daynumber::periodText(*value) : QString();
    };
    return xmlsettings::rewriteContainer(
        path, xmlsettings::settingsSkeleton(), [&](QDomElement& container) {
            appendValue(container, kIndexName,
                        settings.dateTimeIndex ? QString::number(*settings.dateTimeIndex)
                                               : QString());
            appendValue(container, kBeginName, periodText(settings.begin));
            appendValue(container, kEndName, periodText(settings.end));
            appendValue(container, kRadiusName, settings.radius.value_or(QString()));
            appendValue(container, kRadiusPlusName, settings.radiusPlus.value_or(QString()));
            appendValue(container, kStepTimeName, settings.steptime.value_or(QString()));
        });
}

void applyStoredSettings(const StoredSettings& settings, SettingsTarget& target)
{
    if (settings.dateTimeIndex) {
        const int index = *settings.dateTimeIndex;
        target.selectPeriodIndex(index >= 0 && index < kPeriodPresetCount ? index : -1);
    }
    if (target.periodIndex() != kArbitraryPeriodIndex) {
        target.applyPeriodPreset();
    } else {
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
    const auto settings = readSettingsFile(settingsPath);
    if (!settings)
        return;
    applyStoredSettings(*settings, target);
    target.loadSelection(selectionPath);
}
