/*
 * Exercises SelectionLists, which takes ticked vehicles from a catalogue into two selection lists,
 * kt and vis, and removes them again. Each test writes its starting lists as short strings,
 * Fixture parses them into CheckListModels, one or more operations run, and describe turns the
 * result back into the same notation for comparison. Messages are collected in f.messages, so
 * silence can be checked as well as text. Selection lists borrow the catalogue's records, which is
 * why the catalogue has to be filled first. Header marks are not part of the notation and are
 * compared separately.
 */
#include "cataloguefilter.h"
#include "listsfixture.h"

#include <QTest>

namespace {

// Lists are written as words: "[Name]" is a header, "101" an unchecked vehicle
// with Device 101, "101*" a checked one. A vehicle's text is its Device.
struct Fixture : ListsFixture
{
    // Catalogue headers start with the mark for checking, and each vehicle word gets a record of
    // its own, so a Device written twice stands there with two records.
    explicit Fixture(const QString& catalogueWords)
    {
        fill(catalogue, catalogueWords, SelectionLists::kCheckGroupMark, true);
    }

    // Vehicles of a selection list share the first catalogue record of their Device.
    void fillSelection(CheckListModel& list, const QString& words)
    {
        // Every Device in words has to be in the catalogue already, since its record is looked up
        // there.
        fill(list, words, SelectionLists::kUncheckGroupMark, false);
    }

    // Row of the given occurrence of a Device, counted from 0, or -1. The counter falls only on a
    // matching vehicle, because && stops at the first false test: in "[G1] 101 102 [G2] 101 201",
    // catalogueIndex(101, 1) passes row 1, leaving 0, and returns row 4. Headers are ruled out
    // before car is read.
    int catalogueIndex(int device, int occurrence = 0) const
    {
        for (int i = 0; i < catalogue.count(); ++i) {
            const CheckListItem& entry = catalogue.item(i);
            if (!entry.header && entry.car->Device == device && occurrence-- == 0)
                return i;
        }
        return -1;
    }

    void checkInCatalogue(std::initializer_list<int> devices)
    {
        for (const int device : devices)
            catalogue.setChecked(catalogueIndex(device), true);
    }

private:
    // Words are split at blanks, so a group name cannot contain one. Vehicles before the first
    // header get an empty group.
    void fill(CheckListModel& list, const QString& words, int headerMark, bool newRecords)
    {
        QString group;
        for (const QString& word : words.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
            if (word.startsWith(QLatin1Char('['))) {
                // Drops the brackets: "[G1]" has 4 characters, and mid(1, 2) gives G1; "[]" gives
                // an empty name.
                group = word.mid(1, word.size() - 2);
                list.append(CheckListModel::headerItem(group, headerMark));
                continue;
            }
            const bool checked = word.endsWith(QLatin1Char('*'));
            const int device = QString(word).remove(QLatin1Char('*')).toInt();
            // A catalogue word makes a record; a selection word reuses the one in the catalogue,
            // so that pointers match as they do after a real addition.
            const TCarsParams* car =
                newRecords ? record(device, group) : catalogue.item(catalogueIndex(device)).car;
            list.append(CheckListModel::vehicleItem(QString::number(device), car, checked));
        }
    }
};

// The inverse of fill, so a list left untouched compares equal to the words it was built from. A
// header's tick and mark do not show up here.
QString describe(const CheckListModel& list)
{
    QStringList words;
    for (int i = 0; i < list.count(); ++i) {
        const CheckListItem& entry = list.item(i);
        if (entry.header)
            words.append(QLatin1Char('[') + entry.text + QLatin1Char(']'));
        else
            words.append(entry.text + (entry.checked ? QStringLiteral("*") : QString()));
    }
    return words.join(QLatin1Char(' '));
}

// The mark tells what the next click on the header does: 1, kCheckGroupMark, ticks its block and
// 0, kUncheckGroupMark, unticks it.
QList<int> headerMarks(const CheckListModel& list)
{
    QList<int> marks;
    for (int i = 0; i < list.count(); ++i) {
        if (list.item(i).header)
            marks.append(list.item(i).mark);
    }
    return marks;
}

const QString kNothingToAdd = QStringLiteral("Не выбрано ни одного ТС для добавления");
const QString kNothingToRemove = QStringLiteral("Не выбрано ни одного ТС для удаления");

} // namespace

