/*
 * Drives the main window's catalogue, its two selection lists, the period fields and the selection
 * files with clicks and key presses, then reads the result from the list models or from the drawn
 * pixels. Each test builds its own window fixture, so no test depends on another. Row numbers
 * refer to the demo catalogue: 0 Патруль, 1 vehicle 101, 2 vehicle 102, 3 Автобусы, 4 vehicle 201,
 * 5 vehicle 202, 6 vehicle 101 again, 7 a second Автобусы, 8 vehicle 301. Vehicles are ticked
 * first and then moved by a button, which acts on the ticked ones.
 */
#include "windowfixture.h"

#include <QAbstractItemView>
#include <QAction>
#include <QComboBox>
#include <QDateEdit>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QTimeEdit>

namespace {
// The catalogue's marks, row by row: the list that holds each vehicle ("" for none, "#" for
// a header).
QStringList heldBy(const CheckListModel& catalogue)
{
    // The tooltip is checked along with the mark: a holder whose tooltip has other words gives "no
    // tooltip", which equals no expected entry and so shows up in the failed comparison.
    QStringList marks;
    for (int i = 0; i < catalogue.count(); ++i) {
        const QModelIndex index = catalogue.index(i);
        const QString holder = index.data(CheckListModel::HeldByRole).toString();
        if (catalogue.item(i).header)
            marks << QStringLiteral("#");
        else if (holder.isEmpty())
            marks << QString();
        else if (index.data(Qt::ToolTipRole).toString() == "Уже в списке «" + holder + "»")
            marks << holder;
        else
            marks << QStringLiteral("no tooltip");
    }
    return marks;
}

// The darkest grey of a row's text as the list draws it (0 black .. 255 white).
int darkestText(CheckListView* list, int row)
{
    // Takes the row as it is on screen, so the row must be scrolled into view. An image without
    // pixels would leave the result at 255, as if the text were white.
    const QRect rect = list->visualRect(WindowFixture::viewIndex(list, row));
    const QImage image = list->viewport()->grab(rect).toImage();
    int darkest = 255;
    // Right of the check box, where the text lies.
    for (int y = 0; y < image.height(); ++y)
        for (int x = image.width() / 8; x < image.width(); ++x)
            darkest = qMin(darkest, qGray(image.pixel(x, y)));
    return darkest;
}

// Rows are counted with the headers, but a header itself is never listed. A tick belongs to an
// item, not to a device: vehicle 101 has rows 1 and 6, and one can be ticked without the other.
QList<int> checkedRows(const CheckListModel& model)
{
    QList<int> rows;
    for (int i = 0; i < model.count(); ++i)
        if (!model.item(i).header && model.item(i).checked)
            rows << i;
    return rows;
}

// Picks an item of a drop-down list: a click opens it, the arrow keys move, Enter picks.
void choose(QComboBox* combo, int index)
{
    QTest::mouseClick(combo, Qt::LeftButton);
    QAbstractItemView* popup = combo->view();
    QTRY_VERIFY(popup->isVisible());
    // The arrows start from the current entry: from 0 to 3 takes three Down keys, from 5 to 3 two
    // Up keys, and for the entry already chosen Enter alone is pressed.
    const int steps = index - combo->currentIndex();
    for (int i = 0; i < qAbs(steps); ++i)
        QTest::keyClick(popup, steps > 0 ? Qt::Key_Down : Qt::Key_Up);
    QTest::keyClick(popup, Qt::Key_Return);
    QTRY_VERIFY(!popup->isVisible());
    // A check that fails in this helper leaves only the helper. The test is marked as failed but
    // the caller goes on with its next line.
    QCOMPARE(combo->currentIndex(), index);
}
} // namespace

class WindowListsTest : public QObject
{
    Q_OBJECT
private slots:

