// What every window shares: the program's icon and Qt's own Russian texts.
#include "aboutform.h"
#include "apperror.h"
#include "application.h"
#include "designerwindow.h"
#include "emblem.h"
#include "previewdialog.h"
#include "windowfixture.h"

#include <QDialogButtonBox>
#include <QFile>
#include <QFontInfo>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QScopeGuard>
#include <QThread>
#include <QTimer>

namespace {
// Brings an icon to one size and one pixel format, so that two icons compare by their pixels and
// not by how each is stored.
QImage iconImage(const QIcon& icon)
{
    return icon.pixmap(QSize(32, 32)).toImage().convertToFormat(QImage::Format_ARGB32);
}

// Qt marks the shortcut letter of a caption with an ampersand; without it the captions compare as
// the user reads them.
QString withoutMnemonic(QString text)
{
    return text.remove(QLatin1Char('&'));
}

enum class Window { Main, About, Preview, Designer };

// Throws from its event handler, on whatever thread it lives.
class Thrower : public QObject
{
public:
    // Only QEvent::User throws. Other events go on to QObject, which still has to handle those
    // that come with a move to another thread. The exception leaves through the notify() of the
    // application object.
    bool event(QEvent* event) override
    {
        if (event->type() == QEvent::User)
            throw AppError(QStringLiteral("Сбой при загрузке тайла"));
        return QObject::event(event);
    }
};
} // namespace

class ApplicationTest : public QObject
{
    Q_OBJECT
private slots:
    // Runs before every other test and sets up the one application object they share. If it fails,
    // Qt Test does not run the rest.
    void initTestCase() { QVERIFY(prepareApplication(*qApp)); }

    void everyWindowCarriesTheProgramIcon_data()
    {
        QTest::addColumn<Window>("window");
        QTest::newRow("main window") << Window::Main;
        QTest::newRow("about") << Window::About;
        QTest::newRow("preview") << Window::Preview;
        QTest::newRow("designer") << Window::Designer;
    }
    void everyWindowCarriesTheProgramIcon()
    {
        QFETCH(Window, window);
        // Held by the common base class, so that each of the four windows is checked by the same
        // lines and deleted on every way out.
        std::unique_ptr<QWidget> widget;
        switch (window) {
        case Window::Main:
            widget = std::make_unique<TMainForm>();
            break;
        case Window::About:
            widget = std::make_unique<TAboutForm>();
            break;
        case Window::Preview:
            // An empty report is enough, as only the window's icon is looked at.
            widget = std::make_unique<report::PreviewDialog>(report::PreparedReport{});
            break;
        case Window::Designer:
            widget = std::make_unique<report::DesignerWindow>();
            break;
        }
        // Checked first, because two missing icons would give two equal empty images and pass the
        // comparison below.
        QVERIFY(!widget->windowIcon().isNull());
        QCOMPARE(iconImage(widget->windowIcon()), iconImage(windowIcon()));
    }

