/*
 * Compares checkpoint tracks with visitor tracks on several threads and hands the meetings to the
 * caller's callbacks. Large runs that allow it go by cells, the others pair by pair, and with one
 * worker the pairwise comparison runs directly on the calling thread. Each worker takes all
 * checkpoints with a contiguous share of the visitors and keeps what it finds to itself. The
 * calling thread meanwhile reports progress, then joins the workers, rethrows the first failure,
 * and only after that hands out rows.
 */
#include "parallelcompare.h"

#include "apperror.h"

#include <QtGlobal>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <span>
#include <thread>

namespace {

// From this many pairs on, the comparison goes by cells: below it the pairwise comparison,
// which pays nothing for cells, is as fast.
constexpr std::size_t kPairsForCells = 20000;

// MOBILEKT_COMPARISON=pairwise keeps a run of any size on the pairwise comparison: the
// reference a large run's rows are checked against.
bool pairwiseAsked()
{
    // Read once, at the first call; a later change of the variable has no effect on the running
    // process.
    static const bool asked =
        qEnvironmentVariable("MOBILEKT_COMPARISON") == QLatin1String("pairwise");
    return asked;
}

// Keeps indexes rather than references, because the visitor tracks are moved between the list and
// the shares before the rows are handed out.
struct Meeting
{
    std::size_t checkpoint = 0;
    std::size_t visitor = 0; // in the whole visitor list
    double startDay = 0;
    double endDay = 0;
    MeetingPlace place;
};

// One worker's visitors, borrowed from the list, and what it found.
struct Share
{
    // The place of visitors[0] in the whole list; added to an index within the share, it gives the
    // index in the whole list.
    std::size_t firstVisitor = 0;
    std::vector<TTrackArray> visitors;
    std::vector<Meeting> meetings; // checkpoint by checkpoint, as compareTracks hands them out
};

// What the workers tell the calling thread.
struct Progress
{
    // Guards the other fields while the workers run. Once they are joined, the calling thread
    // reads failure without it.
    std::mutex mutex;
    std::condition_variable changed;
    int pairsCompared = 0;
    // Counted down by a failed worker too, so that waiting for 0 always comes to an end.
    int workersLeft = 0;
    std::exception_ptr failure;
};

// The comparison by cells, each worker taking every checkpoint track with a contiguous share
// of the visitor tracks; the calling thread reports the grid's progress of the slowest.
void compareByCellsInParallel(const std::vector<TTrackArray>& kt,
                              const std::vector<TTrackArray>& vis, const TimeGrid& grid,
                              const RunParameters& params, const ProximityCallbacks& callbacks,
                              int threads)
{
    // At least one worker even for a thread count of 0, and never more workers than visitors
    // unless there are none.
    const int workers = std::max(1, std::min<int>(threads, int(vis.size())));
    // Each worker writes only its own slot, so no lock is needed, but the vector must not be
    // resized while they run.
    std::vector<std::vector<FoundMeeting>> found(workers);
    std::vector<int> reached(workers, 0); // under the mutex
    Progress progress;
    progress.workersLeft = workers;
    std::vector<std::thread> pool;
    for (int w = 0; w < workers; ++w) {
        pool.emplace_back([&, w] {
            // The integer division spreads the remainder without gap or overlap: 10 visitors among
            // 4 workers give the bounds 0, 2, 5, 7 and 10.
            const std::size_t first = vis.size() * w / workers;
            const std::size_t end = vis.size() * (w + 1) / workers;
            try {
                found[w] = findMeetingsByCells(
                    kt, std::span<const TTrackArray>(vis).subspan(first, end - first), grid, params,
                    [&](int i) {
                        throwIfStopped(callbacks.stop);
                        const std::lock_guard lock(progress.mutex);
                        reached[w] = i;
                    });
                // The worker was given only its part of the list, so its visitor indexes start at
                // 0 and are shifted to the whole list here.
                for (FoundMeeting& meeting : found[w])
                    meeting.visitor += uint32_t(first);
            } catch (...) {
                // An exception that left the thread's function would end the program. The first
                // one is kept for the calling thread, later ones are dropped.
                const std::lock_guard lock(progress.mutex);
                if (!progress.failure)
                    progress.failure = std::current_exception();
            }
            const std::lock_guard lock(progress.mutex);
            --progress.workersLeft;
            progress.changed.notify_one();
        });
    }
    const auto joinAll = [&] {
        for (std::thread& worker : pool)
            worker.join();
    };
    try {
        int reported = -1;
        for (bool done = false; !done;) {
            int slowest = 0;
            {
                std::unique_lock lock(progress.mutex);
                // Checking the count under the lock keeps a last notification from being missed.
                // The 40 ms limit is needed because changes of reached are not notified.
                if (progress.workersLeft > 0)
                    progress.changed.wait_for(lock, std::chrono::milliseconds(40));
                done = progress.workersLeft == 0 || progress.failure;
                slowest = *std::min_element(reached.begin(), reached.end());
            }
            // Called without the lock, so a slow callback does not hold up the workers. With
            // workers at 7, 3 and 9 it reports 3, and a value is never reported twice.
            if (callbacks.gridProgress && slowest > reported && !done) {
                reported = slowest;
                callbacks.gridProgress(slowest);
            }
        }
    } catch (...) {
        // The callback may throw. The threads must be joined first: they use local variables of
        // this function, and destroying a joinable std::thread ends the program.
        joinAll();
        throw;
    }
    joinAll();
    if (progress.failure)
        std::rethrow_exception(progress.failure);

    std::vector<FoundMeeting> meetings;
    std::size_t count = 0;
    for (const auto& share : found)
        count += share.size();
    meetings.reserve(count);
    for (auto& share : found) {
        meetings.insert(meetings.end(), share.begin(), share.end());
        // Frees each share as soon as it is copied, so the found meetings are not all held twice.
        share = {};
    }
    handOutMeetings(kt, vis, grid, params, callbacks, meetings, workers);
}

} // namespace

