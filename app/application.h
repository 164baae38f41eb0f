#pragma once

#include <QApplication>

// The application object: shows any exception that escapes an event handler in
// the standard error box, on the GUI thread whichever thread the handler ran on, and
// the program goes on.
class Application : public QApplication
{
public:
    Application(int& argc, char** argv);
    bool notify(QObject* receiver, QEvent* event) override;
};

// What every window of the program shares: the program's icon, Qt's own Russian texts
// for the standard dialogs, buttons and menus, and titles exactly as each window sets
// them (no application name appended). Returns whether the Russian texts were found.
bool prepareApplication(QApplication& application);
