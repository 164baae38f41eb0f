#include "apperror.h"
#include "application.h"
#include "mainform.h"
#include "messageboxes.h"

int main(int argc, char** argv)
{
    Application application(argc, argv);
    try {
        TMainForm window;
        MainForm = &window;
        window.show();
        return application.exec();
    } catch (const AppError& error) {
        showErrorBox(nullptr, error.message());
    } catch (const std::exception& error) {
        showErrorBox(nullptr, QString::fromLocal8Bit(error.what()));
    } catch (...) {
        showErrorBox(nullptr, QString());
    }
    // A failed start is a failure: report it to whoever started the program.
    return 1;
}