// Qt Test runs the private slots in order of declaration and calls a slot's _data partner first to
// fill its table. No list is carried over from one test to the next, as each builds its own
// Fixture for every row.
class TestSelectionLists : public QObject
{
    Q_OBJECT

private slots:
    void addCheckedCars_data();
    void addCheckedCars();
    void addResetsCatalogue();
    void addWithNothingChecked();
    void addDevices_data();
    void addDevices();
    void removeCheckedCars_data();
    void removeCheckedCars();
    void removeWithNothingChecked_data();
    void removeWithNothingChecked();
    void removeEmptyGroups_data();
    void removeEmptyGroups();
    void findGroupEnd_data();
    void findGroupEnd();
    void headerClicksInCatalogue();
    void headerClicksInSelectionList();
    void clicksOnNonHeaders();
    void carInEitherListIsNotFree();
    void filteredCatalogue_data();
    void filteredCatalogue();
    void catalogueMarksFollowTheLists();
};

void TestSelectionLists::addCheckedCars_data()
{
    QTest::addColumn<QString>("catalogue");
    QTest::addColumn<QString>("ktBefore");
    QTest::addColumn<QString>("visBefore");
    QTest::addColumn<QList<int>>("checked"); // catalogue indexes
    QTest::addColumn<QString>("ktAfter");

    const QString twoGroups = QStringLiteral("[G1] 101 102 [G2] 201 202");
    // Rows are 0 [G1], 1 101, 2 102, 3 [G2], 4 201, 5 202. They are ticked as 5, then 1, yet 101
    // comes first: additions follow catalogue order, not the order of ticking.
    QTest::newRow("new groups go to the end with their headers")
        << twoGroups << ""
        << "" << QList<int>{5, 1} << "[G1] 101* [G2] 202*";
    QTest::newRow("unchecked catalogue vehicles stay out") << twoGroups << ""
                                                           << "" << QList<int>{2} << "[G1] 102*";
    // Row 2 is 102; the G1 block in kt ends at row 2, where [G2] stands, so 102 goes in there and
    // pushes that header down.
    QTest::newRow("inserted at the end of its block, before the next header")
        << twoGroups << "[G1] 101 [G2] 201"
        << "" << QList<int>{2} << "[G1] 101 102* [G2] 201";
    // Each insertion moves the rows after it: 102 entering at row 2 shifts [G2] from 2 to 3, so
    // the place for 202 has to allow for that.
    QTest::newRow("into several groups and new ones at once")
        << "[G1] 101 102 [G2] 201 202 [G3] 301"
        << "[G1] 101 [G2] 201"
        << "" << QList<int>{2, 5, 7} << "[G1] 101 102* [G2] 201 202* [G3] 301*";
    QTest::newRow("appended when its block is the last")
        << twoGroups << "[G1] 101 [G2] 201"
        << "" << QList<int>{5} << "[G1] 101 [G2] 201 202*";
    // A vehicle held by vis is not taken into kt as well, and the refusal is silent.
    QTest::newRow("already a visitor: not added") << twoGroups << ""
                                                  << "[G1] 101" << QList<int>{1} << "";
    // The 101 already there keeps its unticked state; only newcomers arrive ticked.
    QTest::newRow("already a checkpoint: not added twice")
        << twoGroups << "[G1] 101"
        << "" << QList<int>{1, 2} << "[G1] 101 102*";
    // Rows 1 and 4 are both 101. Once the first is in, the second is no longer free, and no [G2]
    // header may be left behind for it.
    QTest::newRow("vehicle in two groups: added once, under the first")
        << "[G1] 101 [G2] 201 101"
        << ""
        << "" << QList<int>{1, 4} << "[G1] 101*";
    QTest::newRow("same-named groups share one header")
        << "[A] 1 [B] 2 [A] 3"
        << ""
        << "" << QList<int>{1, 3, 5} << "[A] 1* 3* [B] 2*";
    QTest::newRow("group names are case-sensitive")
        << "[Fleet] 1 [fleet] 2"
        << ""
        << "" << QList<int>{1, 3} << "[Fleet] 1* [fleet] 2*";
    QTest::newRow("vehicle before any header goes under an empty-named header")
        << "7 [G] 8"
        << ""
        << "" << QList<int>{0, 2} << "[] 7* [G] 8*";
}

