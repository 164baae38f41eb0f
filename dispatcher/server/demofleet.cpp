/*
 * Makes up a fleet and its tracks without storing any: a day's track is worked out from the device
 * number and the date alone, so it comes out the same each time. fleet() joins the groups built
 * from the tables with a DemoTrackSource. Its points() splits a period into days and asks
 * dayTrack() for each, which turns the day's shifts and meetings into a Route and samples that.
 * Two vehicles that meet are computed separately, yet stand together, because both follow the same
 * list from meetings().
 */
#include "demofleet.h"

#include "daynumber.h"
#include "trackfile.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>

namespace demofleet {

namespace {

// Decides a vehicle's depot, its shifts, the meetings it takes part in and the groups that show
// it.
enum class Role { Patrol, NightPatrol, Bus, Lorry, NightLorry, Taxi };

struct DemoVehicle
{
    // Its remainders also set the cruising speed and the sampling period in dayTrack(), so a new
    // number changes the track.
    int device;
    Role role;
    const char* model;
    const char* number;
    const char* alias;
    const char* route;
    const char* drivers;
    const char* phone;
};

// clang-format off
const std::array kVehicles = {
    DemoVehicle{11001, Role::Patrol, "Лада Веста", "А101МР 77", "Патруль-1", "Сектор 1", "Соколов А. В.; Орлов Д. С.", "+7 916 201-11-01"},
    DemoVehicle{11002, Role::Patrol, "Лада Веста", "В202МР 77", "Патруль-2", "Сектор 2", "Волков И. П.", "+7 916 201-11-02"},
    DemoVehicle{11003, Role::Patrol, "УАЗ Патриот", "Е303МР 77", "Патруль-3", "Сектор 3", "Лебедев К. Н.", "+7 916 201-11-03"},
    DemoVehicle{11004, Role::Patrol, "Шкода Октавия", "К404МР 77", "Патруль-4", "Сектор 4", "Козлов Р. А.", "+7 916 201-11-04"},
    DemoVehicle{11005, Role::Patrol, "Форд Фокус", "М505МР 77", "Патруль-5", "Сектор 5", "Новиков С. Е.", "+7 916 201-11-05"},
    DemoVehicle{11006, Role::Patrol, "Тойота Камри", "Н606МР 77", "Патруль-6", "Сектор 6", "Морозов П. Г.", "+7 916 201-11-06"},
    DemoVehicle{11007, Role::NightPatrol, "УАЗ Патриот", "О707МР 77", "Ночной патруль", "Весь город", "Павлов В. Л.", "+7 916 201-11-07"},
    DemoVehicle{12001, Role::Bus, "ЛиАЗ-5292", "АА123 77", "", "Маршрут 12", "Семёнов Н. И.", ""},
    DemoVehicle{12002, Role::Bus, "ЛиАЗ-5292", "АВ456 77", "", "Маршрут 12", "Голубев А. А.", ""},
    DemoVehicle{12003, Role::Bus, "ПАЗ-3205", "АЕ789 77", "", "Маршрут 27", "Виноградов О. О.", ""},
    DemoVehicle{12004, Role::Bus, "ПАЗ-3205", "АК012 77", "", "Маршрут 27", "Богданов Т. Р.", ""},
    DemoVehicle{12005, Role::Bus, "НефАЗ-5299", "АМ345 77", "", "Маршрут 31", "Воробьёв Г. Д.", ""},
    DemoVehicle{12006, Role::Bus, "НефАЗ-5299", "АН678 77", "", "Маршрут 31", "Фёдоров Е. М.", ""},
    DemoVehicle{12007, Role::Bus, "ГАЗель Next", "АО901 77", "", "Маршрут 105м", "Михайлов Ю. Б.", ""},
    DemoVehicle{12008, Role::Bus, "ГАЗель Next", "АР234 77", "", "Маршрут 105м", "Беляев Л. К.", ""},
    DemoVehicle{13001, Role::Lorry, "КАМАЗ-65115", "Т113ОК 50", "Самосвал 1", "", "Тарасов М. Ф.", "+7 925 301-13-01"},
    DemoVehicle{13002, Role::Lorry, "КАМАЗ-65115", "Т224ОК 50", "Самосвал 2", "", "Белов Я. С.", "+7 925 301-13-02"},
    DemoVehicle{13003, Role::Lorry, "МАЗ-5440", "Т335ОК 50", "Тягач", "", "Комаров Н. Н.", "+7 925 301-13-03"},
    DemoVehicle{13004, Role::Lorry, "ГАЗон Next", "Т446ОК 50", "Развозка 1", "", "Орлов А. Ю.", "+7 925 301-13-04"},
    DemoVehicle{13005, Role::Lorry, "ГАЗон Next", "Т557ОК 50", "Развозка 2", "", "Киселёв В. В.", "+7 925 301-13-05"},
    DemoVehicle{13006, Role::Lorry, "Валдай", "Т668ОК 50", "Развозка 3", "", "Макаров Е. А.", "+7 925 301-13-06"},
    DemoVehicle{13007, Role::NightLorry, "КАМАЗ-43118", "Т779ОК 50", "Ночной рейс", "", "Андреев Г. П.", "+7 925 301-13-07"},
    DemoVehicle{14001, Role::Taxi, "Хёндай Солярис", "С001ТХ 799", "Такси 1", "", "Захаров И. И.", "+7 903 401-14-01"},
    DemoVehicle{14002, Role::Taxi, "Киа Рио", "С002ТХ 799", "Такси 2", "", "Зайцев П. П.", "+7 903 401-14-02"},
    DemoVehicle{14003, Role::Taxi, "Рено Логан", "С003ТХ 799", "Такси 3", "", "Соловьёв Д. Д.", "+7 903 401-14-03"},
    DemoVehicle{14004, Role::Taxi, "", "С004ТХ 799", "Такси 4", "", "Борисов К. К.", "+7 903 401-14-04"},
    DemoVehicle{14005, Role::Taxi, "Фольксваген Поло", "С005ТХ 799", "Такси 5", "", "Яковлев С. С.", "+7 903 401-14-05"},
    DemoVehicle{14006, Role::Taxi, "Шкода Рапид", "С006ТХ 799", "Такси 6", "", "Григорьев А. Л.", "+7 903 401-14-06"},
    DemoVehicle{14007, Role::Taxi, "", "С007ТХ 799", "", "", "", ""},
    DemoVehicle{14008, Role::Taxi, "Лада Гранта", "С008ТХ 799", "Такси 8", "", "Романов Ф. Е.", "+7 903 401-14-08"},
};
// clang-format on

struct DemoGroup
{
    const char* name;
    const char* address;
    const char* contacts;
    const char* file;
    // A vehicle belongs to the group when its role is either of these; a group with one role names
    // it twice. Roles can recur between groups, so the night patrol appears in both patrol.grp and
    // night.grp.
    std::array<Role, 2> roles;
};

const std::array kGroups = {
    DemoGroup{"Патрульные машины",
              "г. Москва, ул. Петровка, д. 38",
              "Дежурный: +7 495 200-02-02",
              "patrol.grp",
              {Role::Patrol, Role::NightPatrol}},
    DemoGroup{"Автобусы",
              "г. Москва, ул. Бакунинская, д. 6",
              "Диспетчер: +7 495 300-03-03",
              "bus.grp",
              {Role::Bus, Role::Bus}},
    DemoGroup{"Грузовики",
              "г. Москва, Рязанский пр-т, д. 2",
              "Логист: +7 495 400-04-04",
              "cargo.grp",
              {Role::Lorry, Role::NightLorry}},
    DemoGroup{"Такси",
              "г. Москва, ул. Ткацкая, д. 5",
              "Оператор: +7 495 500-05-05",
              "taxi.grp",
              {Role::Taxi, Role::Taxi}},
    DemoGroup{"Ночная смена",
              "г. Москва, ул. Петровка, д. 38",
              "Старший смены: +7 495 200-02-07",
              "night.grp",
              {Role::NightPatrol, Role::NightLorry}},
};

constexpr double kCentreLatitude = 55.75;
constexpr double kCentreLongitude = 37.62;
// Holds for latitude. A degree of longitude is shorter, and dayTrack() scales it by the cosine of
// the latitude.
constexpr double kMetresPerDegree = 111320.0;
constexpr double kBlockMetres = 400.0;
constexpr int kGridHalf = 8; // corners -8..8 blocks from the centre each way
constexpr int kDaySeconds = 86400;

struct Point
{
    double x = 0; // metres east of the centre
    double y = 0; // metres north of the centre
};

// Length along the streets, not the straight line: from (0, 0) to (400, 800) it is 1200 m.
double distance(Point a, Point b)
{
    return std::abs(a.x - b.x) + std::abs(a.y - b.y);
}

// A stable pseudo-random number from a few integers (splitmix64 finaliser).
quint64 mix(quint64 a, quint64 b = 0, quint64 c = 0)
{
    // The products wrap around, which is defined for unsigned numbers and is part of the mixing.
    // Changing a constant would change the demo tracks.
    quint64 z = a * 0x9E3779B97F4A7C15ull + b * 0xBF58476D1CE4E5B9ull + c * 0x94D049BB133111EBull;
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
}

// Both ends are included: for -20..20 the seed is taken modulo 41, giving 0..40, and shifted down
// by 20. high must not be below low, since a span of 0 would divide by zero.
int randomIn(quint64 seed, int low, int high)
{
    return low + static_cast<int>(seed % quint64(high - low + 1));
}

// By default the crossing lies at most 7 blocks, 2800 m, from the centre each way, one block
// inside the edge. Mixing in 1 and 2 gives the two coordinates separate numbers from one seed.
Point corner(quint64 seed, int half = kGridHalf - 1)
{
    return {randomIn(mix(seed, 1), -half, half) * kBlockMetres,
            randomIn(mix(seed, 2), -half, half) * kBlockMetres};
}

// Vehicles of one role share a depot, where their shifts end and normally begin.
Point depot(Role role)
{
    switch (role) {
    case Role::Patrol:
    case Role::NightPatrol:
        return {0, 2 * kBlockMetres};
    case Role::Bus:
        return {6 * kBlockMetres, -5 * kBlockMetres};
    case Role::Lorry:
    case Role::NightLorry:
        return {-7 * kBlockMetres, -6 * kBlockMetres};
    case Role::Taxi:
        return {-3 * kBlockMetres, 5 * kBlockMetres};
    }
    return {};
}

struct Shift
{
    int begin; // seconds since midnight
    int end;
};

struct Meeting
{
    int patrol;  // device
    int partner; // device
    // Both vehicles plan their drive to arrive by this time, so neither needs to know the other's
    // route.
    int start;   // seconds since midnight: both stand at the place from then on
    int dwell;   // seconds
    Point place; // the patrol's place; the partner stands a little aside
};

constexpr Point kPartnerAside{14, 9};

const DemoVehicle* findVehicle(int device)
{
    for (const DemoVehicle& vehicle : kVehicles)
        if (vehicle.device == device)
            return &vehicle;
    return nullptr;
}

// The jitter, at most 1799 s, depends on device and date: with 600 s a patrol works from 07:10 to
// 19:40. Each shift has to end before midnight, because the times count within one day. The latest
// varying end, a taxi's, is 23:00 plus 2698 s, 23:44:58.
QList<Shift> shifts(const DemoVehicle& vehicle, qint64 julianDay)
{
    const quint64 seed = mix(quint64(vehicle.device), quint64(julianDay), 7);
    const int jitter = randomIn(seed, 0, 1799);
    switch (vehicle.role) {
    case Role::Patrol:
        return {{7 * 3600 + jitter, 19 * 3600 + 1800 + jitter}};
    case Role::Bus:
        return {{5 * 3600 + 1800 + jitter, 22 * 3600 + jitter}};
    case Role::Lorry:
        return {{7 * 3600 + jitter / 2, 19 * 3600 + jitter * 2}};
    case Role::Taxi:
        return {{6 * 3600 + jitter, 23 * 3600 + jitter * 3 / 2}};
    case Role::NightPatrol:
    case Role::NightLorry:
        // A night is split at midnight into the end of one day's work and the start of the next.
        // Both night vehicles are sampled every 30 s, so the last point falls at 86370 s and the
        // next day's first one 30 s later, with no gap or double point in time.
        return {{0, 6 * 3600 + 1800}, {20 * 3600, kDaySeconds - 30}};
    }
    return {};
}

// Every meeting of the day, a pure function of the date.
QList<Meeting> meetings(qint64 julianDay)
{
    QList<int> patrols;
    QList<int> partners;
    // One vehicle of each night role is expected; if the table held more, the last one would be
    // used.
    int nightPatrol = 0;
    int nightLorry = 0;
    for (const DemoVehicle& vehicle : kVehicles) {
        if (vehicle.role == Role::Patrol)
            patrols.append(vehicle.device);
        else if (vehicle.role == Role::Bus || vehicle.role == Role::Lorry)
            partners.append(vehicle.device);
        else if (vehicle.role == Role::NightPatrol)
            nightPatrol = vehicle.device;
        else if (vehicle.role == Role::NightLorry)
            nightLorry = vehicle.device;
    }

    QList<Meeting> result;
    // Each working hour every day patrol stops one bus or lorry; within an hour the
    // partners differ, as there are more partners than patrols.
    for (int hour = 8; hour <= 18; ++hour) {
        for (qsizetype p = 0; p < patrols.size(); ++p) {
            const quint64 seed = mix(quint64(julianDay), quint64(hour), quint64(p) + 100);
            // Patrols next to each other get partners next to each other, wrapping at the end of
            // the list. With 6 patrols and 14 partners, a sum that leaves 12 for the first patrol
            // gives places 12, 13, 0, 1, 2 and 3. The date moves the pairing on by one each day.
            const int partner = partners[(p + hour + julianDay) % partners.size()];
            // The start falls between 15 and 35 minutes past the hour and the stay lasts 300 to
            // 540 s, so a meeting is over by 44 minutes past. At least 31 minutes are then left to
            // reach the next one.
            result.append({patrols[p], partner, hour * 3600 + 900 + randomIn(seed, 0, 1200),
                           300 + randomIn(mix(seed, 3), 0, 240), corner(seed)});
        }
    }
    // The night pair meet every hour of the night shifts, from midnight on.
    for (int hour : {0, 1, 2, 3, 4, 5, 20, 21, 22, 23}) {
        const quint64 seed = mix(quint64(julianDay), quint64(hour), 999);
        // The meeting at hour 0 starts together with the shift; the others start at 20 minutes
        // past. dayTrack() treats that first one specially.
        const int start = hour == 0 ? 0 : hour * 3600 + 1200;
        result.append({nightPatrol, nightLorry, start, 420, corner(seed)});
    }
    // The list was filled patrol by patrol and the night pair last, but dayTrack() drives to the
    // meetings in list order, so they must be in order of time.
    std::sort(result.begin(), result.end(),
              [](const Meeting& a, const Meeting& b) { return a.start < b.start; });
    return result;
}

struct Keyframe
{
    int time; // seconds since midnight
    Point position;
};

// A path as a list of places with times that never go back; between two neighbours the vehicle
// moves evenly. Each new drive starts from the last frame.
class Route
{
public:
    // The first frame is needed at once, since position() and time() read the last one without
    // checking for an empty list.
    Route(Point start, int time) { m_frames.append({time, start}); }

