/*
 * Drives the main window through whole report runs as a user would, and checks what reached the
 * user and the dispatcher. WindowFixture supplies the surroundings: its fake records the vehicles
 * asked for, and its errors, messages and previews collect what the window shows. A test builds
 * the fleet, places a template if it needs one, shows the window, selects vehicles and presses
 * btnStart. That press returns only when the run is over, so results are compared straight after
 * it. Anything that must happen during a run is arranged beforehand, through the fake's onBusyPoll
 * hook or through timers.
 */
#include "daynumber.h"
#include "windowfixture.h"

#include "elidedlabel.h"

#include <QDateEdit>
#include <QFile>
#include <QHelpEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QTimeEdit>
#include <QTimer>
#include <QToolTip>
#include <QWindow>
#include <functional>
#include <new>
#include <utility>

namespace {

// The tracks, the pickers and the expected dispatcher requests ("05.02.2010 ...") all rest on this
// day, so a change here must be carried into those strings too.
const QDate kDay(2010, 2, 5);

// Points every minute from 10:00 to 11:00; the latitude moves by `latStep` a minute.
QList<double> track(double lat, double lon, double latStep)
{
    QList<double> values;
    // Both ends are included, which gives 61 points of five numbers each: time, latitude,
    // longitude and two zeros.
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
    // 201 starts 0.003 degrees south of 101 and gains 0.0001 a minute, so it is level with 101 at
    // minute 30 (10:30) and ends 0.003 degrees north of it at 11:00.
    groups[1].cars[0].track = track(55.75 - 0.003, 37.60, 0.0001); // 201 drives past it
    // A whole degree of latitude is over 100 km, so 202 takes part in the run without coming near
    // 101.
    groups[1].cars[1].track = track(56.75, 37.60, 0.0);            // 202 far away
    return groups;
}

// Moves 101 to the checkpoints and 201 and 202 to the visitors, then sets the period to the whole
// of kDay. Each button is pressed before the next vehicles are checked, so 101 goes to one list
// and the other two go to the other. Tests that need another period or other parameters change
// them after this call.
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

// Flattens the report to its texts in page and item order. Two reports compare equal here when
// their wording and order agree, whatever the placing of the items.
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
    // QFile::copy creates no folders and does not replace an existing file, so the fixture's
    // templates folder has to be there and hold no Pelorin.fr3 yet. The copy must come before
    // btnStart is pressed.
    QFile::copy(QStringLiteral(MOBILEKT_PROGRAM_DIR "/templates/Pelorin.fr3"),
                window.programDir.filePath("templates/Pelorin.fr3"));
}

// A user who answers the window's question, once it shows, by a click on the button's own
// rectangle; what the question and its buttons said is kept.
class QuestionAnswerer : public QObject
{
public:
    // The answerer polls because the test itself is held inside the press of btnStart while the
    // question is open; only a timer served by the event loop can act then. It starts watching at
    // once, so it has to be created before the run begins.
    QuestionAnswerer(QMessageBox::StandardButton answer, std::function<void()> answered = {})
        : m_answer(answer), m_answered(std::move(answered))
    {
        m_watch.setInterval(5);
        connect(&m_watch, &QTimer::timeout, this, [this] { answerIfShown(); });
        m_watch.start();
    }

    // Both stay empty when no question appeared, so comparing them with the expected text also
    // proves that the window asked.
    QString question;
    QStringList buttons;

private:
    void answerIfShown()
    {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        // Another modal widget, or a box that is not visible yet, leaves the timer running for a
        // new look 5 ms later.
        if (!box || !box->isVisible())
            return;
        // Stopped before the click, so that events handled during the click cannot bring a second
        // answer.
        m_watch.stop();
        // The texts are read first because the click closes the box.
        question = box->text();
        for (QAbstractButton* button : box->buttons())
            buttons << button->text();
        QAbstractButton* button = box->button(m_answer);
        if (!button)
            return;
        QTest::mouseClick(button, Qt::LeftButton, {}, button->rect().center());
        // Called once the click has been delivered, which lets a test release the fake only after
        // the user has answered.
        if (m_answered)
            m_answered();
    }

    QTimer m_watch;
    QMessageBox::StandardButton m_answer;
    std::function<void()> m_answered;
};