void TestSelectionLists::addCheckedCars()
{
    QFETCH(QString, catalogue);
    QFETCH(QString, ktBefore);
    QFETCH(QString, visBefore);
    QFETCH(QList<int>, checked);
    QFETCH(QString, ktAfter);

    Fixture f(catalogue);
    f.fillSelection(f.kt, ktBefore);
    f.fillSelection(f.vis, visBefore);
    for (const int index : checked)
        f.catalogue.setChecked(index, true);

    f.lists.AddCheckedCars(f.kt);

    QCOMPARE(describe(f.kt), ktAfter);
    QCOMPARE(describe(f.vis), visBefore);
    QVERIFY(f.messages.isEmpty());
    // Vehicles that were refused are unticked in the catalogue as well.
    QCOMPARE(SelectionLists::CountCheckedCars(f.catalogue), 0);
    // New vehicles arrive ticked, so the first click on a header has to untick them.
    for (const int mark : headerMarks(f.kt))
        QCOMPARE(mark, SelectionLists::kUncheckGroupMark);
}

void TestSelectionLists::addResetsCatalogue()
{
    Fixture f(QStringLiteral("[G1] 101 [G2] 201"));
    f.catalogue.setMark(0, SelectionLists::kUncheckGroupMark);
    f.checkInCatalogue({101, 201});
    f.lists.AddCheckedCars(f.vis);
    QCOMPARE(describe(f.catalogue), QStringLiteral("[G1] 101 [G2] 201"));
    QCOMPARE(headerMarks(f.catalogue), (QList<int>{1, 1}));
    // Same pointer, not an equal copy: the list refers to the catalogue's record.
    QCOMPARE(f.vis.item(1).car, f.catalogue.item(1).car);
}

void TestSelectionLists::addWithNothingChecked()
{
    Fixture f(QStringLiteral("[G1] 101"));
    f.fillSelection(f.kt, QStringLiteral("[G1] 101*"));
    f.catalogue.setChecked(0, true); // a header's check state never counts
    f.catalogue.setMark(0, SelectionLists::kUncheckGroupMark);

    f.lists.AddCheckedCars(f.kt);

    QCOMPARE(f.messages, QStringList{kNothingToAdd});
    QCOMPARE(describe(f.kt), QStringLiteral("[G1] 101*"));
    // With nothing to add the catalogue is not reset, so the mark set above stays 0.
    QCOMPARE(headerMarks(f.catalogue), QList<int>{0});
}

// Devices are looked up by their first catalogue vehicle; unknown ones come back and an
// empty outcome reports nothing.
void TestSelectionLists::addDevices_data()
{
    QTest::addColumn<QList<int>>("devices");
    QTest::addColumn<QString>("checkpoints");
    QTest::addColumn<QList<int>>("unknown");

    // Asked for as 201, 102, they land in catalogue order, while unknown devices come back in the
    // order asked.
    QTest::newRow("known devices") << QList<int>{201, 102} << "[G1] 102* [G2] 201*" << QList<int>{};
    QTest::newRow("first of a twice-listed device")
        << QList<int>{101} << "[G1] 101*" << QList<int>{};
    QTest::newRow("unknown devices in order")
        << QList<int>{9, 201, 7} << "[G2] 201*" << QList<int>{9, 7};
    QTest::newRow("nothing known") << QList<int>{9} << "" << QList<int>{9};
}