    Point position() const { return m_frames.constLast().position; }
    int time() const { return m_frames.constLast().time; }
    const QList<Keyframe>& frames() const { return m_frames; }

    void waitUntil(int time)
    {
        // Standing still is a second frame at the same place. A time already reached adds nothing.
        if (time > this->time())
            m_frames.append({time, position()});
    }

    // Drive along the streets to target, arriving by arriveBy; spare time goes into
    // detours through random crossings and then standing at the target.
    void driveTo(Point target, int arriveBy, double cruiseMetresPerSecond, quint64 seed)
    {
        const int budget = arriveBy - time();
        QList<Point> via;
        double length = distance(position(), target);
        // Up to four random crossings are tried. The detour replaces the last stretch to the
        // target, so that stretch is taken off the length and the two new ones are added.
        for (int attempt = 0; attempt < 4; ++attempt) {
            const Point detour = corner(mix(seed, quint64(attempt) + 10));
            const Point from = via.isEmpty() ? position() : via.constLast();
            const double longer =
                length - distance(from, target) + distance(from, detour) + distance(detour, target);
            // A detour is accepted only if the whole path at cruising speed takes at most 85 % of
            // the time allowed: with 1000 s at 10 m/s, up to 8500 m. The rest is spent waiting at
            // the target.
            if (longer / cruiseMetresPerSecond <= budget * 0.85) {
                via.append(detour);
                length = longer;
            }
        }
        via.append(target);
        // When cruising would be too slow, the speed is raised to arrive in time: 6000 m in 400 s
        // needs 15 m/s. With no time left the quotient makes no sense, so the vehicle cruises and
        // arrives late.
        const double speed =
            budget > 0 ? std::max(cruiseMetresPerSecond, length / budget) : cruiseMetresPerSecond;
        // Kept as a fraction, so that rounding the frame times to whole seconds does not add up
        // over the legs.
        double clock = time();
        for (const Point& next : via) {
            // East-west first, then north-south: the streets run along the grid.
            const Point bend{next.x, position().y};
            for (const Point& leg : {bend, next}) {
                const double legLength = distance(position(), leg);
                // One of the two legs has no length when the next point lies straight along a
                // street. Skipping it avoids a frame that repeats the place.
                if (legLength < 0.5)
                    continue;
                clock += legLength / speed;
                m_frames.append({static_cast<int>(std::lround(clock)), leg});
            }
        }
        waitUntil(arriveBy);
    }

private:
    QList<Keyframe> m_frames;
};

// East goes in first and north second, the reverse of the usual order, so the angle counts
// clockwise from north: due east gives 90, and due west gives -90, which becomes 270.
double courseDegrees(Point from, Point to)
{
    const double degrees = std::atan2(to.x - from.x, to.y - from.y) * 180.0 / std::numbers::pi;
    return degrees < 0 ? degrees + 360.0 : degrees;
}

} // namespace

QList<FleetGroup> groups()
{
    QList<FleetGroup> result;
    for (const DemoGroup& demo : kGroups) {
        FleetGroup group{QString::fromUtf8(demo.name),
                         QString::fromUtf8(demo.address),
                         QString::fromUtf8(demo.contacts),
                         QString::fromUtf8(demo.file),
                         {}};
        for (const DemoVehicle& vehicle : kVehicles) {
            if (vehicle.role != demo.roles[0] && vehicle.role != demo.roles[1])
                continue;
            // The values are matched by position, and their order differs from DemoVehicle: route
            // and drivers come before alias here. The empty last one is the checkpoints file,
            // which the demo does not have.
            group.vehicles.append(
                {vehicle.device, QString::fromUtf8(vehicle.model),
                 QString::fromUtf8(vehicle.number), QString::fromUtf8(vehicle.route),
                 QString::fromUtf8(vehicle.drivers), QString::fromUtf8(vehicle.alias),
                 QString::fromUtf8(vehicle.phone), QString()});
        }
        result.append(group);
    }
    return result;
}

// Works shift by shift: picks the device's own meetings, lays a route from one to the next and
// back to the depot, then samples it. An unknown device or an invalid date gives an empty track.
Track dayTrack(int device, QDate day)
{
    const DemoVehicle* vehicle = findVehicle(device);
    if (!vehicle || !day.isValid())
        return {};
    const qint64 julianDay = day.toJulianDay();
    const QList<Meeting> dayMeetings = meetings(julianDay);
    // Gives 9 to 13 m/s, about 32 to 47 km/h. Device 11002 leaves 2 on division by 5, so it
    // cruises at 11 m/s, and 2 on division by 4, so it is sampled every 20 s.
    const double cruise = 9.0 + (device % 5);
    static constexpr int kSteps[] = {10, 15, 20, 30};
    const int step = kSteps[device % 4];
    // At this latitude about 62.7 km instead of 111.3. Without the scaling, east-west distances
    // would come out at little more than half their length.
    const double metresPerDegreeEast =
        kMetresPerDegree * std::cos(kCentreLatitude * std::numbers::pi / 180.0);
    const double dayStart = daynumber::fromDate(day);

    Track track;
    int leg = 0;
    for (const Shift& shift : shifts(*vehicle, julianDay)) {
        // Only meetings that fit wholly into the shift are taken, which also shares out the night
        // pair's meetings between their two shifts.
        QList<Meeting> own;
        for (const Meeting& meeting : dayMeetings)
            if ((meeting.patrol == device || meeting.partner == device) &&
                meeting.start >= shift.begin && meeting.start + meeting.dwell <= shift.end)
                own.append(meeting);

        // The partner stands 14 m east and 9 m north of the patrol, so the two tracks come close
        // without coinciding.
        const auto placeOf = [device](const Meeting& meeting) {
            return meeting.patrol == device ? meeting.place
                                            : Point{meeting.place.x + kPartnerAside.x,
                                                    meeting.place.y + kPartnerAside.y};
        };
        // A meeting that opens the shift leaves no time for a drive from the depot, so the route
        // begins at its place. This is the night pair's case at midnight.
        const bool startsAtMeeting = !own.isEmpty() && own.constFirst().start == shift.begin;
        Route route(startsAtMeeting ? placeOf(own.constFirst()) : depot(vehicle->role),
                    shift.begin);
        for (const Meeting& meeting : std::as_const(own)) {
            // leg counts on through both shifts, so each drive of the day gets its own seed and
            // with it its own detours.
            route.driveTo(placeOf(meeting), meeting.start, cruise,
                          mix(quint64(device), quint64(julianDay), quint64(++leg)));
            route.waitUntil(meeting.start + meeting.dwell);
        }
        route.driveTo(depot(vehicle->role), shift.end, cruise,
                      mix(quint64(device), quint64(julianDay), quint64(++leg)));

        // Sample the route on the vehicle's own period, with a little receiver noise.
        const QList<Keyframe>& frames = route.frames();
        // Sample times only grow, so the segment moves forward through the frames and is never
        // searched for from the start.
        qsizetype segment = 0;
        double course = 0;
        for (int time = shift.begin; time <= shift.end; time += step) {
            // Stops at the last but one frame, so that segment + 1 still names a frame for the end
            // of the leg.
            while (segment + 2 < frames.size() && frames[segment + 1].time <= time)
                ++segment;
            const Keyframe& from = frames[segment];
            const Keyframe& to = frames[std::min(segment + 1, frames.size() - 1)];
            const int span = to.time - from.time;
            // The part of the leg already covered: 15 s into a leg of 60 s gives 0.25. A leg of no
            // duration counts as completed, which avoids dividing by zero.
            const double share =
                span > 0 ? std::clamp(double(time - from.time) / span, 0.0, 1.0) : 1.0;
            const Point here{from.position.x + (to.position.x - from.position.x) * share,
                             from.position.y + (to.position.y - from.position.y) * share};
            const double travelled = distance(from.position, to.position);
            // The speed is even over a leg: 600 m in 60 s are 10 m/s, 36 km/h. While standing it
            // is 0 and the course keeps its last value, as a leg without length has no direction.
            const double speedKmh = span > 0 && travelled > 0 ? travelled / span * 3.6 : 0.0;
            if (speedKmh > 0)
                course = courseDegrees(from.position, to.position);
            // Depends on the second of the day, so a point gets the same noise whichever period is
            // asked for. The 5000 keeps these numbers apart from the small leg numbers mixed with
            // the same device and day above.
            const quint64 noise = mix(quint64(device), quint64(julianDay), quint64(time) + 5000);
            // At most 2 m each way, in steps of 0.1 m. The north-south value below uses the same
            // number shifted by 20 bits, so that the two differ. Speed and course are left without
            // noise.
            const double noiseX = randomIn(noise, -20, 20) / 10.0;
            const double noiseY = randomIn(noise >> 20, -20, 20) / 10.0;
            track.append({dayStart + time / daynumber::kSecondsPerDay,
                          kCentreLatitude + (here.y + noiseY) / kMetresPerDegree,
                          kCentreLongitude + (here.x + noiseX) / metresPerDegreeEast,
                          std::round(speedKmh * 10) / 10, std::round(course)});
        }
    }
    return track;
}

DemoTrackSource::DemoTrackSource(Clock now) : m_now(std::move(now)) {}

Track DemoTrackSource::points(int device, double beginDay, double endDay)
{
    const QDateTime now = m_now();
    const QDate today = now.date();
    // Cut down to the whole minute, so that the tracks grow minute by minute and requests within
    // one minute end at the same point.
    const double latest =
        daynumber::fromDateAndTime(today, QTime(now.time().hour(), now.time().minute()));
    // Nothing is served from the future: a period reaching past the present is cut, and one that
    // begins after it gives an empty track.
    endDay = std::min(endDay, latest);
    if (endDay < beginDay)
        return {};
    // Today counts as one of the kDays days: if it were 3, the first day served would be the day
    // before yesterday. Earlier parts of the period are left out without an error.
    const QDate first = std::max(today.addDays(1 - kDays), daynumber::toDateTime(beginDay).date());
    const QDate last = std::min(today, daynumber::toDateTime(endDay).date());
    Track result;
    // Each day is made whole and then cut to the period, so a point does not depend on where the
    // period begins or ends. If last lies before first, the loop does not run and the track stays
    // empty.
    for (QDate day = first; day <= last; day = day.addDays(1))
        result.append(sliceTrack(dayTrack(device, day), beginDay, endDay));
    return result;
}

Fleet fleet()
{
    return Fleet{groups(), std::make_shared<DemoTrackSource>(), {}};
}

} // namespace demofleet
