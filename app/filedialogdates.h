#pragma once

class QFileDialog;

// Qt's file dialog writes the files' dates and sizes in the system's locale whatever the
// program's default locale is: on a machine that names no locale they read English among
// the Russian texts. This makes a dialog's views write them in the default locale.
void showDatesInDefaultLocale(QFileDialog* dialog);
