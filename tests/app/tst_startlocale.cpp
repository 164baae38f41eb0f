// The locale the program takes at start: Russian on a machine that names no locale, the
// system's wherever one is named. The window is looked at in a process of its own started in
// each locale, as the program would be.
#include "application.h"
#include "datetimetext.h"
#include "daynumber.h"
#include "namedlocale.h"
#include "requiretool.h"
#include "startlocale.h"
#include "windowfixture.h"

#include <QAbstractProxyModel>
#include <QCalendarWidget>
#include <QDateEdit>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QPushButton>
#include <QTableView>
#include <QToolButton>
#include <cstdio>

namespace {

// The child process prints this moment and the parent formats the same constant for its expected
// texts, so the two can't drift apart. Day 14 can't be taken for a month, and the hour and minute
// below ten show whether leading zeros are kept.
const QDateTime kMoment(QDate(2026, 12, 14), QTime(8, 2));

// What a user of the window sees where dates and Qt's own texts are shown, printed one
// "seen:name=text" a line: the calendar pop-up's month and first day column, a date-time of
// the report, the file dialog's date of a file and a standard button.
class WindowDescription : public QObject
{
    Q_OBJECT
private slots:
    // Runs in the child process only. A check that fails here makes the test run return a non-zero
    // code, which the parent reads as the child's exit code.
    void describe()
    {
        WindowFixture window;
        // The parent expects the calendar to name month 12, so the day is set to one in December
        // before the window is shown.
        window.today = kMoment.date();
        window.show();
        QDateEdit* date = window.form->DateBegin;
        // The arrow at the picker's right end opens the calendar.
        QTest::mouseClick(date, Qt::LeftButton, {}, QPoint(date->width() - 8, date->height() / 2));
        QCalendarWidget* calendar = nullptr;
        // The search is repeated on each try because the calendar may not exist until the pop-up
        // opens; the lines below use the pointer without a further check.
        QTRY_VERIFY((calendar = date->findChild<QCalendarWidget*>()) && calendar->isVisible());
        report(
            "month",
            calendar->findChild<QToolButton*>(QStringLiteral("qt_calendar_monthbutton"))->text());
        const auto* days =
            calendar->findChild<QTableView*>(QStringLiteral("qt_calendar_calendarview"));
        // Row 0 of the calendar's table holds the weekday names, not dates. The parent expects
        // Monday in its first cell, in Russian and in German alike.
        report("day", days->model()->index(0, 0).data().toString());
        calendar->window()->close();

        report("report", dateTimeText(daynumber::fromDateTime(kMoment)));

        QTemporaryDir folder;
        QFile file(folder.filePath(QStringLiteral("selection.xml")));
        QVERIFY(file.open(QIODevice::WriteOnly));
        // The time can only be set while the file is open, so this comes before the close.
        QVERIFY(file.setFileTime(kMoment, QFileDevice::FileModificationTime));
        file.close();
        QFileDialog* dialog = window.form->OpenDialog1;
        dialog->setDirectory(folder.path());
        // The file's index has to be made in the source model and then mapped through the proxy to
        // get the text the dialog shows. A source of another type gives null and stops the test
        // here.
        auto* files = qobject_cast<QFileSystemModel*>(dialog->proxyModel()->sourceModel());
        QVERIFY(files);
        // Column 3 of the file system model is the modification date. The text is empty as long as
        // the model has no entry for the file.
        const auto modified = [&] {
            return dialog->proxyModel()
                ->mapFromSource(files->index(file.fileName(), 3))
                .data()
                .toString();
        };
        // The model reads folders in the background, so the date turns up some time after
        // setDirectory.
        QTRY_VERIFY(!modified().isEmpty());
        report("file", modified());

        QDialogButtonBox buttons(QDialogButtonBox::Cancel);
        report("button", buttons.buttons().constFirst()->text());
    }

private:
    static void report(const char* name, const QString& text)
    {
        // UTF-8 whatever the locale, since the parent decodes it as UTF-8 and the C locale could
        // not carry Cyrillic. The "seen:" prefix tells these lines from the test library's own
        // output on the same stream.
        std::printf("seen:%s=%s\n", name, text.toUtf8().constData());
        std::fflush(stdout);
    }
};

} // namespace

