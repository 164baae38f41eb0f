#pragma once

#include "checklistmodel.h"

#include <QString>
#include <cstdint>
#include <functional>
#include <vector>

// The operations on the catalogue (cblCarsList) and the two selection lists
// (cblKT, cblVisitors). Invariants kept for the two selection lists together:
// a vehicle (by Device) has at most one item in both lists combined, groups are
// told apart by header text alone (exact, case-sensitive), and a header always
// has at least one vehicle item below it once a removal is done.
//
// Header marks: 1 = the next click on the header checks its group. Catalogue
// headers start at 1, headers in the selection lists at 0.
class SelectionLists
{
public:
    // Shows a modal message with an empty title and an OK button only.
    using MessageHook = std::function<void(const QString& text)>;

    SelectionLists(CheckListModel& catalogue, CheckListModel& checkpoints, CheckListModel& visitors,
                   MessageHook showMessage = {})
        : m_catalogue(catalogue), m_checkpoints(checkpoints), m_visitors(visitors),
          m_showMessage(std::move(showMessage))
    {
    }

    // Which catalogue rows the user sees, by catalogue row; every row when not set. Ticking a
    // header, ">>" and the unticking after it act on the rows shown; a tick on a hidden
    // vehicle stays where it is.
    using ShownHook = std::function<bool(int catalogueRow)>;
    void setCatalogueShown(ShownHook shown) { m_catalogueShown = std::move(shown); }

    CheckListModel& catalogue() { return m_catalogue; }
    CheckListModel& checkpoints() { return m_checkpoints; }
    CheckListModel& visitors() { return m_visitors; }

    // Moves the checked catalogue vehicles that are shown and in neither selection list
    // into target, each under its catalogue group's header, checked; then
    // unchecks the shown catalogue vehicles. Reports when nothing shown is checked.
    void AddCheckedCars(CheckListModel& target);
    // Deletes the checked vehicle items of list and then its empty headers.
    // Reports when nothing is checked.
    void RemoveCheckedCars(CheckListModel& list);
    // Checks the first catalogue vehicle of each device and moves the checked catalogue
    // vehicles into target, shown or not, as ">>" would without a filter (nothing is reported
    // when none is checked).
    // Returns the devices the catalogue does not hold, in the order given.
    std::vector<int32_t> AddDevices(CheckListModel& target, const std::vector<int32_t>& devices);
    // A click on the header at selectedIndex checks (mark 1) or unchecks its
    // group's vehicles (in the catalogue: those shown) and flips the mark. -1 means nothing
    // is selected.
    void cblClick(CheckListModel& list, int selectedIndex);

    // Checked vehicle items; headers never count.
    static int CountCheckedCars(const CheckListModel& list);
    // True if no item of cblKT or cblVisitors carries the Device of the
    // catalogue vehicle at catalogueIndex.
    bool IsCarFree(int catalogueIndex) const;
    static bool IsGroupAbsent(const QString& groupName, const CheckListModel& list);
    // Index of the first header after the header named groupName; 0 when that
    // header is the last one or missing (callers then append at the end).
    static int FindGroupEnd(const QString& groupName, const CheckListModel& list);
    // Unchecks every catalogue vehicle (those shown, unless allRows) and sets every catalogue
    // header's mark to 1.
    void ResetCarsList(bool allRows = false);
    // Deletes every header that has no vehicle item below it before the next
    // header or the end of the list.
    static void RemoveEmptyGroups(CheckListModel& list);

    static constexpr int kCheckGroupMark = 1;
    static constexpr int kUncheckGroupMark = 0;

private:
    void message(const QString& text) const;
    bool shownInCatalogue(int row) const { return !m_catalogueShown || m_catalogueShown(row); }
    void addCheckedCars(CheckListModel& target, bool shownOnly);
    // The row of the first vehicle item of device in list, or -1.
    static int findDevice(const CheckListModel& list, int32_t device);
    static bool holdsDevice(const CheckListModel& list, int32_t device);

    CheckListModel& m_catalogue;
    CheckListModel& m_checkpoints;
    CheckListModel& m_visitors;
    MessageHook m_showMessage;
    ShownHook m_catalogueShown;
};