void compareTracksInParallel(const std::vector<TTrackArray>& kt, std::vector<TTrackArray>& vis,
                             const TimeGrid& grid, const RunParameters& params,
                             const ProximityCallbacks& callbacks, int threads)
{
    // 100 checkpoints with 200 visitors just reach the limit. cellsCanCompare is asked last, only
    // when the other conditions hold.
    if (kt.size() * vis.size() >= kPairsForCells && !pairwiseAsked() &&
        cellsCanCompare(kt, vis, grid)) {
        compareByCellsInParallel(kt, vis, grid, params, callbacks, threads);
        return;
    }
    const int workers = std::min<int>(threads, int(vis.size()));
    if (workers <= 1 || kt.empty()) {
        compareTracks(kt, vis, grid, params, callbacks);
        return;
    }

    // Stand-ins name the visitors to the progress callbacks while the tracks are lent out.
    std::vector<TTrackArray> standIns(vis.size());
    for (std::size_t v = 0; v < vis.size(); ++v)
        standIns[v].vehicle = vis[v].vehicle;
    std::vector<Share> shares(workers);
    for (int w = 0; w < workers; ++w) {
        Share& share = shares[w];
        share.firstVisitor = vis.size() * w / workers;
        const std::size_t end = vis.size() * (w + 1) / workers;
        // The tracks are moved, not copied, so the elements of vis must not be read until giveBack
        // has run.
        for (std::size_t v = share.firstVisitor; v < end; ++v)
            share.visitors.push_back(std::move(vis[v]));
    }
    // Puts every track back at its old index. joinAll calls it, so the caller's list is whole
    // again even when the comparison ends with an exception.
    const auto giveBack = [&] {
        for (Share& share : shares)
            for (std::size_t i = 0; i < share.visitors.size(); ++i)
                vis[share.firstVisitor + i] = std::move(share.visitors[i]);
    };

    Progress progress;
    progress.workersLeft = workers;
    const auto compareShare = [&](Share& share) {
        // Workers get their own callbacks that only record. The caller's addRow, pairStarted and
        // gridProgress therefore run on the calling thread alone.
        ProximityCallbacks worker;
        worker.keepPaths = callbacks.keepPaths;
        worker.keepPlaces = callbacks.keepPlaces;
        worker.stop = callbacks.stop;
        if (callbacks.addRow) {
            worker.addRow = [&](const TTrackArray& checkpoint, const TTrackArray& visitor,
                                double start, double end, const MeetingPlace& place) {
                // The indexes come from pointer distances, so the references must be to the
                // elements of kt and share.visitors themselves, not to copies. With firstVisitor
                // 5, the share's third track gets index 7. No lock is needed, as the share belongs
                // to one worker.
                share.meetings.push_back(
                    {std::size_t(&checkpoint - kt.data()),
                     share.firstVisitor + std::size_t(&visitor - share.visitors.data()), start, end,
                     place});
            };
        }
        worker.pairStarted = [&](const TTrackArray&, const TTrackArray&, int number, int) {
            if (number > 1) { // the one before it is done
                const std::lock_guard lock(progress.mutex);
                ++progress.pairsCompared;
                progress.changed.notify_one();
            }
        };
        compareTracks(kt, share.visitors, grid, params, worker);
        const std::lock_guard lock(progress.mutex);
        // Counts the share's last pair, which no later start announces: of three pairs, the starts
        // of the second and third count two and this adds the third.
        ++progress.pairsCompared;
    };
    std::vector<std::thread> pool;
    for (Share& share : shares) {
        pool.emplace_back([&] {
            try {
                compareShare(share);
            } catch (...) {
                const std::lock_guard lock(progress.mutex);
                if (!progress.failure)
                    progress.failure = std::current_exception();
            }
            const std::lock_guard lock(progress.mutex);
            --progress.workersLeft;
            progress.changed.notify_one();
        });
    }
    // The tracks go back only after all workers have ended, since they read them until then.
    const auto joinAll = [&] {
        for (std::thread& worker : pool)
            worker.join();
        giveBack();
    };

    // Progress in pair order, at most every 40 ms.
    try {
        const int pairTotal = int(kt.size() * vis.size());
        int reported = 0;
        for (bool done = false; !done;) {
            int compared = 0;
            {
                std::unique_lock lock(progress.mutex);
                if (progress.workersLeft > 0)
                    progress.changed.wait_for(lock, std::chrono::milliseconds(40));
                // After a failure no further pairs are reported, but the loop still waits for all
                // workers to finish.
                compared = progress.failure ? reported : progress.pairsCompared;
                done = progress.workersLeft == 0;
            }
            // The count says how many pairs are done, not which ones, so they are announced in
            // list order. With 3 visitors, reported 4 names checkpoint index 1 and visitor index 1
            // as pair 5.
            for (; reported < compared && reported < pairTotal; ++reported) {
                if (callbacks.pairStarted)
                    callbacks.pairStarted(kt[reported / vis.size()],
                                          standIns[reported % vis.size()], reported + 1, pairTotal);
                if (callbacks.gridProgress)
                    callbacks.gridProgress(grid.count);
            }
        }
    } catch (...) {
        joinAll();
        throw;
    }
    // Has to come before the rows are handed out, because addRow is given tracks from vis.
    joinAll();
    if (progress.failure)
        std::rethrow_exception(progress.failure);

    // The single-threaded order: checkpoint by checkpoint, visitors in list order.
    std::vector<const Meeting*> ordered;
    for (const Share& share : shares)
        for (const Meeting& meeting : share.meetings)
            ordered.push_back(&meeting);
    // A stable sort keeps several meetings of one pair in the order they were found. Pointers are
    // sorted, so the recorded paths are not moved about.
    std::stable_sort(ordered.begin(), ordered.end(), [](const Meeting* a, const Meeting* b) {
        return a->checkpoint != b->checkpoint ? a->checkpoint < b->checkpoint
                                              : a->visitor < b->visitor;
    });
    for (const Meeting* meeting : ordered) {
        try {
            if (callbacks.addRow)
                callbacks.addRow(kt[meeting->checkpoint], vis[meeting->visitor], meeting->startDay,
                                 meeting->endDay, meeting->place);
        } catch (const AppError& error) {
            // A row that fails with an AppError is reported and the next ones still follow; any
            // other exception ends the hand-out.
            if (callbacks.rowWriteFailed)
                callbacks.rowWriteFailed(error.message());
        }
    }
}
