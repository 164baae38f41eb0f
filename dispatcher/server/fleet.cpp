/*
 * Reads a fleet catalogue from JSON, joins it to a source of recorded tracks and answers which
 * devices the groups hold. loadFleet has parseFleetJson turn the text into groups and then
 * attaches a FileTrackSource for the tracks folder; checkFleet runs the same load first and
 * afterwards reads the tracks themselves. JsonReader carries the file name through the parse, so a
 * fault in the content names its place in the document, while jsonSyntaxError names a line. Faults
 * travel as AppError and end the load, except in pointsOfDevices, which stores them beside the
 * device they concern.
 */
#include "fleet.h"

#include "apperror.h"
#include "trackfile.h"

#include <QDir>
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

bool isNumberChar(char c)
{
    return (c >= '0' && c <= '9') || c == '.' || c == 'e' || c == 'E' || c == '+' || c == '-';
}

// "fleet.json:<line>: <fault>" for a JSON syntax error. The parser's own words are vague
// where a separator is missing ("unterminated object" for a forgotten comma or a number
// with a leading zero), so those cases are described from the text around the fault.
QString jsonSyntaxError(const QByteArray& text, const QJsonParseError& error,
                        const QString& fileName)
{
    // Takes an offset into the same text the parser saw; the line is counted only when a fault is
    // reported.
    const auto at = [&](qsizetype offset, const QString& what) {
        return QStringLiteral("%1:%2: %3").arg(fileName).arg(lineAtOffset(text, offset)).arg(what);
    };
    if (text.trimmed().isEmpty())
        return at(0, QStringLiteral("the file is empty; it needs {\"groups\": [...]}"));
    // Only these two error codes get their own wording; any other keeps the parser's message.
    const bool separatorMissing = error.error == QJsonParseError::UnterminatedObject ||
                                  error.error == QJsonParseError::MissingValueSeparator;
    // The parser stops just behind the character it could not take.
    const qsizetype bad = error.offset - 1;
    if (!separatorMissing || bad < 0)
        return at(error.offset, error.errorString());
    // This must come before the first text[bad], which would otherwise read behind the last byte.
    if (bad >= text.size())
        return at(bad, QStringLiteral("the file ends inside an object or an array"));

    const char found = text[bad];
    // A digit right after a 0 that itself starts the number, as the 1 in 012 or the 5 in -05. The
    // byte before the 0 decides: in 101 it is a digit, so that 0 is not a leading one.
    if (found >= '0' && found <= '9' && bad >= 1 && text[bad - 1] == '0' &&
        (bad < 2 || !isNumberChar(text[bad - 2]) || text[bad - 2] == '-')) {
        qsizetype begin = bad - 1;
        if (begin > 0 && text[begin - 1] == '-')
            --begin;
        // Widens to the whole number so that the message shows 012.5, not just the digit the
        // parser stopped at.
        qsizetype end = bad;
        while (end < text.size() && isNumberChar(text[end]))
            ++end;
        return at(bad, QStringLiteral("a number may not start with 0: %1")
                           .arg(quotedValue(QByteArrayView(text).sliced(begin, end - begin))));
    }
    // Steps back over JSON's four whitespace characters to the last meaningful byte, which tells
    // whether a name or a separator was due. It ends at -1 when there is none.
    qsizetype before = bad - 1;
    while (before >= 0 && QByteArrayView(" \t\r\n").contains(text[before]))
        --before;
    // In {name: 1} the byte before the n is an opening brace, so a quoted name was due. In {"a": 1
    // "b": 2} the byte before the second name is the 1, so a comma or a closing brace was due.
    const bool nameExpected = error.error == QJsonParseError::UnterminatedObject && before >= 0 &&
                              (text[before] == '{' || text[before] == ',');
    // The whole character, also when it takes several bytes in UTF-8.
    qsizetype length = 1;
    // UTF-8 continuation bytes have 10 as their top two bits. Cutting between them would put half
    // a character into the message.
    while (bad + length < text.size() && (uchar(text[bad + length]) & 0xC0) == 0x80)
        ++length;
    const QString shown = found == '"' ? QStringLiteral("'\"'")
                                       : quotedValue(QByteArrayView(text).sliced(bad, length));
    if (nameExpected)
        return at(bad, QStringLiteral("expected a name in double quotes, found %1").arg(shown));
    return at(bad, error.error == QJsonParseError::UnterminatedObject
                       ? QStringLiteral("expected , or } after a member, found %1").arg(shown)
                       : QStringLiteral("expected , or ] after a value, found %1").arg(shown));
}

// Typed access to the members of a parsed document. Each getter returns a checked value or throws
// through fail, so the parse loop needs no error handling of its own.
class JsonReader
{
public:
    explicit JsonReader(const QString& fileName) : m_fileName(fileName) {}

    [[noreturn]] void fail(const QString& where, const QString& what) const
    {
        throw AppError(QStringLiteral("%1: %2: %3").arg(m_fileName, where, what));
    }