// The report of the pair's run in a window of its own that nothing interrupts.
report::PreparedReport uninterruptedReport()
{
    WindowFixture window(meetingFleet());
    installShippedTemplate(window);
    window.show();
    selectPair(window);
    WindowFixture::press(window.form->btnStart);
    // A run without a preview gives an empty report, which then fails the caller's comparison
    // instead of reading the front of an empty vector.
    return window.previews.empty() ? report::PreparedReport() : window.previews.front();
}

// How the user asks to stop a run.
enum class StopBy { Escape, Close };

// What the user sees of the window's state once a run is over.
void checkIdleAndReady(WindowFixture& window)
{
    // A failed check here returns from this helper only: the test is marked as failed, but its
    // remaining lines still run.
    TMainForm& form = *window.form;
    QCOMPARE(form.lblMessage->text(), QStringLiteral("Ожидание"));
    QCOMPARE(form.lblTK->text(), QString());
    QCOMPARE(form.lblVisitor->text(), QString());
    QCOMPARE(form.ProgressBar1->value(), 0);
    QCOMPARE(form.ProgressBar1->minimum(), 0);
    // A QProgressBar whose minimum and maximum are both 0 shows the moving busy indicator, so a
    // value of 0 alone would not prove that the bar is idle.
    QVERIFY(form.ProgressBar1->maximum() > 0);
    // The casts give the list one element type; the controls are of different classes, and the
    // loop could not deduce a common one.
    for (QWidget* control :
         {static_cast<QWidget*>(form.btnStart), static_cast<QWidget*>(form.btnChange),
          static_cast<QWidget*>(form.cblKT), static_cast<QWidget*>(form.cblCarsList),
          static_cast<QWidget*>(form.txtRadius)})
        QVERIFY2(control->isEnabled(), qPrintable(control->objectName()));
    QVERIFY(form.OpenFile->isEnabled());
    QVERIFY(form.N2->isEnabled());
}

} // namespace

// Lets StopBy travel through QTest's data table, which keeps its cells as meta-type values. The
// macro specialises a Qt template, so it stands outside the unnamed namespace.
Q_DECLARE_METATYPE(StopBy)

