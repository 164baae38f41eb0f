#include "application.h"
#include "errormessage.h"
#include "mainform.h"
#include "messageboxes.h"
#include "startlocale.h"

int main(int argc, char** argv)
{
    Application application(argc, argv);
    useRussianWhereNoLocaleIsNamed();
    try {
        TMainForm window;
        window.show();
        return application.exec();
    } catch (...) {
        showErrorBox(nullptr, currentExceptionMessage());
    }
    // A failed start is a failure: report it to whoever started the program.
    return 1;
}