    // An absent or null member gives an empty string, so the text members are optional; a number
    // or a boolean is refused rather than converted.
    QString text(const QJsonObject& object, const QString& key, const QString& where) const
    {
        const QJsonValue value = object.value(key);
        if (value.isUndefined() || value.isNull())
            return {};
        if (!value.isString())
            fail(where + QLatin1Char('.') + key, QStringLiteral("must be a text"));
        // A D-Bus string ends at U+0000: the name would lose the rest. The group's file
        // comes back in StartComputing, so the fleet keeps the texts as served.
        QString served = value.toString();
        served.replace(QChar(u'\0'), QLatin1String("\\x00"));
        return served;
    }

    // The number is required, and null is refused like any other non-number. JSON numbers are read
    // as doubles, so 1e3 passes as 1000 while 2.5 fails.
    int device(const QJsonObject& object, const QString& where) const
    {
        const QString at = where + QStringLiteral(".device");
        const QJsonValue value = object.value(QStringLiteral("device"));
        if (value.isUndefined())
            fail(at, QStringLiteral("missing; every vehicle needs its device number"));
        const double number = value.toDouble(std::numeric_limits<double>::quiet_NaN());
        // The range has to be checked before the cast, since converting a double outside int's
        // range is undefined behaviour.
        if (!value.isDouble() || std::trunc(number) != number ||
            number < std::numeric_limits<int>::min() || number > std::numeric_limits<int>::max())
            fail(at, QStringLiteral("must be a whole number between -2147483648 and 2147483647"));
        return static_cast<int>(number);
    }

    // Unlike in text(), where is joined to the key without a dot, so the caller supplies it: an
    // empty where gives "groups", and "groups[0]." gives "groups[0].vehicles". An optional array
    // may be left out, but null in its place is an error.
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

std::vector<TrackRead> TrackSource::pointsOfDevices(const std::vector<int>& devices,
                                                    double beginDay, double endDay)
{
    // Sized up front so that reads[i] answers devices[i], even when a device fails or is listed
    // twice.
    std::vector<TrackRead> reads(devices.size());
    for (std::size_t i = 0; i < devices.size(); ++i) {
        try {
            reads[i].track = points(devices[i], beginDay, endDay);
        } catch (const AppError& error) {
            // Only AppError is held back for its device; any other exception leaves the call and
            // the finished reads are lost.
            reads[i].failure = error.message();
        }
    }
    return reads;
}

bool Fleet::hasDevice(int device) const
{
    for (const FleetGroup& group : groups)
        for (const FleetVehicle& vehicle : group.vehicles)
            if (vehicle.device == device)
                return true;
    return false;
}

// The search goes on after a group that has the file name but not the device, because parsing lets
// several groups share one name. Groups without a file name match an empty groupFile.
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
    // The error offset counts from the stripped text, so that text is passed on, not fileText.
    if (error.error != QJsonParseError::NoError)
        throw AppError(jsonSyntaxError(text, error, fileName));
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

        // Made anew for each group: a device may stand in several groups, but only once in each.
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

namespace {

void checkTracksDirectory(const QString& tracksDirectory)
{
    if (const QString fault = tracksFolderFault(tracksDirectory); !fault.isEmpty())
        throw AppError(fault);
}

} // namespace

// The catalogue is parsed before the tracks folder is checked, so a fault in fleet.json is
// reported first. rereadGroups stays empty, as the groups are read once.
Fleet loadFleet(const QString& directory, const QString& cacheDirectory)
{
    const QDir dir(directory);
    if (!dir.exists())
        throw AppError(QStringLiteral("%1: no such fleet directory").arg(directory));
    const QString fileName = dir.filePath(QStringLiteral("fleet.json"));
    Fleet fleet;
    fleet.groups = parseFleetJson(readFleetFile(fileName, kMaxFleetJsonBytes), fileName);
    const QString tracksDirectory = dir.filePath(QStringLiteral("tracks"));
    checkTracksDirectory(tracksDirectory);
    fleet.tracks = std::make_shared<FileTrackSource>(tracksDirectory, cacheDirectory);
    return fleet;
}

FleetCheck checkFleet(const QString& directory)
{
    const Fleet fleet = loadFleet(directory);
    const FileTrackSource tracks(QDir(directory).filePath(QStringLiteral("tracks")));
    FleetCheck check;
    check.groups = fleet.groups.size();
    QSet<int> seen;
    for (const FleetGroup& group : fleet.groups) {
        for (const FleetVehicle& vehicle : group.vehicles) {
            // A device listed in two groups has one track, so it is read and counted once.
            if (seen.contains(vehicle.device))
                continue;
            seen.insert(vehicle.device);
            const qsizetype points = tracks.checkWhole(vehicle.device);
            // A negative result leaves the device out of trackFiles and points, though it still
            // counts in devices; a result of 0 counts as a track file.
            if (points >= 0) {
                ++check.trackFiles;
                check.points += points;
            }
        }
    }
    check.devices = seen.size();
    return check;
}