class StartLocaleTest : public QObject
{
    Q_OBJECT
private slots:
    void whereNoLocaleIsNamed_data()
    {
        QTest::addColumn<QStringList>("variables");
        QTest::addColumn<bool>("russian");
        QTest::newRow("nothing set") << QStringList() << true;
        QTest::newRow("C.UTF-8") << QStringList{"LC_ALL=C.UTF-8"} << true;
        QTest::newRow("C.utf8 in LANG") << QStringList{"LANG=C.utf8"} << true;
        QTest::newRow("POSIX") << QStringList{"LC_ALL=POSIX"} << true;
        QTest::newRow("C") << QStringList{"LANG=C"} << true;
        // The empty LC_ALL must not end the search: LANG=C is looked at next and names no language
        // either.
        QTest::newRow("empty LC_ALL counts as unset") << QStringList{"LC_ALL=", "LANG=C"} << true;
        QTest::newRow("named language") << QStringList{"LANG=de_DE.UTF-8"} << false;
        QTest::newRow("Russian named") << QStringList{"LANG=ru_RU.UTF-8"} << false;
        QTest::newRow("LC_ALL over LANG")
            << QStringList{"LC_ALL=C.UTF-8", "LANG=de_DE.UTF-8"} << true;
        QTest::newRow("LC_ALL named over C") << QStringList{"LC_ALL=de_DE", "LANG=C"} << false;
        QTest::newRow("dates named, LANG C")
            << QStringList{"LANG=C.UTF-8", "LC_TIME=de_DE.UTF-8"} << false;
        QTest::newRow("messages named, LANG C")
            << QStringList{"LANG=C", "LC_MESSAGES=en_GB.UTF-8"} << false;
        // A language named for numbers alone does not count, while the two rows above show that
        // one named for dates or messages does.
        QTest::newRow("only the numbers named")
            << QStringList{"LANG=C", "LC_NUMERIC=de_DE.UTF-8"} << true;
        QTest::newRow("modifier") << QStringList{"LANG=C@euro"} << true;
    }
    void whereNoLocaleIsNamed()
    {
        QFETCH(QStringList, variables);
        QFETCH(bool, russian);
        // Starts out empty, so the variables of the machine running the test have no influence.
        // Each entry is cut at its first "=": "LC_ALL=" gives the name LC_ALL with an empty value.
        QProcessEnvironment environment;
        for (const QString& variable : variables)
            environment.insert(variable.section(QLatin1Char('='), 0, 0),
                               variable.section(QLatin1Char('='), 1));
        QCOMPARE(namesNoLocale(environment), russian);
    }

    // Russian dates and names where no locale is named, German ones on a German machine;
    // Qt's own texts are Russian in both.
    void theWindowInEachLocale_data()
    {
        // The report's text is written out, not computed from the locale: the year has four digits
        // in the Russian rows and two in the German one.
        QTest::addColumn<QString>("locale");
        QTest::addColumn<QLocale>("dates");
        QTest::addColumn<QString>("report");
        const QLocale russian(QLocale::Russian, QLocale::Russia);
        QTest::newRow("C.UTF-8") << "C.UTF-8" << russian << "14.12.2026 08:02:00";
        QTest::newRow("POSIX") << "POSIX" << russian << "14.12.2026 08:02:00";
        QTest::newRow("C") << "C" << russian << "14.12.2026 08:02:00";
        QTest::newRow("de_DE.UTF-8")
            << "de_DE.UTF-8" << QLocale(QLocale::German, QLocale::Germany) << "14.12.26 08:02:00";
    }
    void theWindowInEachLocale()
    {
        QFETCH(QString, locale);
        QFETCH(QLocale, dates);
        QFETCH(QString, report);
        QString locpath;
        // Declared outside the branch so that the generated locale stays on disk until the child
        // has finished; the folder is deleted with this object.
        QTemporaryDir locales;
        if (locale.startsWith(QLatin1String("de_"))) {
            locpath = generateLocale(locales.path(), locale);
            REQUIRE_AVAILABLE(!locpath.isEmpty(), QStringLiteral("the locale ") + locale);
        }
        QProcess child;
        child.setProcessEnvironment(localeEnvironment(locale, locpath));
        // The child is this same executable; main() sees the argument and describes the window
        // instead of running the tests.
        child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--describe-window")});
        QVERIFY(child.waitForFinished(120000));
        const QString output = QString::fromUtf8(child.readAllStandardOutput());
        QVERIFY2(child.exitCode() == 0,
                 qPrintable(output + QString::fromUtf8(child.readAllStandardError())));
        QMap<QString, QString> seen;
        // "seen:month=декабрь" becomes the key "month" and the value "декабрь". The value is
        // everything after the first "=", so a text with a "=" of its own stays whole.
        for (const QString& line : output.split('\n'))
            if (line.startsWith(QLatin1String("seen:")))
                seen.insert(line.mid(5).section(QLatin1Char('='), 0, 0),
                            line.section(QLatin1Char('='), 1));

        QCOMPARE(seen.value("month"), dates.standaloneMonthName(12));
        QCOMPARE(seen.value("day"), dates.dayName(1, QLocale::ShortFormat));
        // Guards the comparison above: were the expected month the plain English one, a window
        // that ignored the locale would pass too.
        QVERIFY(seen.value("month") != QLocale::c().standaloneMonthName(12));
        QCOMPARE(seen.value("report"), report);
        QCOMPARE(seen.value("file"), dates.toString(kMoment, QLocale::ShortFormat));
        // The "&" marks the button's shortcut letter and is no part of the word.
        QCOMPARE(seen.value("button").remove(QLatin1Char('&')), QStringLiteral("Отмена"));
    }
};

// The choice is made before an application object exists, because a process may have only one and
// the two modes need different classes.
int main(int argc, char** argv)
{
    // The window described in a process of the locale asked for, started as the program is.
    if (argc > 1 && qstrcmp(argv[1], "--describe-window") == 0) {
        Application application(argc, argv);
        useRussianWhereNoLocaleIsNamed();
        WindowDescription description;
        // Only the program name is passed on; the test library would not know "--describe-window"
        // and would refuse to run.
        return QTest::qExec(&description, 1, argv);
    }
    QApplication application(argc, argv);
    StartLocaleTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_startlocale.moc"
