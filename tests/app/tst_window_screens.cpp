// The main window and the About dialog on small, large and scaled screens: an X server of
// the screen's size with a window manager, and the window shown in a process of its own, as
// the program is started.
#include "aboutform.h"
#include "application.h"
#include "requiretool.h"
#include "windowfixture.h"

#include <QMenuBar>
#include <QProcess>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>

namespace {

// The window named by the first argument ("main" or "about") is shown; its frame must lie
// inside its screen's available geometry once the window manager has framed it.
class ShownWindow : public QObject
{
    Q_OBJECT
public:
    explicit ShownWindow(QString which) : m_which(std::move(which)) {}

private slots:
    void fitsItsScreen()
    {
        WindowFixture fixture;
        TMainForm& form = *fixture.form;
        const QSize designed(608, 703 + form.menuBar()->sizeHint().height());
        QCOMPARE(form.size(), designed);
        fixture.show();
        QWidget* window = &form;
        std::unique_ptr<TAboutForm> about;
        if (m_which == QLatin1String("about")) {
            about = std::make_unique<TAboutForm>(&form);
            about->show();
            QVERIFY(QTest::qWaitForWindowExposed(about.get()));
            window = about.get();
        }
        // Read afresh each time: the screen's scaling may settle after the window is shown.
        const auto availableNow = [&] { return window->screen()->availableGeometry(); };
        // The frame as the window system tells it now: a widget keeps the frame it last
        // saw, and may not see one that the window manager put round it without moving it.
        const auto frameNow = [&] { return window->windowHandle()->frameGeometry(); };
        const auto describe = [&] {
            const QRect f = frameNow();
            const QRect a = availableNow();
            return QStringLiteral("frame %1,%2 %3x%4 in %5,%6 %7x%8")
                .arg(f.x())
                .arg(f.y())
                .arg(f.width())
                .arg(f.height())
                .arg(a.x())
                .arg(a.y())
                .arg(a.width())
                .arg(a.height());
        };
        // Framed by the window manager (slow on a busy machine), and then inside the screen.
        QTRY_VERIFY2_WITH_TIMEOUT(frameNow() != window->geometry(), qPrintable(describe()), 60000);
        QTRY_VERIFY2(availableNow().contains(frameNow()), qPrintable(describe()));
        const QRect available = availableNow();
        if (about) {
            QCOMPARE(about->size(), QSize(342, 242));
            return;
        }
        // The window keeps its designed size where it fits; elsewhere its controls scroll,
        // in their places, within a window that fits.
        const QRect outer = frameNow();
        const QMargins frame(window->geometry().left() - outer.left(),
                             window->geometry().top() - outer.top(),
                             outer.right() - window->geometry().right(),
                             outer.bottom() - window->geometry().bottom());
        const bool fits = available.size().shrunkBy(frame).expandedTo(designed) ==
                          available.size().shrunkBy(frame);
        auto* scroller = form.findChild<QScrollArea*>();
        QCOMPARE(form.findChild<QWidget*>("ClientArea")->size(), QSize(608, 703));
        QCOMPARE(form.btnStart->geometry(), QRect(266, 582, 163, 32));
        if (fits) {
            QCOMPARE(form.size(), designed);
            QVERIFY(!scroller->verticalScrollBar()->isVisible());
        } else {
            QVERIFY2(form.size() != designed, qPrintable(describe()));
            QTRY_VERIFY(scroller->verticalScrollBar()->isVisible());
            scroller->ensureWidgetVisible(form.btnStart);
            const QRect start(form.btnStart->mapTo(scroller->viewport(), QPoint()),
                              form.btnStart->size());
            QVERIFY(scroller->viewport()->rect().contains(start));
        }
    }

private:
    QString m_which;
};

// A process that ends with the test row.
struct Started
{
    std::unique_ptr<QProcess> process = std::make_unique<QProcess>();
    ~Started()
    {
        process->terminate();
        if (!process->waitForFinished(10000))
            process->kill();
    }
};

} // namespace

class WindowScreensTest : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase()
    {
        REQUIRE_TOOL("Xvfb");
        REQUIRE_TOOL("openbox");
    }

    void everyWindowInsideItsScreen_data()
    {
        QTest::addColumn<QString>("screen");
        QTest::addColumn<QString>("scale");
        QTest::addColumn<QString>("window");
        for (const char* window : {"main", "about"}) {
            QTest::addRow("1024x768, %s", window) << "1024x768"
                                                  << "1" << window;
            QTest::addRow("1280x1024, %s", window) << "1280x1024"
                                                   << "1" << window;
            QTest::addRow("1024x768 at 150 %%, %s", window) << "1024x768"
                                                            << "1.5" << window;
            QTest::addRow("1280x1024 at 150 %%, %s", window) << "1280x1024"
                                                             << "1.5" << window;
        }
    }
    void everyWindowInsideItsScreen()
    {
        QFETCH(QString, screen);
        QFETCH(QString, scale);
        QFETCH(QString, window);
        Started server;
        server.process->start(QStringLiteral("Xvfb"),
                              {QStringLiteral("-displayfd"), QStringLiteral("1"),
                               QStringLiteral("-screen"), QStringLiteral("0"),
                               screen + QStringLiteral("x24"), QStringLiteral("-nolisten"),
                               QStringLiteral("tcp")});
        QTRY_VERIFY_WITH_TIMEOUT(server.process->canReadLine(), 30000);
        const QString display =
            QLatin1Char(':') + QString::fromLatin1(server.process->readLine()).trimmed();

        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("DISPLAY"), display);
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        environment.insert(QStringLiteral("QT_SCALE_FACTOR"), scale);
        Started manager;
        manager.process->setProcessEnvironment(environment);
        // The program starts on a desktop whose window manager is there already: openbox
        // runs its start-up command once it manages the screen.
        QTemporaryDir signs;
        const QString ready = signs.filePath(QStringLiteral("ready"));
        manager.process->start(QStringLiteral("openbox"),
                               {QStringLiteral("--sm-disable"), QStringLiteral("--startup"),
                                QStringLiteral("touch ") + ready});
        QVERIFY(manager.process->waitForStarted());
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(ready), 30000);

        QProcess shown;
        shown.setProcessEnvironment(environment);
        shown.setProcessChannelMode(QProcess::MergedChannels);
        shown.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--show"), window});
        QVERIFY(shown.waitForFinished(120000));
        QVERIFY2(shown.exitCode() == 0, shown.readAll().constData());
    }
};

int main(int argc, char** argv)
{
    // One window shown on the X server the environment names, as the program shows it.
    if (argc > 2 && qstrcmp(argv[1], "--show") == 0) {
        Application application(argc, argv);
        ShownWindow shown(QString::fromLatin1(argv[2]));
        return QTest::qExec(&shown, 1, argv);
    }
    QApplication application(argc, argv);
    WindowScreensTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_window_screens.moc"