    // The catalogue marks the vehicles a selection list holds (every item of the device, in
    // any group), muted and with a tooltip naming the list, as they come and go.
    void catalogueMarksWhatTheListsHold()
    {
        WindowFixture window;
        window.show();
        TMainForm& form = *window.form;
        const CheckListModel& catalogue = form.catalogueModel();
        const QString kt = QStringLiteral("Контрольные точки");
        const QString visitors = QStringLiteral("Посетители");
        QCOMPARE(heldBy(catalogue), QStringList({"#", "", "", "#", "", "", "", "#", ""}));
        // Measured while no list holds the vehicle, as the reference for both later comparisons of
        // the same row.
        const int freeText = darkestText(form.cblCarsList, 1);

        // One item of 101 is ticked, yet rows 1 and 6 both become marked, because the mark follows
        // the device.
        window.check(101);
        WindowFixture::press(form.btnKTIn);
        window.check(202);
        WindowFixture::press(form.btnVisitorsIn);
        QCOMPARE(heldBy(catalogue), QStringList({"#", kt, "", "#", "", visitors, kt, "#", ""}));
        // Muted text is lighter, so its darkest pixel has a higher value. The margin of 40 keeps
        // small differences in drawing from passing as muted.
        QVERIFY2(darkestText(form.cblCarsList, 1) > freeText + 40,
                 qPrintable(QString::number(darkestText(form.cblCarsList, 1))));

        // ">>" passes over a vehicle the other list holds; it stays marked with that list.
        window.check(101);
        // 101 is a checkpoint already and 201 is free. The same press adds 201 to the visitors and
        // leaves 101 with its first list, so only row 4 changes.
        window.check(201);
        WindowFixture::press(form.btnVisitorsIn);
        QCOMPARE(heldBy(catalogue),
                 QStringList({"#", kt, "", "#", visitors, visitors, kt, "#", ""}));

        WindowFixture::press(form.btnKTOut); // its vehicles came in ticked

        // Rows 1 and 6 are freed together, as they were marked together; the visitors keep their
        // marks.
        QCOMPARE(heldBy(catalogue),
                 QStringList({"#", "", "", "#", visitors, visitors, "", "#", ""}));
        QCOMPARE(darkestText(form.cblCarsList, 1), freeText);

        // A selection file opened replaces both lists, and the marks with them.
        QFile selection(window.programDir.filePath("saves/pair.xml"));
        QVERIFY(selection.open(QIODevice::WriteOnly));
        selection.write(R"(<?xml version="1.0" standalone="yes"?>
<AppSettings xmlns="urn:any"><Settings><KT><cblKT Num="301"/></KT><Vis><cblVis Num="102"/></Vis></Settings></AppSettings>)");
        // Closed before the window opens it, so that the whole text is on disk and not still in
        // the buffer.
        selection.close();
        // The fixture hands this path to the window as the user's choice of file, so it has to be
        // set before the menu action is triggered.
        window.chosenFile = selection.fileName();
        form.OpenFile->trigger();
        // The visitors 201 and 202 from before lose their marks, which shows that the file's lists
        // replace the old ones and are not added to them. Only 102 at row 2 and 301 at row 8 are
        // held now.
        QCOMPARE(heldBy(catalogue), QStringList({"#", "", visitors, "#", "", "", "", "#", kt}));
    }

    // The first click on a header with nothing ticked ticks its block, rows 1 and 2, and the
    // second click clears it again.
    void catalogueHeaderClicksCheckThenUncheck()
    {
        WindowFixture window;
        window.show();
        CheckListModel& catalogue = window.form->catalogueModel();
        WindowFixture::clickRow(window.form->cblCarsList, 0);
        QVERIFY(catalogue.item(1).checked && catalogue.item(2).checked);
        QVERIFY(!catalogue.item(4).checked); // the next group is untouched
        WindowFixture::clickRow(window.form->cblCarsList, 0);
        QVERIFY(!catalogue.item(1).checked && !catalogue.item(2).checked);
    }

    // The header's place for a box counts as a click on the header.
    void aClickAnywhereOnAHeaderRow_data()
    {
        QTest::addColumn<bool>("onTheBox");
        QTest::newRow("text") << false;
        QTest::newRow("box") << true;
    }
    void aClickAnywhereOnAHeaderRow()
    {
        QFETCH(bool, onTheBox);
        WindowFixture window;
        window.show();
        if (onTheBox)
            WindowFixture::clickCheckBox(window.form->cblCarsList, 3);
        else
            WindowFixture::clickRow(window.form->cblCarsList, 3);
        // The block ends at the next header even if that has the same name: row 8 under the second
        // Автобусы stays clear. So does row 1, though it is the same vehicle as row 6.
        QCOMPARE(checkedRows(window.form->catalogueModel()), QList<int>({4, 5, 6}));
    }

