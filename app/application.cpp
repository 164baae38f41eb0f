#include "application.h"

#include "emblem.h"
#include "errormessage.h"
#include "messageboxes.h"

#include <QLibraryInfo>
#include <QLocale>
#include <QThread>
#include <QTranslator>

Application::Application(int& argc, char** argv) : QApplication(argc, argv)
{
    prepareApplication(*this);
}

bool prepareApplication(QApplication& application)
{
    // No display name: the platform would append it to every window title.
    QApplication::setApplicationName(QStringLiteral("mobilekt"));
    QGuiApplication::setDesktopFileName(QStringLiteral("mobilekt"));
    QApplication::setWindowIcon(windowIcon());
    // The interface is Russian whatever the system's language; the dates keep the
    // system's formats where it names a locale (see startlocale.h).
    auto* translator = new QTranslator(&application);
    const bool found =
        translator->load(QLocale(QLocale::Russian, QLocale::Russia), QStringLiteral("qtbase"),
                         QStringLiteral("_"), QLibraryInfo::path(QLibraryInfo::TranslationsPath));
    if (found)
        QCoreApplication::installTranslator(translator);
    else
        delete translator;
    return found;
}

bool Application::notify(QObject* receiver, QEvent* event)
{
    try {
        return QApplication::notify(receiver, event);
    } catch (...) {
        // Widgets live on the GUI thread only: an error from another thread is shown there.
        // Out of memory even the message may fail; the program goes on without it then.
        try {
            const QString message = currentExceptionMessage();
            if (QThread::currentThread() == thread())
                showErrorBox(activeWindow(), message);
            else
                QMetaObject::invokeMethod(
                    this, [message] { showErrorBox(activeWindow(), message); },
                    Qt::QueuedConnection);
        } catch (...) {
        }
    }
    return false;
}