    // Every caption whole in its place, at its pixel size, with the fonts this machine has.
    void everyCaptionFits_data()
    {
        QTest::addColumn<bool>("about");
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("pixelSize");
        // These are object names, which findChild() looks up below, so a widget renamed in the
        // form has to be renamed here too.
        for (const char* name :
             {"Label2", "Label3", "Label1", "Label4", "Label6", "Label5", "lblMessage", "Label8",
              "Label9", "GroupBox1", "GroupBox2", "GroupBox3", "GroupBox4", "GroupBox5", "btnKTIn",
              "btnKTOut", "btnVisitorsIn", "btnVisitorsOut"})
            QTest::addRow("main: %s", name) << false << name << 11;
        QTest::newRow("main: Label7") << false << "Label7" << 20;
        QTest::newRow("main: btnStart") << false << "btnStart" << 13;
        QTest::newRow("main: btnChange") << false << "btnChange" << 13;
        QTest::newRow("about: ProductNameLabel") << true << "ProductNameLabel" << 29;
        for (const char* name :
             {"VersionNumberLabel", "VersionLabel", "PublisherLabel1", "PublisherLabel2",
              "WebLabel", "Label2", "EM1Label", "Label3", "OKButton"})
            QTest::addRow("about: %s", name) << true << name << 11;
    }
    void everyCaptionFits()
    {
        QFETCH(bool, about);
        QFETCH(QString, name);
        QFETCH(int, pixelSize);
        std::unique_ptr<QWidget> window;
        if (about)
            window = std::make_unique<TAboutForm>();
        else
            window = std::make_unique<TMainForm>();
        // Names such as Label2 occur in both windows, which is why a row also says which window to
        // build.
        QWidget* widget = window->findChild<QWidget*>(name);
        QVERIFY(widget);
        // QFontInfo reports the font really in use after substitution, while the widget's QFont
        // only tells what was asked for.
        QCOMPARE(QFontInfo(widget->font()).pixelSize(), pixelSize);
        const QFontMetrics metrics = widget->fontMetrics();
        QString text;
        int room = 0;
        // Each kind of widget keeps its text and its free width elsewhere. A further kind needs a
        // branch of its own, since text and room start out empty.
        if (auto* label = qobject_cast<QLabel*>(widget)) {
            text = label->text();
            room = label->contentsRect().width();
            QVERIFY2(metrics.height() <= label->contentsRect().height(),
                     qPrintable(QStringLiteral("%1 px high in %2")
                                    .arg(metrics.height())
                                    .arg(label->contentsRect().height())));
        } else if (auto* box = qobject_cast<QGroupBox*>(widget)) {
            text = box->title();
            room = box->width() - 16; // the frame's corners either side of the title
        } else if (auto* button = qobject_cast<QPushButton*>(widget)) {
            text = button->text();
            room = button->width() - 8;
        }
        // The advance is where the next letter would begin; the last glyph may reach beyond it, so
        // the larger of the two decides.
        const int needed =
            qMax(metrics.horizontalAdvance(text), metrics.boundingRect(text).right());
        // The font family goes into the message because the width depends on the fonts installed
        // on the machine.
        QVERIFY2(needed <= room, qPrintable(QStringLiteral("\"%1\" needs %2 px, has %3 in %4")
                                                .arg(text)
                                                .arg(needed)
                                                .arg(room)
                                                .arg(QFontInfo(widget->font()).family())));
    }

    void standardButtonsSpeakRussian_data()
    {
        QTest::addColumn<int>("button");
        QTest::addColumn<QString>("text");
        QTest::newRow("Yes") << int(QDialogButtonBox::Yes) << "Да";
        QTest::newRow("No") << int(QDialogButtonBox::No) << "Нет";
        QTest::newRow("Cancel") << int(QDialogButtonBox::Cancel) << "Отмена";
        QTest::newRow("Open") << int(QDialogButtonBox::Open) << "Открыть";
        QTest::newRow("Save") << int(QDialogButtonBox::Save) << "Сохранить";
    }
    void standardButtonsSpeakRussian()
    {
        QFETCH(int, button);
        QFETCH(QString, text);
        // The box is given the button's role only, so the caption comes from Qt's translated
        // texts.
        QDialogButtonBox box(static_cast<QDialogButtonBox::StandardButton>(button));
        QCOMPARE(withoutMnemonic(box.buttons().constFirst()->text()), text);
    }

    void theDispatcherQuestionAndTheEditMenuSpeakRussian()
    {
        QMessageBox box(QMessageBox::Critical, QStringLiteral("HRCHECK: "), QStringLiteral("x"),
                        QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel);
        QCOMPARE(withoutMnemonic(box.button(QMessageBox::Cancel)->text()),
                 QStringLiteral("Отмена"));
        QLineEdit edit;
        // The caller owns the menu that createStandardContextMenu() returns.
        std::unique_ptr<QMenu> menu(edit.createStandardContextMenu());
        QStringList texts;
        // An entry's text may carry its key after a tab, as in "Вставить\tCtrl+V"; only the part
        // before the tab is kept.
        for (QAction* action : menu->actions())
            if (!action->isSeparator())
                texts << withoutMnemonic(action->text()).section(QLatin1Char('\t'), 0, 0);
        QVERIFY2(texts.contains(QStringLiteral("Вставить")), qPrintable(texts.join(" | ")));
        QVERIFY2(texts.contains(QStringLiteral("Копировать")), qPrintable(texts.join(" | ")));
    }