void TestSelectionLists::addDevices()
{
    QFETCH(QList<int>, devices);
    QFETCH(QString, checkpoints);
    QFETCH(QList<int>, unknown);
    Fixture f(QStringLiteral("[G1] 101 102 [G2] 201 101"));

    const std::vector<int32_t> missing =
        f.lists.AddDevices(f.kt, std::vector<int32_t>(devices.cbegin(), devices.cend()));

    QCOMPARE(QList<int>(missing.cbegin(), missing.cend()), unknown);
    QCOMPARE(describe(f.kt), checkpoints);
    QVERIFY(f.messages.isEmpty());
}

void TestSelectionLists::removeCheckedCars_data()
{
    QTest::addColumn<QString>("before");
    QTest::addColumn<QString>("after");

    QTest::newRow("everything checked: the list empties") << "[G1] 101* 102* [G2] 201*"
                                                          << "";
    QTest::newRow("only checked ones go") << "[G1] 101* 102 [G2] 201"
                                          << "[G1] 102 [G2] 201";
    QTest::newRow("a group left empty loses its header") << "[G1] 101 [G2] 201* 202* [G3] 301"
                                                         << "[G1] 101 [G3] 301";
    QTest::newRow("last group emptied") << "[G1] 101 [G2] 201*"
                                        << "[G1] 101";
    // Every second vehicle of G4 goes, from 401 to 417, so kept and removed rows alternate and row
    // numbers shift after each removal.
    QTest::newRow("checked ones scattered over many runs")
        << "[G1] 101* 102* [G2] 201 [G4] 401* 402 403* 404 405* 406 407* 408 409* 410 411* 412 "
           "413* 414 415* 416 417* 418"
        << "[G2] 201 [G4] 402 404 406 408 410 412 414 416 418";
}

void TestSelectionLists::removeCheckedCars()
{
    QFETCH(QString, before);
    QFETCH(QString, after);

    Fixture f(QStringLiteral("[G1] 101 102 [G2] 201 202 [G3] 301 [G4] 401 402 403 404 405 406 407 "
                             "408 409 410 411 412 413 414 415 416 417 418"));
    f.fillSelection(f.vis, before);
    f.lists.RemoveCheckedCars(f.vis);
    QCOMPARE(describe(f.vis), after);
    QVERIFY(f.messages.isEmpty());
}

void TestSelectionLists::removeWithNothingChecked_data()
{
    QTest::addColumn<QString>("list");
    QTest::newRow("empty list") << "";
    QTest::newRow("all unchecked") << "[G1] 101 102";
}

void TestSelectionLists::removeWithNothingChecked()
{
    QFETCH(QString, list);
    Fixture f(QStringLiteral("[G1] 101 102"));
    f.fillSelection(f.kt, list);
    f.lists.RemoveCheckedCars(f.kt);
    QCOMPARE(f.messages, QStringList{kNothingToRemove});
    QCOMPARE(describe(f.kt), list);
}

void TestSelectionLists::removeEmptyGroups_data()
{
    QTest::addColumn<QString>("before");
    QTest::addColumn<QString>("after");

    QTest::newRow("nothing to delete") << "[A] 1 [B] 2"
                                       << "[A] 1 [B] 2";
    QTest::newRow("header at the end") << "[A] 1 [B]"
                                       << "[A] 1";
    QTest::newRow("header at the start") << "[A] [B] 2"
                                         << "[B] 2";
    // A header is empty when the next row is a header or the list ends. Here [B] and [C] are
    // followed by headers, as is [E], and [F] is last, so four go and [A] and [D] stay.
    QTest::newRow("run of empty headers") << "[A] 1 [B] [C] [D] 4 [E] [F]"
                                          << "[A] 1 [D] 4";
    QTest::newRow("headers only") << "[A] [B]"
                                  << "";
    QTest::newRow("vehicles before the first header stay") << "1 [A]"
                                                           << "1";
    QTest::newRow("empty headers scattered over many runs")
        << "[A] [B] 2 [C] [D] 4 [E] [F] 6 [G] [H] 8 [I] [J] 10 [K] [L] 12 [M] [N] 14 [O] [P] 16 "
           "[Q] [R] 18 [S]"
        << "[B] 2 [D] 4 [F] 6 [H] 8 [J] 10 [L] 12 [N] 14 [P] 16 [R] 18";
}

