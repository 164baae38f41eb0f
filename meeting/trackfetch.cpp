#include "trackfetch.h"

#include "apperror.h"
#include "automation.h"
#include "carsparams.h"

#include <QThread>
#include <algorithm>

std::optional<TTrackArray> fetchTrack(IKalvatrekAutomation& automation, const TCarsParams& car,
                                      const QString& beginText, const QString& endText, int vehicle,
                                      const FetchHooks& hooks)
{
    startTrackComputing(automation, car, beginText, endText);
    return takeComputedTrack(automation, vehicle, hooks);
}

void startTrackComputing(IKalvatrekAutomation& automation, const TCarsParams& car,
                         const QString& beginText, const QString& endText)
{
    automation.StartComputing(car.GroupFileName, car.Device, beginText, endText,
                              QStringLiteral("GSM"), 0);
    // Asked at once: the answer comes when the computation ends (or after a bounded wait), so
    // that it is mostly in by the time the track is taken over.
    automation.planCalls(IKalvatrekAutomation::CallPlan().computingBusy());
}

std::optional<TTrackArray> takeComputedTrack(IKalvatrekAutomation& automation, int vehicle,
                                             const FetchHooks& hooks)
{
    while (automation.ComputingBusy() != 0) {
        if (hooks.whileWaiting)
            hooks.whileWaiting();
        QThread::msleep(10);
    }
    // The usual answers, asked for at once: one trip or more, the first one's points. Asked
    // only once the computation is done: the dispatcher answers them only then, and the
    // wait above must go on calling whileWaiting.
    automation.planCalls(IKalvatrekAutomation::CallPlan().tripCount().selectTrip(1).tripFile());
    if (automation.TripsNum() <= 0)
        return std::nullopt;

    try {
        automation.setTripIndex(1); // only the first trip counts
        std::optional<IKalvatrekAutomation::TripValues> file = automation.TrackCrdsFile();
        IKalvatrekAutomation::TripValues trip =
            file ? *std::move(file) : automation.tripThroughArray();
        return makeTrack(std::move(trip.block), trip.count, trip.entries, vehicle);
    } catch (const AppError& error) {
        TripHandOverFailure failure{{}, error.message()};
        failure.tripsNum = QString::number(automation.TripsNum());
        if (hooks.tripHandOverFailed)
            hooks.tripHandOverFailed(failure);
        return std::nullopt;
    }
}

namespace {
// Devices asked for in one call: few enough to be computed long before the reply time-out,
// many enough that the calls cost nothing beside the points.
constexpr std::size_t kDevicesPerRequest = 32;
} // namespace

TrackStream::TrackStream(IKalvatrekAutomation& automation,
                         const std::vector<const TCarsParams*>& cars, const QString& beginText,
                         const QString& endText)
    : m_automation(automation)
{
    for (const TCarsParams* car : cars)
        m_request.devices.emplace_back(car->GroupFileName, car->Device);
    m_request.begin = beginText;
    m_request.end = endText;
    m_request.kind = QStringLiteral("GSM");
    try {
        // One call computing while the one before is read.
        m_active = sendNext();
        if (m_active)
            sendNext();
    } catch (const AppError&) {
        // An unreachable dispatcher: the vehicle-by-vehicle fetch meets it and names the vehicle.
        m_active = false;
    }
}

TrackStream::~TrackStream()
{
    m_automation.dropTripsRequests();
}

bool TrackStream::sendNext()
{
    if (m_sent >= m_request.devices.size())
        return true;
    IKalvatrekAutomation::TripsRequest part = m_request;
    const std::size_t end = std::min(m_sent + kDevicesPerRequest, m_request.devices.size());
    part.devices.assign(m_request.devices.begin() + std::ptrdiff_t(m_sent),
                        m_request.devices.begin() + std::ptrdiff_t(end));
    if (!m_automation.sendTripsRequest(part))
        return false;
    m_sent = end;
    return true;
}

std::optional<std::optional<TTrackArray>> TrackStream::take(int vehicle, const FetchHooks& hooks)
{
    if (!m_active)
        return std::nullopt;
    if (m_taken > 0 && m_taken % kDevicesPerRequest == 0)
        sendNext();
    const std::optional<int> trips = m_automation.takeTripCount(hooks.whileWaiting);
    if (!trips) {
        m_active = false;
        return std::nullopt;
    }
    ++m_taken;
    if (*trips <= 0)
        return std::optional<TTrackArray>();
    try {
        IKalvatrekAutomation::TripValues trip = m_automation.takeFirstTrip();
        return makeTrack(std::move(trip.block), trip.count, trip.entries, vehicle);
    } catch (const AppError& error) {
        if (hooks.tripHandOverFailed)
            hooks.tripHandOverFailed({QString::number(*trips), error.message()});
        return std::optional<TTrackArray>();
    }
}