    void titlesAreLeftAsTheWindowsSetThem()
    {
        // A display name would be appended to every title by the window system's platform.
        QCOMPARE(QGuiApplication::applicationDisplayName(), QCoreApplication::applicationName());
    }

    // An error from any thread is shown in the error box on the GUI thread, where widgets live,
    // and both threads go on.
    void errorsOfEveryThreadAreShownOnTheGuiThread_data()
    {
        QTest::addColumn<bool>("onWorker");
        QTest::newRow("GUI thread") << false;
        QTest::newRow("worker thread") << true;
    }
    void errorsOfEveryThreadAreShownOnTheGuiThread()
    {
        QFETCH(bool, onWorker);
        QThread worker;
        Thrower thrower;
        if (onWorker) {
            // Moved before the thread starts, from the thread that still owns the object; its
            // events are then delivered by the worker's loop.
            thrower.moveToThread(&worker);
            worker.start();
        }
        // Declared last and so run first: the worker has ended before the thrower and the thread
        // object are destroyed, even when a check below returns early. Destroying a running
        // QThread would abort the program. In the GUI row the thread never started and both calls
        // return at once.
        const auto stop = qScopeGuard([&] {
            worker.quit();
            worker.wait();
        });
        // Answers the box as a user would, with a click on its OK button.
        QString shown;
        QThread* shownOn = nullptr;
        int boxes = 0;
        // The timer keeps firing while a modal box holds the event loop, so it can answer a box
        // that blocks the code which opened it.
        QTimer user;
        user.setInterval(10);
        connect(&user, &QTimer::timeout, this, [&] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            // The box may be up but not shown yet; the next tick, 10 ms later, tries again.
            if (!box || !box->isVisible() || !box->button(QMessageBox::Ok))
                return;
            // Everything is read before the click, since the box may be gone once it is closed.
            shown = box->text();
            shownOn = box->thread();
            ++boxes;
            QTest::mouseClick(box->button(QMessageBox::Ok), Qt::LeftButton);
        });
        user.start();
        // The second round shows that the thread still handles events after the first exception.
        for (int time = 1; time <= 2; ++time) {
            // postEvent() may be called from any thread and takes over the event; the handler runs
            // on the thrower's thread.
            QCoreApplication::postEvent(&thrower, new QEvent(QEvent::User));
            QTRY_COMPARE(boxes, time);
            QCOMPARE(shown, QStringLiteral("Сбой при загрузке тайла"));
            QCOMPARE(shownOn, qApp->thread());
            // The closed box must be gone before the next round, or the timer could answer it a
            // second time.
            QTRY_VERIFY(!QApplication::activeModalWidget());
        }
    }

    void theBuildLaysOutADesktopEntryAndIcons()
    {
        const QString share = QStringLiteral(MOBILEKT_PROGRAM_DIR "/share/");
        QFile entry(share + "applications/mobilekt.desktop");
        QVERIFY(entry.open(QIODevice::ReadOnly));
        const QString text = QString::fromUtf8(entry.readAll());
        // The line break belongs to the match, so a longer value that merely starts the same does
        // not pass.
        QVERIFY(text.contains(QStringLiteral("Icon=mobilekt\n")));
        QVERIFY(text.contains(QStringLiteral("Exec=" MOBILEKT_PROGRAM_DIR "/mobilekt\n")));
        for (int side : {16, 32, 48, 256}) {
            const QImage icon(share +
                              QStringLiteral("icons/hicolor/%1x%1/apps/mobilekt.png").arg(side));
            // A missing or unreadable file gives a null image of size 0x0, so this also checks
            // that the icon exists.
            QCOMPARE(icon.size(), QSize(side, side));
        }
    }
};

// QTEST_MAIN's set-up on the program's own application object, whose notify() is tested.
int main(int argc, char** argv)
{
    Application application(argc, argv);
    // Fixes the logical resolution, so that the pixel sizes checked above do not vary with the
    // screen.
    QApplication::setAttribute(Qt::AA_Use96Dpi, true);
    ApplicationTest test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}
#include "tst_application.moc"
