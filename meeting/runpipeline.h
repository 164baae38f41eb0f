#pragma once

#include "apperror.h"
#include "datetimetext.h"
#include "resulttable.h"
#include "runstop.h"
#include "track.h"
#include "trackfetch.h"

#include <QString>
#include <functional>
#include <vector>

class IKalvatrekAutomation;
class TCarsParams;

// One vehicle of a run: its record (the device and what the rows name) and its text.
struct RunVehicle
{
    const TCarsParams* car = nullptr;
    QString text; // shown while the vehicle is in work and in its messages
};

struct RunInput
{
    std::vector<RunVehicle> checkpoints; // in the order they are fetched and compared
    std::vector<RunVehicle> visitors;    // in the order they are fetched and compared
    double beginDay = 0;
    double endDay = 0;
    QString radiusText;
    QString radiusPlusText;
    QString stepText;
    // How the result table writes its times.
    DateTimeFormats formats = DateTimeFormats::system();
    // The places keep both vehicles' track pieces (for maps: GeoJSON, KML, a report). Without
    // them the run holds little more than its rows, however long the meetings.
    bool keepPaths = false;
    // Whether the rows carry their meetings' places at all (keepPaths aside). A run whose
    // output shows no place skips working them out, and its rows stay a few dozen bytes each.
    bool keepPlaces = true;
    // When set, a requested stop abandons the run with RunAbandoned: before the next
    // dispatcher call or vehicle, within 10 ms of a wait for the dispatcher, or at the
    // comparison's next check. No rows come out of an abandoned run.
    const RunStop* stop = nullptr;
};

// A vehicle's track could not be fetched; the message names the vehicle and the fault.
class TrackFetchError : public AppError
{
public:
    TrackFetchError(const QString& vehicleText, const QString& reason);
};

// Memory ran out: said in words rather than as the library's "std::bad_alloc".
class OutOfMemoryError : public AppError
{
public:
    // "Недостаточно памяти для <task>", task in the genitive, e.g. "расчета встреч".
    explicit OutOfMemoryError(const QString& task);
};

struct RunHooks
{
    // "Запрос данных по <text>" before each vehicle's fetch.
    std::function<void(const QString& message)> fetchStarted;
    // While the dispatcher computes a track: at most every 40 ms.
    std::function<void()> whileWaiting;
    // May throw (a TrackFetchError, say) to abandon the run.
    std::function<void(const RunVehicle& vehicle, const TripHandOverFailure& failure)>
        tripHandOverFailed;
    // Every track is in: how many vehicles have one, and their points in all.
    std::function<void(int tracks, qint64 points)> tracksFetched;
    // The grid has `count` times; progress goes from 0 to count.
    std::function<void(int count)> gridLaidOut;
    // "Расчет данных (n/total)" is the caller's to show, with both vehicles' texts.
    std::function<void(const RunVehicle& kt, const RunVehicle& vis, int pairNumber, int pairTotal)>
        pairStarted;
    // The comparison's position in the pair's grid: at most every 40 ms, and with the
    // grid's count at the end of each pair.
    std::function<void(int gridIndex)> gridProgress;
    // A row could not be written; the comparison goes on.
    std::function<void(const QString& message)> rowWriteFailed;
};

// One report run: fetches the checkpoint then the visitor tracks, prepares the result
// table, reads the parameters, lays out the grid, compares every pair and returns the
// rows sorted. Bad parameters or period throw AppError before any comparison; a
// dispatcher failure outside the trip hand-over throws TrackFetchError; running out of
// memory anywhere in the run (hooks included) throws OutOfMemoryError; a stop requested in
// input.stop throws RunAbandoned, leaving the dispatcher link ready for the next run (the
// calls planned and the hand-overs asked for are dropped, their answers ignored).
ResultRows runMeetingReport(IKalvatrekAutomation& automation, const RunInput& input,
                            const RunHooks& hooks);
// The same run with its rows kept compact, for outputs that write them one by one.
MeetingRows runMeetingRows(IKalvatrekAutomation& automation, const RunInput& input,
                           const RunHooks& hooks);
