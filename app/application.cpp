#include "application.h"

#include "apperror.h"
#include "messageboxes.h"

Application::Application(int& argc, char** argv) : QApplication(argc, argv)
{
    setApplicationName(QStringLiteral("mobilekt"));
    setApplicationDisplayName(QStringLiteral("Kalvatrek"));
}

bool Application::notify(QObject* receiver, QEvent* event)
{
    try {
        return QApplication::notify(receiver, event);
    } catch (const AppError& error) {
        showErrorBox(activeWindow(), error.message());
    } catch (const std::exception& error) {
        showErrorBox(activeWindow(), QString::fromLocal8Bit(error.what()));
    } catch (...) {
        showErrorBox(activeWindow(), QString());
    }
    return false;
}