void TestSelectionLists::removeEmptyGroups()
{
    QFETCH(QString, before);
    QFETCH(QString, after);
    // No headers are needed: this catalogue only lends its records to the list under test.
    Fixture f(QStringLiteral("1 2 4 6 8 10 12 14 16 18"));
    f.fillSelection(f.kt, before);
    SelectionLists::RemoveEmptyGroups(f.kt);
    QCOMPARE(describe(f.kt), after);
}

// The end is the row of the next header, the place to insert a vehicle into the block. 0 stands
// both for a block that runs to the end of the list and for a missing group; it cannot be a real
// end, since the group's own header comes before it. IsGroupAbsent tells the two apart.
void TestSelectionLists::findGroupEnd_data()
{
    QTest::addColumn<QString>("group");
    QTest::addColumn<int>("end");
    QTest::addColumn<bool>("absent");

    // List: [A] 1 [B] 2 [A] 3 [C]
    QTest::newRow("first of two same-named headers") << "A" << 2 << false;
    // Rows are 0 [A], 1, 2 [B], 3, 4 [A], 5, 6 [C]: the block of B ends at 4, where the second A
    // starts.
    QTest::newRow("middle block") << "B" << 4 << false;
    QTest::newRow("last header") << "C" << 0 << false;
    QTest::newRow("missing") << "D" << 0 << true;
    QTest::newRow("other case") << "a" << 0 << true;
}

void TestSelectionLists::findGroupEnd()
{
    QFETCH(QString, group);
    QFETCH(int, end);
    QFETCH(bool, absent);
    Fixture f(QStringLiteral("1 2 3"));
    f.fillSelection(f.kt, QStringLiteral("[A] 1 [B] 2 [A] 3 [C]"));
    QCOMPARE(SelectionLists::FindGroupEnd(group, f.kt), end);
    QCOMPARE(SelectionLists::IsGroupAbsent(group, f.kt), absent);
}

void TestSelectionLists::headerClicksInCatalogue()
{
    Fixture f(QStringLiteral("[G1] 101 102 [G2] 201"));
    // The mark starts at 1, so the first click ticks the block and turns the mark to 0, and the
    // second undoes both.
    f.lists.cblClick(f.catalogue, 0);
    QCOMPARE(describe(f.catalogue), QStringLiteral("[G1] 101* 102* [G2] 201"));
    f.lists.cblClick(f.catalogue, 0);
    QCOMPARE(describe(f.catalogue), QStringLiteral("[G1] 101 102 [G2] 201"));

    // After ">>" the mark is back at 1, so the next click checks again.
    f.lists.cblClick(f.catalogue, 3);
    QCOMPARE(headerMarks(f.catalogue), (QList<int>{1, 0}));
    f.lists.AddCheckedCars(f.kt);
    QCOMPARE(headerMarks(f.catalogue), (QList<int>{1, 1}));
    f.lists.cblClick(f.catalogue, 3);
    QCOMPARE(describe(f.catalogue), QStringLiteral("[G1] 101 102 [G2] 201*"));
}

void TestSelectionLists::headerClicksInSelectionList()
{
    Fixture f(QStringLiteral("[G1] 101 102 [G2] 201"));
    f.checkInCatalogue({101, 102, 201});
    f.lists.AddCheckedCars(f.vis);
    // AddCheckedCars leaves the vehicles ticked and the marks at 0, so the first click here
    // unticks, the reverse of the catalogue.
    f.lists.cblClick(f.vis, 0);
    QCOMPARE(describe(f.vis), QStringLiteral("[G1] 101 102 [G2] 201*"));
    f.lists.cblClick(f.vis, 0);
    QCOMPARE(describe(f.vis), QStringLiteral("[G1] 101* 102* [G2] 201*"));
}

