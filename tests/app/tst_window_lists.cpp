#include "clock.h"
#include "windowfixture.h"

#include <QComboBox>
#include <QDateEdit>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QTimeEdit>

class WindowListsTest : public QObject
{
    Q_OBJECT
private slots:
    void cleanup() { Clock::setTodaySource({}); }

    void catalogueHeaderClicksCheckThenUncheck()
    {
        WindowFixture window;
        window.show();
        CheckListModel& catalogue = window.form->catalogueModel();
        WindowFixture::clickRow(window.form->cblCarsList, 0);
        QVERIFY(catalogue.item(1).checked && catalogue.item(2).checked);
        QVERIFY(!catalogue.item(4).checked); // the next group is untouched
        window.form->cblCarsList->clearSelection();
        WindowFixture::clickRow(window.form->cblCarsList, 0);
        QVERIFY(!catalogue.item(1).checked && !catalogue.item(2).checked);
    }

    void moveAcrossAndBack()
    {
        WindowFixture window;
        window.show();
        window.check(102);
        window.check(301);
        window.form->btnKTIn->click();
        QCOMPARE(WindowFixture::texts(window.form->checkpointModel()),
                 QStringList({"#Патруль", "00102", "#Автобусы", "МАЗ - С300СС"}));
        // A vehicle of a group already present goes to the end of its block.
        window.check(101);
        window.form->btnKTIn->click();
        QCOMPARE(WindowFixture::texts(window.form->checkpointModel()),
                 QStringList({"#Патруль", "00102", "УАЗ - А001АА", "#Автобусы", "МАЗ - С300СС"}));
        // Already a checkpoint: not added as a visitor, no message, catalogue unchecked.
        window.check(101);
        window.check(201);
        window.form->btnVisitorsIn->click();
        QCOMPARE(WindowFixture::texts(window.form->visitorModel()),
                 QStringList({"#Автобусы", "ЛиАЗ - В200ВВ"}));
        QVERIFY(window.messages.isEmpty());
        QVERIFY(!window.form->catalogueModel().item(window.catalogueRow(101)).checked);

        // A header click in a selection list first unchecks its group.
        WindowFixture::clickRow(window.form->cblKT, 0);
        QVERIFY(!window.form->checkpointModel().item(1).checked);
        window.form->btnKTOut->click(); // only the Автобусы vehicle is still checked
        QCOMPARE(WindowFixture::texts(window.form->checkpointModel()),
                 QStringList({"#Патруль", "00102", "УАЗ - А001АА"}));
        window.form->btnVisitorsOut->click();
        QCOMPARE(window.form->visitorModel().count(), 0);
        window.form->btnVisitorsOut->click();
        window.form->btnKTIn->click();
        QCOMPARE(window.messages, QStringList({"Не выбрано ни одного ТС для удаления",
                                               "Не выбрано ни одного ТС для добавления"}));
    }

    void everythingComesBackAfterARestart()
    {
        Clock::setTodaySource([] { return QDate(2009, 3, 4); });
        WindowFixture window;
        window.show();
        window.check(101);
        window.check(301);
        window.form->btnKTIn->click();
        window.check(201);
        window.form->btnVisitorsIn->click();
        window.form->cmbPeriodTime->setCurrentIndex(0);
        window.form->DateBegin->setDate(QDate(2009, 3, 1));
        window.form->TimeBegin->setTime(QTime(10, 30));
        window.form->DateEnd->setDate(QDate(2009, 3, 2));
        window.form->TimeEnd->setTime(QTime(0, 0));
        window.form->txtRadius->setText("250");
        window.form->txtRadiusPlus->setText("5");
        window.form->txtStepTime->setText("30");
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
        window.form->cmbPeriodTime->setCurrentIndex(3);
        Clock::setTodaySource([] { return QDate(2009, 4, 15); });
        window.restart();
        QCOMPARE(window.form->cmbPeriodTime->currentIndex(), 3);
        QCOMPARE(window.form->DateBegin->date(), QDate(2009, 4, 1));
        QCOMPARE(window.form->DateEnd->date(), QDate(2009, 4, 16));
    }

    void presetResetsTheTimes()
    {
        Clock::setTodaySource([] { return QDate(2009, 3, 4); });
        WindowFixture window;
        window.form->TimeBegin->setTime(QTime(9, 15));
        window.form->cmbPeriodTime->setCurrentIndex(5);
        window.form->cmbPeriodTimeChange();
        QCOMPARE(window.form->DateBegin->date(), QDate(2009, 2, 23));
        QCOMPARE(window.form->DateEnd->date(), QDate(2009, 3, 2));
        QCOMPARE(window.form->TimeBegin->time(), QTime(0, 0));
    }

    void selectionFilesThroughTheMenu()
    {
        WindowFixture window;
        window.show();
        window.check(102);
        window.form->btnKTIn->click();
        window.check(202);
        window.form->btnVisitorsIn->click();
        window.chosenFile = window.programDir.filePath("saves/mine"); // typed without an extension
        window.form->SaveFile->trigger();
        QVERIFY(QFile::exists(window.programDir.filePath("saves/mine.xml")));

        window.form->btnKTOut->click();
        window.form->btnVisitorsOut->click();
        window.chosenFile = window.programDir.filePath("saves/mine.xml");
        window.form->OpenFile->trigger();
        QCOMPARE(WindowFixture::texts(window.form->checkpointModel()),
                 QStringList({"#Патруль", "00102"}));
        QCOMPARE(WindowFixture::texts(window.form->visitorModel()),
                 QStringList({"#Автобусы", "ПАЗ"}));

        window.chosenFile.clear(); // cancelled: nothing changes
        window.form->OpenFile->trigger();
        QCOMPARE(window.form->checkpointModel().count(), 2);
    }

    void withoutSavesDirectoryNothingIsSavedOrReported()
    {
        WindowFixture window(WindowFixture::demoGroups(), false);
        window.show();
        window.check(102);
        window.form->btnKTIn->click();
        window.restart();
        QCOMPARE(window.form->checkpointModel().count(), 0);
        QVERIFY(window.errors.isEmpty());
    }
};

QTEST_MAIN(WindowListsTest)
#include "tst_window_lists.moc"