class WindowRunTest : public QObject
{
    Q_OBJECT
private slots:
    void nothingSelectedAsksForVehicles_data()
    {
        // The rows cover both lists empty and each list filled alone; a run needs vehicles in
        // both.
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
        // The refusal comes as a message, not as an error, and before any work: the dispatcher has
        // been asked for nothing.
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
        // One request for each vehicle, the checkpoint before the visitors, and each with the full
        // period from midnight to midnight that selectPair set.
        QCOMPARE(window.fake->startedComputing,
                 QStringList({"p.grp|101|05.02.2010 00:00:00|06.02.2010 00:00:00|GSM|0",
                              "b.grp|201|05.02.2010 00:00:00|06.02.2010 00:00:00|GSM|0",
                              "b.grp|202|05.02.2010 00:00:00|06.02.2010 00:00:00|GSM|0"}));
        QCOMPARE(window.previews.size(), size_t(1));
        const QStringList texts = pageTexts(window.previews.front());
        QVERIFY2(texts.join('\n').contains(QStringLiteral("В200ВВ")),
                 qPrintable(texts.join(" | ")));
        QVERIFY(texts.join('\n').contains(QStringLiteral("ЛиАЗ")));
        // The texts are joined with line breaks, so this looks for an item that ends in "ПАЗ".
        // "ЛиАЗ" does not match it, as its third letter from the end is "и".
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
        // With 0 days the end falls on kDay at 00:00, the same moment as the beginning, so the
        // period has no length.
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
        // Replaces the end date set by selectPair and therefore has to follow it.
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
        // The progress text can be seen only while the run is going on, since the label is back to
        // "Ожидание" when the press returns. The hook looks at the label at each poll and keeps
        // the first text that names the long model; later polls change nothing.
        window.fake->onBusyPoll = [&] {
            auto* label = qobject_cast<ElidedLabel*>(window.form->lblMessage);
            if (!label || !label->text().contains(longModel) || !shown.isEmpty())
                return;
            shown << label->displayedText();
            QHelpEvent hover(QEvent::ToolTip, label->rect().center(),
                             label->mapToGlobal(label->rect().center()));
            // sendEvent delivers the hover at once, so the tooltip's text can be read on the next
            // line.
            QCoreApplication::sendEvent(label, &hover);
            tips << QToolTip::text();
        };
        WindowFixture::press(window.form->btnStart);
        // The hook refers to shown and tips, which are destroyed before the window, so it is taken
        // off as soon as the run is over.
        window.fake->onBusyPoll = nullptr;
        QCOMPARE(shown.size(), 1);
        QVERIFY2(shown.first().endsWith(QChar(0x2026)), qPrintable(shown.first()));
        QVERIFY(shown.first().startsWith(QStringLiteral("Запрос данных")));
        // The shortened text, measured in the label's own font, has to fit the label's inner
        // width, not merely end in an ellipsis.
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
        // The starting value of other shows whether GetReportValue wrote to it: "starttime"
        // differs from "StartTime" in case only and must leave the variable as it was.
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
        // Each row spoils one parameter and keeps the other valid, so the single error can be put
        // down to that parameter.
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
        // The text breaks off inside a tag, so it cannot be parsed as XML.
        broken.write("<report><band");
        // Closing flushes the buffered bytes; the window must find the whole broken text when the
        // run opens the template.
        broken.close();
        window.show();
        selectPair(window);
        WindowFixture::press(window.form->btnStart);
        QCOMPARE(window.errors.size(), 1);
        QVERIFY2(window.errors.first().contains(QStringLiteral("Pelorin.fr3")),
                 qPrintable(window.errors.first()));
        // A template that is present but unreadable ends the run without a preview, while a
        // missing one still leads to an empty report, as missingTemplateStillShowsAnEmptyReport
        // checks.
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
            // std::exchange returns the old value and leaves false behind: the first call throws
            // and later ones pass, so the second run can succeed with the same hook in place.
            if (std::exchange(fail, false))
                throw std::bad_alloc();
        };
        if (inTheRun) {
            window.fake->onBusyPoll = failOnce;
        } else {
            auto& dialogs = window.form->dialogs();
            // The original preview function is copied into the lambda before the member is
            // replaced; reading the member at call time would make the wrapper call itself.
            // Throwing ahead of shown() keeps previews empty for the failed run.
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
        // The errors of both runs gather in one list, so a size of 1 means the second run added
        // none.
        QCOMPARE(window.errors.size(), 1);
        QCOMPARE(window.previews.size(), size_t(1));
    }