void TestSelectionLists::clicksOnNonHeaders()
{
    Fixture f(QStringLiteral("[G1] 101 102"));
    // No row, a vehicle, and one past the end, as the catalogue has rows 0 to 2.
    for (const int index : {-1, 1, 3}) {
        f.lists.cblClick(f.catalogue, index);
        QCOMPARE(describe(f.catalogue), QStringLiteral("[G1] 101 102"));
        QCOMPARE(headerMarks(f.catalogue), QList<int>{1});
    }
}

void TestSelectionLists::carInEitherListIsNotFree()
{
    // Device 101 stands twice in the catalogue, with two records.
    Fixture f(QStringLiteral("[G1] 101 102 [G2] 101 201"));
    f.fillSelection(f.vis, QStringLiteral("[G1] 101"));
    f.fillSelection(f.kt, QStringLiteral("[G2] 201"));
    QVERIFY(!f.lists.IsCarFree(f.catalogueIndex(101)));
    // vis holds the record from row 1, yet row 4 with its other record is taken too: the
    // comparison goes by Device, not by pointer.
    QVERIFY(!f.lists.IsCarFree(f.catalogueIndex(101, 1)));
    QVERIFY(!f.lists.IsCarFree(f.catalogueIndex(201)));
    QVERIFY(f.lists.IsCarFree(f.catalogueIndex(102)));
}

// The catalogue narrowed by a filter: ticking a header, ">>" and the unticking after it act
// on the vehicles shown; ticks on hidden ones stay. Actions: "add" (">>" to the checkpoints),
// "click N" (a click on catalogue row N), "load D..." (devices opened from a selection file).
void TestSelectionLists::filteredCatalogue_data()
{
    QTest::addColumn<QString>("catalogue");
    QTest::addColumn<QString>("filter");
    QTest::addColumn<QStringList>("actions");
    QTest::addColumn<QString>("catalogueAfter");
    QTest::addColumn<QString>("checkpointsAfter");
    QTest::addColumn<QStringList>("messages");

    QTest::newRow("shown ticks go, hidden ticks stay")
        << "[G1] 101* 102* [G2] 201* 202"
        << "G2" << QStringList{"add"} << "[G1] 101* 102* [G2] 201 202"
        << "[G2] 201*" << QStringList{};
    QTest::newRow("only hidden ticks: nothing to add")
        << "[G1] 101* [G2] 201"
        << "G2" << QStringList{"add"} << "[G1] 101* [G2] 201"
        << "" << QStringList{kNothingToAdd};
    // Filter 102 shows rows 0 and 2, so the click on row 0 reaches 102 and passes over 101 and
    // 103.
    QTest::newRow("a header ticks the shown vehicles of its block")
        << "[G1] 101 102 103 [G2] 201"
        << "102" << QStringList{"click 0"} << "[G1] 101 102* 103 [G2] 201"
        << "" << QStringList{};
    QTest::newRow("and unticks them, hidden ticks kept")
        << "[G1] 101* 102 103* [G2] 201"
        << "102" << QStringList{"click 0", "click 0"} << "[G1] 101* 102 103* [G2] 201"
        << "" << QStringList{};
    QTest::newRow("a header ticked, then >>")
        << "[G1] 101 102 [G2] 201* 202"
        << "10" << QStringList{"click 0", "add"} << "[G1] 101 102 [G2] 201* 202"
        << "[G1] 101* 102*" << QStringList{};
    // Unlike >>, AddDevices does not depend on which rows are shown.
    QTest::newRow("an opened selection takes hidden vehicles too")
        << "[G1] 101 [G2] 201"
        << "G2" << QStringList{"load 101 201"} << "[G1] 101 [G2] 201"
        << "[G1] 101* [G2] 201*" << QStringList{};
}

