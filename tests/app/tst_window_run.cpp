#include "daynumber.h"
#include "windowfixture.h"

#include "elidedlabel.h"

#include <QDateEdit>
#include <QFile>
#include <QHelpEvent>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTimeEdit>
#include <QToolTip>
#include <new>
#include <utility>

namespace {

const QDate kDay(2010, 2, 5);

// Points every minute from 10:00 to 11:00; the latitude moves by `latStep` a minute.
QList<double> track(double lat, double lon, double latStep)
{
    QList<double> values;
    for (int minute = 0; minute <= 60; ++minute) {
        values << daynumber::fromDateAndTime(kDay, QTime(10, 0).addSecs(minute * 60))
               << lat + latStep * minute << lon << 0.0 << 0.0;
    }
    return values;
}

std::vector<FakeAutomation::Group> meetingFleet()
{
    auto groups = WindowFixture::demoGroups();
    groups[0].cars[0].track = track(55.75, 37.60, 0.0);            // 101 stands still
    groups[1].cars[0].track = track(55.75 - 0.003, 37.60, 0.0001); // 201 drives past it
    groups[1].cars[1].track = track(56.75, 37.60, 0.0);            // 202 far away
    return groups;
}

void selectPair(WindowFixture& window)
{
    window.check(101);
    WindowFixture::press(window.form->btnKTIn);
    window.check(201);
    window.check(202);
    WindowFixture::press(window.form->btnVisitorsIn);
    window.form->DateBegin->setDate(kDay);
    window.form->TimeBegin->setTime(QTime(0, 0));
    window.form->DateEnd->setDate(kDay.addDays(1));
    window.form->TimeEnd->setTime(QTime(0, 0));
}

QStringList pageTexts(const report::PreparedReport& prepared)
{
    QStringList texts;
    for (const auto& page : prepared.pages)
        for (const auto& item : page.items)
            texts << item.text;
    return texts;
}

void installShippedTemplate(WindowFixture& window)
{
    QFile::copy(QStringLiteral(MOBILEKT_PROGRAM_DIR "/templates/Pelorin.fr3"),
                window.programDir.filePath("templates/Pelorin.fr3"));
}

} // namespace

class WindowRunTest : public QObject
{
    Q_OBJECT
private slots:
    void nothingSelectedAsksForVehicles_data()
    {
        QTest::addColumn<bool>("withCheckpoint");
        QTest::addColumn<bool>("withVisitor");
        QTest::newRow("none") << false << false;
        QTest::newRow("only checkpoints") << true << false;
        QTest::newRow("only visitors") << false << true;
    }
    void nothingSelectedAsksForVehicles()
    {
        QFETCH(bool, withCheckpoint);
        QFETCH(bool, withVisitor);
        WindowFixture window(meetingFleet());
        window.show();
        if (withCheckpoint) {
            window.check(101);
            WindowFixture::press(window.form->btnKTIn);
        }
        if (withVisitor) {
            window.check(201);
            WindowFixture::press(window.form->btnVisitorsIn);
        }
        WindowFixture::press(window.form->btnStart);
        QCOMPARE(window.messages, QStringList({"Не выбраны ТС для расчета"}));
        QVERIFY(window.fake->startedComputing.isEmpty());
        QVERIFY(window.previews.empty());
    }

    void runEndsInThePreviewAndResetsTheProgressPanel()
    {
        WindowFixture window(meetingFleet());
        installShippedTemplate(window);
        window.show();
        selectPair(window);
        WindowFixture::press(window.form->btnStart);

        QVERIFY2(window.errors.isEmpty(), qPrintable(window.errors.join('\n')));
        QCOMPARE(window.fake->startedComputing,
                 QStringList({"p.grp|101|05.02.2010 00:00:00|06.02.2010 00:00:00|GSM|0",
                              "b.grp|201|05.02.2010 00:00:00|06.02.2010 00:00:00|GSM|0",
                              "b.grp|202|05.02.2010 00:00:00|06.02.2010 00:00:00|GSM|0"}));
        QCOMPARE(window.previews.size(), size_t(1));
        const QStringList texts = pageTexts(window.previews.front());
        QVERIFY2(texts.join('\n').contains(QStringLiteral("В200ВВ")),
                 qPrintable(texts.join(" | ")));
        QVERIFY(texts.join('\n').contains(QStringLiteral("ЛиАЗ")));
        QVERIFY(!texts.join('\n').contains(QStringLiteral("ПАЗ\n")));
        QCOMPARE(window.form->lblMessage->text(), QStringLiteral("Ожидание"));
        QCOMPARE(window.form->lblTK->text(), QString());
        QCOMPARE(window.form->lblVisitor->text(), QString());
        QCOMPARE(window.form->ProgressBar1->value(), 0);
    }