    // A box click toggles its vehicle alone, whatever item was clicked before.
    void aBoxClickAfterAHeaderClickMovesOneVehicle_data()
    {
        QTest::addColumn<bool>("toVisitors");
        QTest::newRow("checkpoints") << false;
        QTest::newRow("visitors") << true;
    }
    void aBoxClickAfterAHeaderClickMovesOneVehicle()
    {
        QFETCH(bool, toVisitors);
        WindowFixture window;
        window.show();
        CheckListView* catalogue = window.form->cblCarsList;
        WindowFixture::clickRow(catalogue, 3); // Автобусы: checked
        WindowFixture::clickRow(catalogue, 3); // and unchecked again
        // The clicks before this one were on the header of another group. If the list acted on the
        // item clicked earlier, rows 4 to 6 would change in place of row 2.
        WindowFixture::clickCheckBox(catalogue, 2);
        QCOMPARE(checkedRows(window.form->catalogueModel()), QList<int>({2}));
        WindowFixture::press(toVisitors ? window.form->btnVisitorsIn : window.form->btnKTIn);
        CheckListModel& target =
            toVisitors ? window.form->visitorModel() : window.form->checkpointModel();
        // The header comes along with the vehicle. Device 102 has no model or number to show, so
        // its text is the device number filled up to five digits.
        QCOMPARE(WindowFixture::texts(target), QStringList({"#Патруль", "00102"}));
        // The other list must stay empty, without even a header.
        QCOMPARE(WindowFixture::texts(toVisitors ? window.form->checkpointModel()
                                                 : window.form->visitorModel()),
                 QStringList());
    }

    void aBoxClickInASelectionListTogglesOneVehicle_data()
    {
        QTest::addColumn<bool>("visitors");
        QTest::newRow("cblKT") << false;
        QTest::newRow("cblVisitors") << true;
    }
    void aBoxClickInASelectionListTogglesOneVehicle()
    {
        QFETCH(bool, visitors);
        WindowFixture window;
        window.show();
        // 101 also has an item under Автобусы, but only the one under Патруль is ticked, so it
        // arrives once and in that group.
        for (int device : {101, 102, 201, 202})
            window.check(device);
        WindowFixture::press(visitors ? window.form->btnVisitorsIn : window.form->btnKTIn);
        CheckListView* list = visitors ? window.form->cblVisitors : window.form->cblKT;
        CheckListModel& model =
            visitors ? window.form->visitorModel() : window.form->checkpointModel();
        QCOMPARE(WindowFixture::texts(model), QStringList({"#Патруль", "УАЗ - А001АА", "00102",
                                                           "#Автобусы", "ЛиАЗ - В200ВВ", "ПАЗ"}));
        // Vehicles arrive in a selection list ticked, so the first click on a header clears its
        // group. With row 4 cleared as well, only ПАЗ at row 5 is left for the remove button.
        WindowFixture::clickRow(list, 0);      // Патруль: unchecked
        WindowFixture::clickCheckBox(list, 4); // ЛиАЗ alone: unchecked
        QCOMPARE(checkedRows(model), QList<int>({5}));
        WindowFixture::press(visitors ? window.form->btnVisitorsOut : window.form->btnKTOut);
        // The Автобусы header stays because ЛиАЗ is still under it.
        QCOMPARE(WindowFixture::texts(model),
                 QStringList({"#Патруль", "УАЗ - А001АА", "00102", "#Автобусы", "ЛиАЗ - В200ВВ"}));
    }

    // Arrow keys move without acting; Space on a header acts as a click on it, Space on a
    // vehicle toggles that vehicle.
    void spaceOnAHeaderActsAsAClick()
    {
        WindowFixture window;
        window.show();
        CheckListView* list = window.form->cblCarsList;
        WindowFixture::clickCheckBox(list, 2); // 00102, and the focus into the list
        QCOMPARE(QApplication::focusWidget(), list);
        // Moves from row 2 to the header at row 3; the ticks must be the same as before.
        QTest::keyClick(list, Qt::Key_Down);
        QCOMPARE(checkedRows(window.form->catalogueModel()), QList<int>({2}));
        // Space on the header ticks rows 4, 5 and 6 and leaves the tick in the other group alone.
        QTest::keyClick(list, Qt::Key_Space);
        QCOMPARE(checkedRows(window.form->catalogueModel()), QList<int>({2, 4, 5, 6}));
        // Goes on to row 4, where Space clears that one vehicle and not its whole block.
        QTest::keyClick(list, Qt::Key_Down);
        QTest::keyClick(list, Qt::Key_Space);
        QCOMPARE(checkedRows(window.form->catalogueModel()), QList<int>({2, 5, 6}));
    }

