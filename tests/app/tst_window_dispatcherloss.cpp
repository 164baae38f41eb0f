#include "kalvatrekautomation.h"
#include "vanishingdispatcher.h"
#include "windowfixture.h"

#include <QPushButton>
#include <QScopeGuard>
#include <QThread>

namespace {

class ScriptedPrompt : public HrCheckPrompt
{
public:
    QStringList asked;
    Answer ask(const QString& caption, const QString& text) override
    {
        asked << caption + QLatin1Char('|') + text;
        return Answer::Yes;
    }
};

} // namespace

// Runs on a private session bus of its own; the dispatcher is served from a thread of the
// test, the window talks to it through the real link.
class WindowDispatcherLossTest : public QObject
{
    Q_OBJECT
private slots:
    void aDispatcherLostMidRunAsksTheQuestionAndShowsNoEmptyReport()
    {
        QThread serving;
        auto* dispatcher = new VanishingDispatcher(702);
        dispatcher->moveToThread(&serving);
        connect(&serving, &QThread::finished, dispatcher, &QObject::deleteLater);
        serving.start();
        const auto stopServing = qScopeGuard([&] {
            serving.quit();
            serving.wait();
        });
        QVERIFY(dispatcher->serve());

        ScriptedPrompt prompt;
        WindowFixture window(std::vector<FakeAutomation::Group>{});
        window.form->setAutomation(
            std::make_unique<TKalvatrekAutomation>(prompt, TKalvatrekAutomation::Options{}));
        window.show();
        window.check(701);
        WindowFixture::press(window.form->btnKTIn);
        window.check(702);
        WindowFixture::press(window.form->btnVisitorsIn);
        WindowFixture::press(window.form->btnStart);

        QVERIFY2(!prompt.asked.isEmpty(),
                 qPrintable(QStringLiteral("errors: %1; step failures: %2; previews: %3")
                                .arg(window.errors.join(QStringLiteral(" | ")),
                                     window.stepFailures.join(QStringLiteral(" | ")))
                                .arg(window.previews.size())));
        // 702 is computed while 701 is read: whichever read comes next fails, in words that
        // depend on how far the dispatcher had got in leaving the bus.
        QVERIFY2(prompt.asked.first().startsWith(QStringLiteral("HRCHECK: |'Automation->")),
                 qPrintable(prompt.asked.first()));
        QCOMPARE(window.errors.size(), 1);
        QVERIFY2(window.errors.first().startsWith(QStringLiteral("Трек ТС «Модель - Н70")),
                 qPrintable(window.errors.first()));
        QVERIFY(window.previews.empty());
    }
};

QTEST_MAIN(WindowDispatcherLossTest)
#include "tst_window_dispatcherloss.moc"
