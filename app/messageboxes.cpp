/*
 * Builds the application's message boxes and keeps an empty title empty under X11. The builder
 * functions return an unshown box that the caller owns and runs, while the show functions run
 * theirs modally and return once it is closed. Boxes whose title may be empty pass through
 * keepTitleExact, whose event filter rewrites the X11 title property when the window is shown or
 * retitled.
 */
#include "messageboxes.h"

#include <QApplication>
#include <QEvent>
#include <QMessageBox>
#include <QPushButton>
#include <xcb/xcb.h>

namespace {

xcb_atom_t internAtom(xcb_connection_t* connection, const char* name)
{
    // The false lets the server create the atom if it does not exist yet. The reply is heap memory
    // owned by the caller, hence the free; a failed request gives a null reply and so
    // XCB_ATOM_NONE.
    const xcb_intern_atom_cookie_t cookie =
        xcb_intern_atom(connection, false, static_cast<uint16_t>(qstrlen(name)), name);
    xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(connection, cookie, nullptr);
    const xcb_atom_t atom = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
    free(reply);
    return atom;
}

// Writes an empty _NET_WM_NAME where the platform wrote the program's name for an empty title.
void clearX11Title(QWidget* window)
{
    // Without the created check, winId() below would force a native window into being too early.
    if (!window->windowTitle().isEmpty() || !window->testAttribute(Qt::WA_WState_Created))
        return;
    // Null when the application does not run on the X11 platform, where there is nothing to
    // correct.
    auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    if (!x11 || !x11->connection())
        return;
    xcb_connection_t* connection = x11->connection();
    const xcb_atom_t name = internAtom(connection, "_NET_WM_NAME");
    const xcb_atom_t utf8 = internAtom(connection, "UTF8_STRING");
    if (name == XCB_ATOM_NONE || utf8 == XCB_ATOM_NONE)
        return;
    // Zero elements of 8 bits replace the old value, so the property stays present but empty.
    xcb_change_property(connection, XCB_PROP_MODE_REPLACE,
                        static_cast<xcb_window_t>(window->winId()), name, utf8, 8, 0, nullptr);
    // xcb buffers requests, so the change might otherwise wait for later traffic.
    xcb_flush(connection);
}

class ExactTitle : public QObject
{
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Show || event->type() == QEvent::WindowTitleChange)
            clearX11Title(static_cast<QWidget*>(watched));
        // The event is only observed; returning true would keep it from the widget.
        return false;
    }
};

} // namespace

void keepTitleExact(QWidget* window)
{
    // The window owns the filter as its child, so both go together.
    window->installEventFilter(new ExactTitle(window));
}

std::unique_ptr<QMessageBox> plainMessageBox(QWidget* parent, const QString& text,
                                             const QString& title)
{
    auto box =
        std::make_unique<QMessageBox>(QMessageBox::NoIcon, title, text, QMessageBox::Ok, parent);
    keepTitleExact(box.get());
    return box;
}

void showPlainMessage(QWidget* parent, const QString& text, const QString& title)
{
    // The temporary box lives until the end of this statement, thus through exec().
    plainMessageBox(parent, text, title)->exec();
}

void showErrorBox(QWidget* parent, const QString& text)
{
    QMessageBox box(QMessageBox::Critical, QStringLiteral("Kalvatrek"), text, QMessageBox::Ok,
                    parent);
    box.exec();
}

std::unique_ptr<QMessageBox> yesNoQuestionBox(QWidget* parent, const QString& text)
{
    auto box = std::make_unique<QMessageBox>(QMessageBox::Question, QString(), text,
                                             QMessageBox::Yes | QMessageBox::No, parent);
    // The answers read the same whether or not Qt's own translation is installed.
    box->button(QMessageBox::Yes)->setText(QStringLiteral("Да"));
    box->button(QMessageBox::No)->setText(QStringLiteral("Нет"));
    box->setDefaultButton(QMessageBox::No);
    box->setEscapeButton(QMessageBox::No);
    keepTitleExact(box.get());
    return box;
}

std::unique_ptr<QMessageBox> hrCheckBox(QWidget* parent, const QString& caption,
                                        const QString& text)
{
    auto box = std::make_unique<QMessageBox>(
        QMessageBox::Critical, caption, text,
        QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel, parent);
    box->setWindowModality(Qt::ApplicationModal);
    keepTitleExact(box.get());
    return box;
}

HrCheckPrompt::Answer MessageBoxHrCheckPrompt::ask(const QString& caption, const QString& text)
{
    // Esc counts as Cancel here, because QMessageBox takes a Cancel button as its escape button.
    switch (hrCheckBox(m_parent, caption, text)->exec()) {
    case QMessageBox::Yes:
        return Answer::Yes;
    case QMessageBox::Cancel:
        return Answer::Cancel;
    default:
        return Answer::No;
    }
}