    void moveAcrossAndBack()
    {
        WindowFixture window;
        window.show();
        window.check(102);
        window.check(301);
        WindowFixture::press(window.form->btnKTIn);
        QCOMPARE(WindowFixture::texts(window.form->checkpointModel()),
                 QStringList({"#Патруль", "00102", "#Автобусы", "МАЗ - С300СС"}));
        // A vehicle of a group already present goes to the end of its block.
        window.check(101);
        // 101 stands before 102 in the catalogue but after it here: a block keeps the order in
        // which vehicles were added, not the catalogue's.
        WindowFixture::press(window.form->btnKTIn);
        QCOMPARE(WindowFixture::texts(window.form->checkpointModel()),
                 QStringList({"#Патруль", "00102", "УАЗ - А001АА", "#Автобусы", "МАЗ - С300СС"}));
        // Already a checkpoint: not added as a visitor, no message, catalogue unchecked.
        window.check(101);
        window.check(201);
        WindowFixture::press(window.form->btnVisitorsIn);
        QCOMPARE(WindowFixture::texts(window.form->visitorModel()),
                 QStringList({"#Автобусы", "ЛиАЗ - В200ВВ"}));
        QVERIFY(window.messages.isEmpty());
        // The tick is cleared even though the vehicle was passed over, so it doesn't stay behind
        // for the next press.
        QVERIFY(!window.form->catalogueModel().item(window.catalogueRow(101)).checked);

        // A header click in a selection list first unchecks its group.
        WindowFixture::clickRow(window.form->cblKT, 0);
        QVERIFY(!window.form->checkpointModel().item(1).checked);
        WindowFixture::press(window.form->btnKTOut); // only the Автобусы vehicle is still checked
        // The Автобусы header goes with its last vehicle.
        QCOMPARE(WindowFixture::texts(window.form->checkpointModel()),
                 QStringList({"#Патруль", "00102", "УАЗ - А001АА"}));
        // 201 came in ticked and was never clicked, so this press removes it. A count of 0 means
        // that its header has gone too.
        WindowFixture::press(window.form->btnVisitorsOut);
        QCOMPARE(window.form->visitorModel().count(), 0);
        // The visitor list is empty now and nothing is ticked in the catalogue, so this press and
        // the next each give a message, in this order.
        WindowFixture::press(window.form->btnVisitorsOut);
        WindowFixture::press(window.form->btnKTIn);
        QCOMPARE(window.messages, QStringList({"Не выбрано ни одного ТС для удаления",
                                               "Не выбрано ни одного ТС для добавления"}));
    }

