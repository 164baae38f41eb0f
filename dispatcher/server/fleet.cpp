#include "fleet.h"

#include "apperror.h"
#include "trackfile.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>
#include <algorithm>
#include <cmath>
#include <limits>

namespace {

int lineAtOffset(const QByteArray& text, qsizetype offset)
{
    const qsizetype end = std::clamp<qsizetype>(offset, 0, text.size());
    return 1 + static_cast<int>(std::count(text.cbegin(), text.cbegin() + end, '\n'));
}

class JsonReader
{
public:
    explicit JsonReader(const QString& fileName) : m_fileName(fileName) {}

    [[noreturn]] void fail(const QString& where, const QString& what) const
    {
        throw AppError(QStringLiteral("%1: %2: %3").arg(m_fileName, where, what));
    }

    QString text(const QJsonObject& object, const QString& key, const QString& where) const
    {
        const QJsonValue value = object.value(key);
        if (value.isUndefined() || value.isNull())
            return {};
        if (!value.isString())
            fail(where + QLatin1Char('.') + key, QStringLiteral("must be a text"));
        return value.toString();
    }

    int device(const QJsonObject& object, const QString& where) const
    {
        const QString at = where + QStringLiteral(".device");
        const QJsonValue value = object.value(QStringLiteral("device"));
        if (value.isUndefined())
            fail(at, QStringLiteral("missing; every vehicle needs its device number"));
        const double number = value.toDouble(std::numeric_limits<double>::quiet_NaN());
        if (!value.isDouble() || std::trunc(number) != number ||
            number < std::numeric_limits<int>::min() || number > std::numeric_limits<int>::max())
            fail(at, QStringLiteral("must be a whole number between -2147483648 and 2147483647"));
        return static_cast<int>(number);
    }

    QJsonArray array(const QJsonObject& object, const QString& key, const QString& where,
                     bool required) const
    {
        const QJsonValue value = object.value(key);
        if (value.isUndefined() && !required)
            return {};
        if (!value.isArray())
            fail(where + key, required ? QStringLiteral("missing or not an array")
                                       : QStringLiteral("must be an array"));
        return value.toArray();
    }

    QJsonObject object(const QJsonValue& value, const QString& where) const
    {
        if (!value.isObject())
            fail(where, QStringLiteral("must be an object"));
        return value.toObject();
    }

private:
    QString m_fileName;
};

} // namespace

bool Fleet::hasDevice(int device) const
{
    for (const FleetGroup& group : groups)
        for (const FleetVehicle& vehicle : group.vehicles)
            if (vehicle.device == device)
                return true;
    return false;
}

bool Fleet::groupFileHoldsDevice(const QString& groupFile, int device) const
{
    for (const FleetGroup& group : groups) {
        if (group.file != groupFile)
            continue;
        for (const FleetVehicle& vehicle : group.vehicles)
            if (vehicle.device == device)
                return true;
    }
    return false;
}

QList<FleetGroup> parseFleetJson(const QByteArray& fileText, const QString& fileName)
{
    // Some editors start the file with a byte-order mark, which is not JSON.
    const QByteArray text = fileText.startsWith("\xEF\xBB\xBF") ? fileText.mid(3) : fileText;
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(text, &error);
    if (error.error != QJsonParseError::NoError)
        throw AppError(QStringLiteral("%1:%2: %3")
                           .arg(fileName)
                           .arg(lineAtOffset(text, error.offset))
                           .arg(error.errorString()));
    const JsonReader reader(fileName);
    if (!document.isObject())
        reader.fail(QStringLiteral("top level"), QStringLiteral("must be an object"));

    QList<FleetGroup> groups;
    const QJsonArray groupArray =
        reader.array(document.object(), QStringLiteral("groups"), QString(), true);
    for (qsizetype g = 0; g < groupArray.size(); ++g) {
        const QString where = QStringLiteral("groups[%1]").arg(g);
        const QJsonObject object = reader.object(groupArray[g], where);
        FleetGroup group;
        group.name = reader.text(object, QStringLiteral("name"), where);
        group.address = reader.text(object, QStringLiteral("address"), where);
        group.contacts = reader.text(object, QStringLiteral("contacts"), where);
        group.file = reader.text(object, QStringLiteral("file"), where);

        QSet<int> devices;
        const QJsonArray vehicles =
            reader.array(object, QStringLiteral("vehicles"), where + QLatin1Char('.'), false);
        for (qsizetype v = 0; v < vehicles.size(); ++v) {
            const QString at = where + QStringLiteral(".vehicles[%1]").arg(v);
            const QJsonObject car = reader.object(vehicles[v], at);
            FleetVehicle vehicle;
            vehicle.device = reader.device(car, at);
            if (devices.contains(vehicle.device))
                reader.fail(
                    at, QStringLiteral("device %1 stands twice in this group").arg(vehicle.device));
            devices.insert(vehicle.device);
            vehicle.model = reader.text(car, QStringLiteral("model"), at);
            vehicle.number = reader.text(car, QStringLiteral("number"), at);
            vehicle.route = reader.text(car, QStringLiteral("route"), at);
            vehicle.drivers = reader.text(car, QStringLiteral("drivers"), at);
            vehicle.alias = reader.text(car, QStringLiteral("alias"), at);
            vehicle.phone = reader.text(car, QStringLiteral("phone"), at);
            vehicle.checkpointsFile = reader.text(car, QStringLiteral("checkpoints_file"), at);
            group.vehicles.append(vehicle);
        }
        groups.append(group);
    }
    return groups;
}

Fleet loadFleet(const QString& directory)
{
    const QDir dir(directory);
    if (!dir.exists())
        throw AppError(QStringLiteral("%1: no such fleet directory").arg(directory));
    const QString fileName = dir.filePath(QStringLiteral("fleet.json"));
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly))
        throw AppError(QStringLiteral("%1: cannot read: %2").arg(fileName, file.errorString()));

    Fleet fleet;
    fleet.groups = parseFleetJson(file.readAll(), fileName);

    QList<int> devices;
    QSet<int> seen;
    for (const FleetGroup& group : std::as_const(fleet.groups))
        for (const FleetVehicle& vehicle : group.vehicles)
            if (!seen.contains(vehicle.device)) {
                seen.insert(vehicle.device);
                devices.append(vehicle.device);
            }
    auto tracks = std::make_shared<FileTrackSource>(dir.filePath(QStringLiteral("tracks")));
    tracks->validate(devices);
    fleet.tracks = tracks;
    return fleet;
}