    // After every run the bar is idle and empty, never left busy.
    void theProgressBarIsIdleAfterEveryRun_data()
    {
        QTest::addColumn<int>("periodDays");
        QTest::addColumn<QString>("step");
        QTest::newRow("a day") << 1 << "10";
        QTest::newRow("a grid without times") << 0 << "10";
        QTest::newRow("abandoned: step of zero") << 1 << "0";
    }
    void theProgressBarIsIdleAfterEveryRun()
    {
        QFETCH(int, periodDays);
        QFETCH(QString, step);
        WindowFixture window(meetingFleet());
        window.show();
        selectPair(window);
        window.form->DateEnd->setDate(kDay.addDays(periodDays));
        WindowFixture::retype(window.form->txtStepTime, step);
        WindowFixture::press(window.form->btnStart);
        const QProgressBar* bar = window.form->ProgressBar1;
        QVERIFY2(bar->maximum() > bar->minimum(),
                 qPrintable(QStringLiteral("%1..%2").arg(bar->minimum()).arg(bar->maximum())));
        QCOMPARE(bar->value(), bar->minimum());
        QCOMPARE(window.form->lblMessage->text(), QStringLiteral("Ожидание"));
    }

    // A vehicle text too long for the progress labels is cut at its end with "…" and
    // shows whole as the tooltip.
    void longVehicleTextsAreElidedWithATooltip()
    {
        auto fleet = meetingFleet();
        const QString longModel =
            QStringLiteral("Автобус городской низкопольный большой вместимости");
        fleet[1].cars[0].model = longModel;
        WindowFixture window(fleet);
        window.show();
        selectPair(window);
        QStringList shown, tips;
        window.fake->onBusyPoll = [&] {
            auto* label = qobject_cast<ElidedLabel*>(window.form->lblMessage);
            if (!label || !label->text().contains(longModel) || !shown.isEmpty())
                return;
            shown << label->displayedText();
            QHelpEvent hover(QEvent::ToolTip, label->rect().center(),
                             label->mapToGlobal(label->rect().center()));
            QCoreApplication::sendEvent(label, &hover);
            tips << QToolTip::text();
        };
        WindowFixture::press(window.form->btnStart);
        window.fake->onBusyPoll = nullptr;
        QCOMPARE(shown.size(), 1);
        QVERIFY2(shown.first().endsWith(QChar(0x2026)), qPrintable(shown.first()));
        QVERIFY(shown.first().startsWith(QStringLiteral("Запрос данных")));
        QVERIFY(window.form->lblMessage->fontMetrics().horizontalAdvance(shown.first()) <=
                window.form->lblMessage->contentsRect().width());
        QCOMPARE(tips,
                 QStringList({QStringLiteral("Запрос данных по %1 - В200ВВ").arg(longModel)}));
    }

    void reportVariablesFollowThePickers()
    {
        WindowFixture window;
        window.form->DateBegin->setDate(QDate(2009, 3, 1));
        window.form->TimeBegin->setTime(QTime(10, 30));
        window.form->DateEnd->setDate(QDate(2009, 3, 2));
        window.form->TimeEnd->setTime(QTime(0, 0));
        QVariant start, end, other = QStringLiteral("unchanged");
        window.form->GetReportValue(QStringLiteral("StartTime"), start);
        window.form->GetReportValue(QStringLiteral("EndTime"), end);
        window.form->GetReportValue(QStringLiteral("starttime"), other);
        QVERIFY(start.toString().contains(QStringLiteral("10:30")));
        QVERIFY(!end.toString().contains(QLatin1Char(':'))); // midnight: the date alone
        QCOMPARE(other.toString(), QStringLiteral("unchanged"));
    }

