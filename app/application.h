#pragma once

#include <QApplication>

// The application object: shows any exception that escapes an event handler in
// the standard error box, and the program goes on.
class Application : public QApplication
{
public:
    Application(int& argc, char** argv);
    bool notify(QObject* receiver, QEvent* event) override;
};
