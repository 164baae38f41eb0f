// The preview and the designer open inside their screen, frame and title bar included, on
// small and scaled screens. Each case runs the window in a child process on a virtual X
// server of the screen's size, under a real window manager (openbox), and reports where
// the window manager has put it.

#include "designerwindow.h"
#include "previewdialog.h"
#include "requiretool.h"

#include <QApplication>
#include <QProcess>
#include <QScreen>
#include <QTextStream>
#include <QtTest>
#include <cstdio>
#include <memory>
#include <xcb/xcb.h>

using namespace report;

namespace {

const QSize kPreviewWish(1000, 760);
const QSize kDesignerWish(1200, 850);

QString rectText(const QRect& r)
{
    return QStringLiteral("%1 %2 %3 %4").arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height());
}

QRect rectFrom(const QStringList& words, int at)
{
    return QRect(words.value(at).toInt(), words.value(at + 1).toInt(), words.value(at + 2).toInt(),
                 words.value(at + 3).toInt());
}

// Whether the window manager has taken the window into a frame of its own.
bool framed(const QWidget& window)
{
    auto* native = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    xcb_connection_t* x11 = native ? native->connection() : nullptr;
    if (!x11 || !window.isVisible())
        return false;
    xcb_query_tree_reply_t* tree = xcb_query_tree_reply(
        x11, xcb_query_tree(x11, static_cast<xcb_window_t>(window.winId())), nullptr);
    const bool inFrame = tree && tree->parent != tree->root;
    free(tree);
    return inFrame;
}

// The child: starts the window manager, opens the window and prints
// "available X Y W H frame X Y W H client W H maximized 0|1" once the window manager has
// framed it and it stands inside the screen (or, when it never does, as it stands then).
int showWindow(int argc, char** argv)
{
    QApplication app(argc, argv);
    QProcess manager;
    manager.start(QStringLiteral("openbox"), {QStringLiteral("--sm-disable")});
    if (!manager.waitForStarted()) {
        std::fprintf(stderr, "openbox did not start\n");
        return 2;
    }
    const auto stopManager = qScopeGuard([&manager] {
        manager.terminate();
        if (!manager.waitForFinished(5000))
            manager.kill();
    });
    // The window manager is in charge once it has framed a window.
    {
        QWidget probe;
        probe.resize(100, 100);
        probe.show();
        if (!QTest::qWaitFor([&probe] { return framed(probe); }, 60000)) {
            std::fprintf(stderr, "openbox framed no window\n");
            return 2;
        }
    }

    std::unique_ptr<QWidget> window;
    if (qstrcmp(argv[2], "preview") == 0) {
        PreparedReport report;
        report.pages.resize(3);
        window = std::make_unique<PreviewDialog>(report);
        window->show();
    } else {
        auto designer = std::make_unique<DesignerWindow>();
        designer->openTemplate(QStringLiteral(MOBILEKT_FIXTURES "/../templates/Pelorin.fr3"));
        window = std::move(designer);
    }
    const QRect available = window->screen()->availableGeometry();
    const bool settled = QTest::qWaitFor(
        [&] {
            const QRect frame = window->frameGeometry();
            return framed(*window) && available.contains(frame) &&
                   (!window->isMaximized() || frame.size() == available.size());
        },
        60000);
    QTextStream(stdout) << "available " << rectText(available) << " frame "
                        << rectText(window->frameGeometry()) << " client " << window->width() << ' '
                        << window->height() << " maximized " << int(window->isMaximized())
                        << Qt::endl;
    return settled ? 0 : 1;
}

} // namespace

class TestScreenFit : public QObject
{
    Q_OBJECT

private slots:
    void opensInsideTheScreen_data();
    void opensInsideTheScreen();
};

void TestScreenFit::opensInsideTheScreen_data()
{
    QTest::addColumn<QString>("screen");
    QTest::addColumn<QString>("scale");
    QTest::addColumn<QString>("window");
    QTest::addColumn<bool>("maximized");
    QTest::addColumn<QSize>("wish");
    const struct
    {
        const char* screen;
        const char* scale;
        bool small; // smaller than both wishes with their frames
    } screens[] = {
        {"1024x768", "1", true},
        {"1280x1024", "1", false},
        {"1280x1024", "1.5", true}, // 853 x 683 device-independent pixels
    };
    for (const auto& screen : screens) {
        for (const auto& [window, wish] :
             {std::pair{"preview", kPreviewWish}, std::pair{"designer", kDesignerWish}}) {
            QTest::addRow("%s at %s, %s", screen.screen, screen.scale, window)
                << screen.screen << screen.scale << window << screen.small << wish;
        }
    }
}

void TestScreenFit::opensInsideTheScreen()
{
    QFETCH(QString, screen);
    QFETCH(QString, scale);
    QFETCH(QString, window);
    QFETCH(bool, maximized);
    QFETCH(QSize, wish);
    REQUIRE_TOOL("xvfb-run");
    REQUIRE_TOOL("openbox");

    QProcess child;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    environment.insert(QStringLiteral("QT_SCALE_FACTOR"), scale);
    child.setProcessEnvironment(environment);
    child.start(QStringLiteral("xvfb-run"),
                {QStringLiteral("-a"), QStringLiteral("-s"),
                 QStringLiteral("-screen 0 %1x24").arg(screen),
                 QCoreApplication::applicationFilePath(), QStringLiteral("--show"), window});
    QVERIFY(child.waitForFinished(180000));
    const QString out = QString::fromUtf8(child.readAllStandardOutput()).trimmed();
    const QString message =
        out + QLatin1Char('\n') + QString::fromUtf8(child.readAllStandardError());
    const QStringList words = out.split(QLatin1Char(' '));
    QVERIFY2(words.size() == 15 && words[0] == QLatin1String("available"), qPrintable(message));

    const QRect available = rectFrom(words, 1);
    const QRect frame = rectFrom(words, 6);
    const QSize client(words[11].toInt(), words[12].toInt());
    QVERIFY2(available.contains(frame), qPrintable(message));
    QCOMPARE(words[14] == QLatin1String("1"), maximized);
    if (!maximized)
        QCOMPARE(client, wish);
    QVERIFY2(child.exitCode() == 0, qPrintable(message));
}

int main(int argc, char** argv)
{
    if (argc == 3 && qstrcmp(argv[1], "--show") == 0)
        return showWindow(argc, argv);
    QCoreApplication app(argc, argv);
    TestScreenFit test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "tst_screenfit.moc"