    void everythingComesBackAfterARestart()
    {
        WindowFixture window;
        window.today = QDate(2009, 3, 4);
        window.show();
        window.check(101);
        window.check(301);
        WindowFixture::press(window.form->btnKTIn);
        window.check(201);
        WindowFixture::press(window.form->btnVisitorsIn);
        window.form->DateBegin->setDate(QDate(2009, 3, 1));
        window.form->TimeBegin->setTime(QTime(10, 30));
        window.form->DateEnd->setDate(QDate(2009, 3, 2));
        // Midnight is a real value here and has to come back like the other times, not be taken
        // for a missing one.
        window.form->TimeEnd->setTime(QTime(0, 0));
        WindowFixture::retype(window.form->txtRadius, "250");
        WindowFixture::retype(window.form->txtRadiusPlus, "5");
        WindowFixture::retype(window.form->txtStepTime, "30");
        // Copied before the restart, so that the lists are compared with what they held then.
        const QStringList checkpoints = WindowFixture::texts(window.form->checkpointModel());
        const QStringList visitors = WindowFixture::texts(window.form->visitorModel());

        window.restart();
        QCOMPARE(window.form->DateBegin->date(), QDate(2009, 3, 1));
        QCOMPARE(window.form->TimeBegin->time(), QTime(10, 30));
        QCOMPARE(window.form->DateEnd->date(), QDate(2009, 3, 2));
        QCOMPARE(window.form->TimeEnd->time(), QTime(0, 0));
        QCOMPARE(window.form->txtRadius->text(), QStringLiteral("250"));
        QCOMPARE(window.form->txtRadiusPlus->text(), QStringLiteral("5"));
        QCOMPARE(window.form->txtStepTime->text(), QStringLiteral("30"));
        QCOMPARE(WindowFixture::texts(window.form->checkpointModel()), checkpoints);
        QCOMPARE(WindowFixture::texts(window.form->visitorModel()), visitors);

        // A preset is evaluated afresh at the next start.
        choose(window.form->cmbPeriodTime, 3);
        // The day is moved on by six weeks between choosing the preset and starting again. Dates
        // merely restored would still lie in March.
        window.today = QDate(2009, 4, 15);
        window.restart();
        QCOMPARE(window.form->cmbPeriodTime->currentIndex(), 3);
        // Entry 3 runs from the first of the month to the day after today: with 15 April as today,
        // from 1 April to 16 April.
        QCOMPARE(window.form->DateBegin->date(), QDate(2009, 4, 1));
        QCOMPARE(window.form->DateEnd->date(), QDate(2009, 4, 16));
    }

    void presetResetsTheTimes()
    {
        WindowFixture window;
        window.today = QDate(2009, 3, 4);
        window.show();
        // A time other than midnight, so that the reset at the end of the test can be seen.
        window.form->TimeBegin->setTime(QTime(9, 15));
        choose(window.form->cmbPeriodTime, 5);
        // Entry 5 is the whole week before the current one, Monday to Monday. 4 March 2009 is a
        // Wednesday, so the period starts on 23 February and ends on 2 March.
        QCOMPARE(window.form->DateBegin->date(), QDate(2009, 2, 23));
        QCOMPARE(window.form->DateEnd->date(), QDate(2009, 3, 2));
        QCOMPARE(window.form->TimeBegin->time(), QTime(0, 0));
    }

    void selectionFilesThroughTheMenu()
    {
        WindowFixture window;
        window.show();
        window.check(102);
        WindowFixture::press(window.form->btnKTIn);
        window.check(202);
        WindowFixture::press(window.form->btnVisitorsIn);
        window.chosenFile = window.programDir.filePath("saves/mine"); // typed without an extension
        window.form->SaveFile->trigger();
        // The window adds ".xml" to a name typed without it; the file is opened further down under
        // the full name.
        QVERIFY(QFile::exists(window.programDir.filePath("saves/mine.xml")));

        // Both lists are emptied first, so that what they show after the opening can only come
        // from the file. One press each is enough, since the vehicles came in ticked.
        WindowFixture::press(window.form->btnKTOut);
        WindowFixture::press(window.form->btnVisitorsOut);
        window.chosenFile = window.programDir.filePath("saves/mine.xml");
        window.form->OpenFile->trigger();
        QCOMPARE(WindowFixture::texts(window.form->checkpointModel()),
                 QStringList({"#Патруль", "00102"}));
        QCOMPARE(WindowFixture::texts(window.form->visitorModel()),
                 QStringList({"#Автобусы", "ПАЗ"}));

        window.chosenFile.clear(); // cancelled: nothing changes
        window.form->OpenFile->trigger();
        // Two rows, the header and its vehicle, as before the cancelled choice.
        QCOMPARE(window.form->checkpointModel().count(), 2);
    }

    void withoutSavesDirectoryNothingIsSavedOrReported()
    {
        // The second argument leaves out the saves directory that the other tests rely on.
        WindowFixture window(WindowFixture::demoGroups(), false);
        window.show();
        window.check(102);
        WindowFixture::press(window.form->btnKTIn);
        window.restart();
        // Nothing could be stored, so the list starts empty. Neither the closing nor the new start
        // may report this as an error.
        QCOMPARE(window.form->checkpointModel().count(), 0);
        QVERIFY(window.errors.isEmpty());
    }
};

QTEST_MAIN(WindowListsTest)
#include "tst_window_lists.moc"