    // Esc or the close during a run asks whether to abandon it. Yes: no report, the panel
    // idle, the controls back, and the close goes through; No: the run goes on to its report
    // and the window stays. Either way the next run gives the whole result.
    void stoppingARunAsksFirst_data()
    {
        QTest::addColumn<StopBy>("by");
        QTest::addColumn<bool>("abandon");
        QTest::addColumn<QString>("question");
        QTest::newRow("Esc, Да") << StopBy::Escape << true << "Прервать построение отчёта?";
        QTest::newRow("Esc, Нет") << StopBy::Escape << false << "Прервать построение отчёта?";
        QTest::newRow("close, Да")
            << StopBy::Close << true << "Прервать построение отчёта и закрыть программу?";
        QTest::newRow("close, Нет")
            << StopBy::Close << false << "Прервать построение отчёта и закрыть программу?";
    }
    void stoppingARunAsksFirst()
    {
        QFETCH(StopBy, by);
        QFETCH(bool, abandon);
        QFETCH(QString, question);
        WindowFixture window(meetingFleet());
        installShippedTemplate(window);
        window.show();
        selectPair(window);
        // The dispatcher computes the first vehicle's trips until the user has answered.
        window.fake->staysBusy = true;
        // The callback ends the fake's busy state after the answer. Without it the run would still
        // be waiting for the first vehicle after "Нет" and could not reach its report.
        QuestionAnswerer answerer(abandon ? QMessageBox::Yes : QMessageBox::No,
                                  [&] { window.fake->staysBusy = false; });
        // The user acts once the window shows the run waiting for the dispatcher.
        bool controlsDisabled = false;
        QTimer user;
        user.setInterval(5);
        connect(&user, &QTimer::timeout, &user, [&] {
            // The key is sent to the focused QWindow, so it takes Qt's usual route to whichever
            // widget has the focus. There may be no such window yet, in which case the timer tries
            // again.
            QWindow* focused = QGuiApplication::focusWindow();
            if (!focused ||
                !window.form->lblMessage->text().startsWith(QStringLiteral("Запрос данных по ")))
                return;
            // Stopped before acting, because the question may be answered in a nested event loop
            // where this timer would otherwise fire again.
            user.stop();
            // The state is stored and checked after the run, since a failed QVERIFY in this lambda
            // would only leave the lambda. The flag starts as false, so it also shows that the
            // user acted at all.
            controlsDisabled = !window.form->btnStart->isEnabled() &&
                               !window.form->cblKT->isEnabled() &&
                               !window.form->OpenFile->isEnabled();
            if (by == StopBy::Escape)
                QTest::keyClick(focused, Qt::Key_Escape);
            else
                window.form->close(); // as the close box does
        });
        user.start();
        WindowFixture::press(window.form->btnStart);

        QVERIFY(controlsDisabled);
        QCOMPARE(answerer.question, question);
        QCOMPARE(answerer.buttons.size(), 2);
        QVERIFY(answerer.buttons.contains(QStringLiteral("Да")));
        QVERIFY(answerer.buttons.contains(QStringLiteral("Нет")));
        QVERIFY2(window.errors.isEmpty(), qPrintable(window.errors.join('\n')));
        QVERIFY(window.messages.isEmpty());
        QVERIFY(window.stepFailures.isEmpty());
        checkIdleAndReady(window);
        if (abandon) {
            QVERIFY(window.previews.empty());
            // The fetch stopped at the vehicle in work: the others were never asked for.
            QCOMPARE(window.fake->startedComputing.size(), 1);
        } else {
            QCOMPARE(window.previews.size(), size_t(1));
            QCOMPARE(window.fake->startedComputing.size(), 3);
        }
        if (by == StopBy::Close) {
            if (abandon) {
                // The window may close a little after the press has returned, so its disappearance
                // is waited for.
                QTRY_VERIFY(!window.form->isVisible());
                // The settings file shows that the close did its usual saving. The window is gone,
                // so this row has no second run.
                QVERIFY(QFile::exists(window.programDir.filePath("Settings.xml")));
                return;
            }
            QVERIFY(window.form->isVisible());
        }

        // Is 0 after an abandoned run and 1 after a continued one; in both cases the next run must
        // add exactly one preview.
        const std::size_t shown = window.previews.size();
        WindowFixture::press(window.form->btnStart);
        QCOMPARE(window.previews.size(), shown + 1);
        const QStringList texts = pageTexts(window.previews.back());
        QVERIFY2(texts.join('\n').contains(QStringLiteral("В200ВВ")), qPrintable(texts.join('\n')));
        // Comparing every text with a run from a fresh window shows that the interrupted run left
        // nothing behind and took nothing away.
        QCOMPARE(texts, pageTexts(uninterruptedReport()));
        checkIdleAndReady(window);
        QVERIFY(window.form->isVisible());
    }

    // Without a run Esc changes nothing and asks nothing.
    void escapeWithoutARunDoesNothing()
    {
        WindowFixture window(meetingFleet());
        window.show();
        selectPair(window);
        // The key needs a focused window to go to; without this check a null pointer would be
        // passed on.
        QVERIFY(QGuiApplication::focusWindow());
        QTest::keyClick(QGuiApplication::focusWindow(), Qt::Key_Escape);
        QVERIFY(QApplication::activeModalWidget() == nullptr);
        QVERIFY(window.form->isVisible());
        QVERIFY(window.fake->startedComputing.isEmpty());
        checkIdleAndReady(window);
    }

    void missingTemplateStillShowsAnEmptyReport()
    {
        WindowFixture window(meetingFleet());
        window.show();
        selectPair(window);
        WindowFixture::press(window.form->btnStart);
        // No template was installed, and this must not count as an error.
        QVERIFY(window.errors.isEmpty());
        QCOMPARE(window.previews.size(), size_t(1));
    }
};

// The class with Q_OBJECT is defined in this source file, so the moc output has to be included
// after it.
QTEST_MAIN(WindowRunTest)
#include "tst_window_run.moc"