    void badParametersAbandonTheRunWithAClearError_data()
    {
        QTest::addColumn<QString>("radius");
        QTest::addColumn<QString>("step");
        QTest::newRow("empty radius") << ""
                                      << "10";
        QTest::newRow("step of zero") << "100"
                                      << "0";
    }
    void badParametersAbandonTheRunWithAClearError()
    {
        QFETCH(QString, radius);
        QFETCH(QString, step);
        WindowFixture window(meetingFleet());
        window.show();
        selectPair(window);
        WindowFixture::retype(window.form->txtRadius, radius);
        WindowFixture::retype(window.form->txtStepTime, step);
        WindowFixture::press(window.form->btnStart);
        QCOMPARE(window.errors.size(), 1);
        QVERIFY(!window.errors.first().isEmpty());
        QVERIFY(window.previews.empty());
    }

    void malformedTemplateIsReportedAndTheRunEnds()
    {
        WindowFixture window(meetingFleet());
        QFile broken(window.programDir.filePath("templates/Pelorin.fr3"));
        QVERIFY(broken.open(QIODevice::WriteOnly));
        broken.write("<report><band");
        broken.close();
        window.show();
        selectPair(window);
        WindowFixture::press(window.form->btnStart);
        QCOMPARE(window.errors.size(), 1);
        QVERIFY2(window.errors.first().contains(QStringLiteral("Pelorin.fr3")),
                 qPrintable(window.errors.first()));
        QVERIFY(window.previews.empty());
        QCOMPARE(window.form->lblMessage->text(), QStringLiteral("Ожидание"));
    }

    // Out of memory in the run, or while its report is built and shown: a message saying so,
    // the panel idle, and the next run goes through.
    void runningOutOfMemorySaysSoAndTheWindowStaysUsable_data()
    {
        QTest::addColumn<bool>("inTheRun");
        QTest::addColumn<QString>("error");
        QTest::newRow("fetching the tracks")
            << true
            << "Недостаточно памяти для расчета встреч: сократите период или число выбранных ТС";
        QTest::newRow("showing the report") << false << "Недостаточно памяти для построения отчета";
    }
    void runningOutOfMemorySaysSoAndTheWindowStaysUsable()
    {
        QFETCH(bool, inTheRun);
        QFETCH(QString, error);
        WindowFixture window(meetingFleet());
        installShippedTemplate(window);
        window.show();
        selectPair(window);
        bool fail = true;
        const auto failOnce = [&] {
            if (std::exchange(fail, false))
                throw std::bad_alloc();
        };
        if (inTheRun) {
            window.fake->onBusyPoll = failOnce;
        } else {
            auto& dialogs = window.form->dialogs();
            dialogs.preview = [&, shown = dialogs.preview](const report::PreparedReport& report) {
                failOnce();
                shown(report);
            };
        }
        WindowFixture::press(window.form->btnStart);
        QCOMPARE(window.errors, QStringList{error});
        QVERIFY(window.previews.empty());
        QCOMPARE(window.form->lblMessage->text(), QStringLiteral("Ожидание"));
        QCOMPARE(window.form->ProgressBar1->value(), 0);

        WindowFixture::press(window.form->btnStart);
        QCOMPARE(window.errors.size(), 1);
        QCOMPARE(window.previews.size(), size_t(1));
    }

    void closeDuringTheRunWaitsForItsEnd()
    {
        WindowFixture window(meetingFleet());
        window.show();
        selectPair(window);
        window.fake->onBusyPoll = [&] { window.form->close(); };
        WindowFixture::press(window.form->btnStart);
        window.fake->onBusyPoll = nullptr;
        QCOMPARE(window.previews.size(), size_t(1)); // the run went on to its preview
        QTRY_VERIFY(!window.form->isVisible());      // and the window closed after it
        QVERIFY(QFile::exists(window.programDir.filePath("Settings.xml")));
    }

    void missingTemplateStillShowsAnEmptyReport()
    {
        WindowFixture window(meetingFleet());
        window.show();
        selectPair(window);
        WindowFixture::press(window.form->btnStart);
        QVERIFY(window.errors.isEmpty());
        QCOMPARE(window.previews.size(), size_t(1));
    }
};

QTEST_MAIN(WindowRunTest)
#include "tst_window_run.moc"