void TestSelectionLists::filteredCatalogue()
{
    QFETCH(QString, catalogue);
    QFETCH(QString, filter);
    QFETCH(QStringList, actions);
    QFETCH(QString, catalogueAfter);
    QFETCH(QString, checkpointsAfter);
    QFETCH(QStringList, messages);

    Fixture f(catalogue);
    // Worked out once for the whole action list; this stays valid because no action adds or
    // removes catalogue rows. The lists ask by catalogue row, and at() throws for a row out of
    // range.
    const std::vector<bool> shown = catalogueRowsShown(f.catalogue, filter);
    f.lists.setCatalogueShown([&shown](int row) { return shown.at(std::size_t(row)); });
    for (const QString& action : actions) {
        QStringList words = action.split(QLatin1Char(' '));
        const QString verb = words.takeFirst();
        if (verb == QLatin1String("add")) {
            f.lists.AddCheckedCars(f.kt);
        } else if (verb == QLatin1String("click")) {
            f.lists.cblClick(f.catalogue, words.at(0).toInt());
        } else {
            std::vector<int32_t> devices;
            for (const QString& word : words)
                devices.push_back(word.toInt());
            f.lists.AddDevices(f.kt, devices);
        }
    }
    QCOMPARE(describe(f.catalogue), catalogueAfter);
    QCOMPARE(describe(f.kt), checkpointsAfter);
    QCOMPARE(f.messages, messages);
}

// The catalogue's marks of the list holding each vehicle follow the lists through additions,
// removals in runs and scattered, and a list emptied.
void TestSelectionLists::catalogueMarksFollowTheLists()
{
    // Rows: 0 [G1], 1 101, 2 102, 3 [G2], 4 201, 5 101 again, 6 [G3], 7 to 24 the vehicles 301 to
    // 318.
    Fixture f(QStringLiteral("[G1] 101 102 [G2] 201 101 [G3] 301 302 303 304 305 306 307 308 309 "
                             "310 311 312 313 314 315 316 317 318"));
    // Set up once, before the lists have any rows, so that every later change has to reach the
    // marks by itself.
    f.catalogue.markVehiclesHeldBy(f.kt, QStringLiteral("K"));
    f.catalogue.markVehiclesHeldBy(f.vis, QStringLiteral("V"));
    // One sign per catalogue row: # for a header, - for a vehicle in neither list, otherwise the
    // letter given above.
    const auto marks = [&f] {
        QStringList result;
        for (int i = 0; i < f.catalogue.count(); ++i) {
            const QString holder = f.catalogue.index(i).data(CheckListModel::HeldByRole).toString();
            result << (f.catalogue.item(i).header ? QStringLiteral("#")
                       : holder.isEmpty()         ? QStringLiteral("-")
                                                  : holder);
        }
        return result.join(QLatin1Char(' '));
    };
    f.fillSelection(f.kt, QStringLiteral("[G1] 101* 102 [G3] 301* 302 303* 304 305* 306 307* 308 "
                                         "309* 310 311* 312 313* 314 315* 316 317* 318"));
    f.fillSelection(f.vis, QStringLiteral("[G2] 201"));
    // Row 5 shows K although kt holds the record of row 1: marks go by Device as well.
    QCOMPARE(marks(), QStringLiteral("# K K # V K # K K K K K K K K K K K K K K K K K K"));
    f.lists.RemoveCheckedCars(f.kt);
    QCOMPARE(marks(), QStringLiteral("# - K # V - # - K - K - K - K - K - K - K - K - K"));
    // 101 left kt just above, so it is free again and can go to vis; both its rows then turn to V.
    f.catalogue.setChecked(f.catalogueIndex(101), true);
    f.lists.AddCheckedCars(f.vis);
    QCOMPARE(marks(), QStringLiteral("# V K # V V # - K - K - K - K - K - K - K - K - K"));
    f.kt.clear();
    QCOMPARE(marks(), QStringLiteral("# V - # V V # - - - - - - - - - - - - - - - - - -"));
}

QTEST_GUILESS_MAIN(TestSelectionLists)
#include "tst_selectionlists.moc"
