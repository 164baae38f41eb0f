// The program's windows as the X server sees them: the exact title and an icon on each.
#include "aboutform.h"
#include "application.h"
#include "designerwindow.h"
#include "messageboxes.h"
#include "previewdialog.h"
#include "windowfixture.h"

#include <QGuiApplication>
#include <QMessageBox>
#include <xcb/xcb.h>

namespace {

// Null unless the application runs on Qt's X11 platform; initTestCase turns that null into a skip,
// so the helpers below can use the connection unchecked.
xcb_connection_t* x11()
{
    auto* native = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    return native ? native->connection() : nullptr;
}

xcb_atom_t atom(const char* name)
{
    // Sending the request and waiting for its answer are separate steps in xcb, and the reply is a
    // malloc'd block the caller must free. With false for only_if_exists the server creates a
    // missing atom, so XCB_ATOM_NONE here means the request failed.
    xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(
        x11(), xcb_intern_atom(x11(), false, static_cast<uint16_t>(qstrlen(name)), name), nullptr);
    const xcb_atom_t result = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
    free(reply);
    return result;
}

// The raw bytes of a window property, as xprop reads them.
QByteArray windowProperty(QWidget* window, const char* name)
{
    // winId() creates the native window if there is none yet. The length counts 32-bit units, so 1
    // << 20 allows 4 MiB, enough for an icon property holding several sizes.
    xcb_get_property_reply_t* reply = xcb_get_property_reply(
        x11(),
        xcb_get_property(x11(), false, static_cast<xcb_window_t>(window->winId()), atom(name),
                         XCB_GET_PROPERTY_TYPE_ANY, 0, 1 << 20),
        nullptr);
    QByteArray bytes;
    // An unset property still gets a reply, but with type none, so it reads as empty bytes.
    // QByteArray copies the value, which lets the reply be freed below.
    if (reply && reply->type != XCB_ATOM_NONE)
        bytes = QByteArray(static_cast<const char*>(xcb_get_property_value(reply)),
                           xcb_get_property_value_length(reply));
    free(reply);
    return bytes;
}

enum class Window { Main, About, Preview, Designer, Message, StepFailure, HrCheck };

} // namespace

class WindowX11Test : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase()
    {
        // A skip in initTestCase skips the whole test class.
        if (!x11())
            QSKIP("needs an X server (the test runs under xvfb-run)");
        prepareApplication(*qApp);
    }

    void titleAndIconOfEveryWindow_data()
    {
        QTest::addColumn<Window>("window");
        QTest::addColumn<QString>("title");
        QTest::newRow("main window")
            << Window::Main << "Velmora - Kalvatrek: Отчет по мобильным контрольным точкам";
        QTest::newRow("about") << Window::About << "О программе";
        QTest::newRow("preview") << Window::Preview << "Предварительный просмотр";
        QTest::newRow("designer") << Window::Designer << "Дизайнер отчета - Pelorin.fr3";
        // The empty title matches both an empty _NET_WM_NAME and an absent one, since
        // windowProperty returns no bytes for either.
        QTest::newRow("message") << Window::Message << "";
        QTest::newRow("step failure") << Window::StepFailure << "qqq";
        QTest::newRow("dispatcher question") << Window::HrCheck << "HRCHECK: ";
    }
    void titleAndIconOfEveryWindow()
    {
        QFETCH(Window, window);
        QFETCH(QString, title);
        WindowFixture fixture;
        // Declared after the fixture so that it is destroyed first: a dialog must go before the
        // main window that is its parent, or the parent would delete it too.
        std::unique_ptr<QWidget> owned;
        QWidget* shown = nullptr;
        switch (window) {
        case Window::Main:
            shown = fixture.form.get();
            break;
        case Window::About:
            owned = std::make_unique<TAboutForm>(fixture.form.get());
            break;
        case Window::Preview:
            owned = std::make_unique<report::PreviewDialog>(report::PreparedReport{},
                                                            fixture.form.get());
            break;
        case Window::Designer: {
            // Kept under its own type until openTemplate has run, because owned knows it only as a
            // QWidget.
            auto designer = std::make_unique<report::DesignerWindow>();
            designer->openTemplate(fixture.programDir.filePath("templates/Pelorin.fr3"));
            owned = std::move(designer);
            break;
        }
        case Window::Message:
            owned =
                plainMessageBox(fixture.form.get(), QStringLiteral("Не выбраны ТС для расчета"));
            break;
        case Window::StepFailure:
            // Here the title is the last argument, after the text; hrCheckBox below takes the
            // title before the text.
            owned =
                plainMessageBox(fixture.form.get(), QStringLiteral("сбой"), QStringLiteral("qqq"));
            break;
        case Window::HrCheck:
            owned = hrCheckBox(fixture.form.get(), QStringLiteral("HRCHECK: "),
                               QStringLiteral("'GroupName': сбой"));
            break;
        }
        if (owned)
            shown = owned.get();
        shown->show();
        QVERIFY(QTest::qWaitForWindowExposed(shown));
        // The property holds UTF-8, so the Cyrillic titles must be decoded before comparing. In
        // the icon check that follows, 8 bytes are just the width and height, so more than 8 means
        // there are pixels.
        QCOMPARE(QString::fromUtf8(windowProperty(shown, "_NET_WM_NAME")), title);
        // _NET_WM_ICON: width, height, then the pixels, 32 bits each.
        QVERIFY(windowProperty(shown, "_NET_WM_ICON").size() > 8);
    }
};

QTEST_MAIN(WindowX11Test)
#include "tst_window_x11.moc"
