/*
 * Drives the main window with clicks and keys and checks its default texts, the input filter, the
 * loading of the catalogue, saving on close and the dialogs it opens. Tests of plain properties
 * build a bare TMainForm, while most tests of behaviour go through WindowFixture and read back its
 * form, its collected errors and the files in its program directory. Showing the window is what
 * loads the catalogue and sets the dates, so a test prepares today's date, a settings file or a
 * failing dispatcher call before show(). Each test has a window of its own, but the clipboard
 * belongs to the whole application, so tests that paste fill it first.
 */
#include "windowfixture.h"

#include "aboutform.h"
#include "application.h"
#include "designerwindow.h"
#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QDateEdit>
#include <QFile>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QTimeEdit>
#include <QTimer>
#include <QToolBar>

namespace {
// Where a user clicks to put the cursor on a character of a picker's text: the middle of it.
QPoint characterPlace(QLineEdit* line, int position)
{
    // The offset is the width of the text before the character plus half of its own width: for
    // position 3 of 15.12.2026 that is the width of "15." and half of the "1". The position must
    // be below the text's length, and the text must be left-aligned and not scrolled.
    const QFontMetrics metrics = line->fontMetrics();
    const QString text = line->text();
    // A line edit draws its text two pixels inside its contents.
    const int x = line->contentsRect().left() + 2 + metrics.horizontalAdvance(text.left(position)) +
                  metrics.horizontalAdvance(text.at(position)) / 2;
    return {x, line->height() / 2};
}
} // namespace

class MainFormTest : public QObject
{
    Q_OBJECT
private slots:
    // Qt's own texts (the context menu's) in Russian, as the program has them.
    void initTestCase() { QVERIFY(prepareApplication(*qApp)); }

    void everyNamedControlWithItsDefault_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("text");
        QTest::newRow("title") << "Label7"
                               << "ОТЧЕТ ПО МОБИЛЬНЫМ КТ";
        QTest::newRow("period box") << "GroupBox1"
                                    << "Выбор периода";
        QTest::newRow("from") << "Label2"
                              << "с";
        QTest::newRow("to") << "Label3"
                            << "по";
        QTest::newRow("checkpoints box") << "GroupBox3"
                                         << "Контрольные точки";
        QTest::newRow("kt in") << "btnKTIn"
                               << ">>";
        QTest::newRow("kt out") << "btnKTOut"
                                << "<<";
        QTest::newRow("visitors box") << "GroupBox2"
                                      << "Посетители";
        QTest::newRow("vis in") << "btnVisitorsIn"
                                << ">>";
        QTest::newRow("vis out") << "btnVisitorsOut"
                                 << "<<";
        QTest::newRow("parameters box") << "GroupBox4"
                                        << "Параметры расчета";
        QTest::newRow("radius label") << "Label1"
                                      << "Радиус КТ, м:";
        QTest::newRow("radius") << "txtRadius"
                                << "100";
        QTest::newRow("hold label") << "Label4"
                                    << "Удержание контрольной точки, м:";
        QTest::newRow("hold") << "txtRadiusPlus"
                              << "20";
        QTest::newRow("step label") << "Label6"
                                    << "Приращение времени, с:";
        QTest::newRow("step") << "txtStepTime"
                              << "10";
        QTest::newRow("start") << "btnStart"
                               << "Сформировать";
        QTest::newRow("template") << "btnChange"
                                  << "Редакт. шаблон";
        QTest::newRow("progress box") << "GroupBox5"
                                      << "Прогресс выполнения";
        QTest::newRow("action label") << "Label5"
                                      << "Текущее действие:";
        QTest::newRow("action") << "lblMessage"
                                << "Ожидание";
        QTest::newRow("checkpoint label") << "Label8"
                                          << "Текущее ТК:";
        QTest::newRow("checkpoint") << "lblTK"
                                    << "";
        QTest::newRow("visitor label") << "Label9"
                                       << "Текущий посетитель:";
        QTest::newRow("visitor") << "lblVisitor"
                                 << "";
    }
    void everyNamedControlWithItsDefault()
    {
        QFETCH(QString, name);
        QFETCH(QString, text);
        // The form is not shown, so the texts are those it has from its construction, before a
        // catalogue or settings could change them.
        TMainForm form;
        QWidget* widget = form.findChild<QWidget*>(name);
        QVERIFY2(widget, qPrintable(name));
        // The kind of control decides which property holds its text: a group box has a title, the
        // others a text. A kind outside this chain fails its row, so a new one needs its branch
        // here.
        if (auto* label = qobject_cast<QLabel*>(widget))
            QCOMPARE(label->text(), text);
        else if (auto* button = qobject_cast<QPushButton*>(widget))
            QCOMPARE(button->text(), text);
        else if (auto* edit = qobject_cast<QLineEdit*>(widget))
            QCOMPARE(edit->text(), text);
        else if (auto* box = qobject_cast<QGroupBox*>(widget))
            QCOMPARE(box->title(), text);
        else
            QFAIL("unexpected control kind");
    }

    void windowShapeMenuAndPickers()
    {
        TMainForm form;
        QCOMPARE(form.windowTitle(),
                 QStringLiteral("Velmora - Kalvatrek: Отчет по мобильным контрольным точкам"));
        QCOMPARE(form.findChild<QWidget*>("ClientArea")->size(), QSize(608, 703));
        QVERIFY(!(form.windowFlags() & Qt::WindowMaximizeButtonHint));
        // Equal limits mean that the user cannot resize the window, which goes with the missing
        // maximize button above.
        QCOMPARE(form.minimumSize(), form.maximumSize());
        // These have no fixed text to compare, so only their presence under these names is
        // checked.
        for (const char* name :
             {"cblCarsList", "cblKT", "cblVisitors", "ProgressBar1", "Image1", "Bevel1"})
            QVERIFY2(form.findChild<QWidget*>(name), name);
        QCOMPARE(form.cmbPeriodTime->count(), 7);
        QCOMPARE(form.cmbPeriodTime->itemText(5), QStringLiteral("За предыдущюю неделю"));
        QCOMPARE(form.cmbPeriodTime->currentIndex(), 0);
        QCOMPARE(form.TimeBegin->displayFormat(), QStringLiteral("H:mm"));
        QCOMPARE(form.TimeBegin->time(), QTime(0, 0));
        QCOMPARE(form.txtRadius->maxLength(), 5);
        QCOMPARE(form.txtRadiusPlus->maxLength(), 3);
        QCOMPARE(form.txtStepTime->maxLength(), 3);
        QCOMPARE(form.OpenFile->text(), QStringLiteral("Открыть..."));
        QCOMPARE(form.OpenFile->shortcut(), QKeySequence(QStringLiteral("Ctrl+O")));
        QCOMPARE(form.SaveFile->text(), QStringLiteral("Сохранить..."));
        QCOMPARE(form.SaveFile->shortcut(), QKeySequence(QStringLiteral("Ctrl+S")));
        // The divider is an ordinary menu item with eighteen dashes for its text and not a real
        // separator, so it has to be disabled to keep the user from choosing it.
        QCOMPARE(form.N1->text(), QString(18, QLatin1Char('-')));
        QVERIFY(!form.N1->isEnabled());
        QCOMPARE(form.Exit->text(), QStringLiteral("Выход"));
        QCOMPARE(form.N2->text(), QStringLiteral("О программе"));
        QCOMPARE(form.File->text(), QStringLiteral("Файл"));
        QCOMPARE(form.DBDataset.userName, QStringLiteral("DBDataset"));
    }

    void keyFilter_data()
    {
        QTest::addColumn<QChar>("typed");
        QTest::addColumn<bool>("passes");
        for (char digit = '0'; digit <= '9'; ++digit)
            QTest::addRow("digit %c", digit) << QChar(digit) << true;
        // Backspace reaches the filter as character 8 and has to pass, or a typed digit could not
        // be deleted.
        QTest::newRow("backspace") << QChar(8) << true;
        QTest::newRow("minus") << QChar('-') << false;
        QTest::newRow("point") << QChar('.') << false;
        QTest::newRow("comma") << QChar(',') << false;
        QTest::newRow("space") << QChar(' ') << false;
        QTest::newRow("latin letter") << QChar('a') << false;
        QTest::newRow("cyrillic letter") << QChar(u'ж') << false;
        // Ctrl with a letter gives the character numbered by the letter's place in the alphabet: V
        // is 22, X is 24.
        QTest::newRow("ctrl+v") << QChar(22) << false;
        QTest::newRow("ctrl+x") << QChar(24) << false;
        // Unicode counts this as a decimal digit too, so a filter built on QChar::isDigit would
        // let it in. The filter has to accept 0 to 9 only.
        QTest::newRow("arabic-indic digit") << QChar(0x0663) << false;
    }
    void keyFilter()
    {
        QFETCH(QChar, typed);
        QFETCH(bool, passes);
        // The handler takes the key by reference and refuses it by setting it to zero, so it gets
        // a copy and the typed character stays for the comparison: "7" comes back as it was, "-"
        // as QChar(0).
        QChar key = typed;
        TMainForm::txtRadiusKeyPress(key);
        QCOMPARE(key, passes ? typed : QChar(0));
    }

    void typingIntoParameterFields()
    {
        WindowFixture window;
        window.show();
        TMainForm& form = *window.form;
        QLineEdit* radius = form.txtRadius;
        // The minus, the point, the comma and the letter are dropped one by one as they are typed,
        // and the digits around them stay: 1, 2 and 3.
        WindowFixture::retype(radius, "-1.2,a3");
        QCOMPARE(radius->text(), QStringLiteral("123"));
        // Keys are sent to whichever widget has the focus, as a user's would be, so the field must
        // have it before typing goes on.
        QWidget* typing = QApplication::focusWidget();
        QCOMPARE(typing, radius);
        QTest::keyClicks(typing, "4567");
        QCOMPARE(radius->text(), QStringLiteral("12345")); // a sixth digit is refused
        QApplication::clipboard()->setText(QStringLiteral("9"));
        QTest::keyClick(typing, Qt::Key_V, Qt::ControlModifier);
        QTest::keyClick(typing, Qt::Key_Insert, Qt::ShiftModifier);
        QTest::mouseClick(radius, Qt::MiddleButton, {}, radius->rect().center());
        QCOMPARE(radius->text(), QStringLiteral("12345"));
        // Five presses, one for each digit of 12345.
        for (int i = 0; i < 5; ++i)
            QTest::keyClick(typing, Qt::Key_Backspace);
        QCOMPARE(radius->text(), QString()); // a field may be emptied completely
        WindowFixture::typeInto(form.txtStepTime, "1234");
        QCOMPARE(form.txtStepTime->text().size(), 3);
        // Tab still moves on to the next field.
        WindowFixture::typeInto(form.txtRadiusPlus, "");
        QCOMPARE(QApplication::focusWidget(), form.txtRadiusPlus);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QVERIFY(!form.txtRadiusPlus->hasFocus());
    }

    // A click on a section of a date or time picker, then digits typed: they replace the
    // section and go on into the next one; after Ctrl+A they start at the first section.
    void typingIntoThePickers_data()
    {
        QTest::addColumn<QString>("picker");
        QTest::addColumn<int>("clicked"); // the character clicked in the picker's text
        QTest::addColumn<bool>("selectAll");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("value"); // afterwards, in the picker's display format
        // The row starts from 15.12.2026, the date the test sets as today. Positions count from 0,
        // so 1 is the second digit of the day, and 14 replaces the day alone.
        QTest::newRow("day of с") << "DateBegin" << 1 << false << "14"
                                  << "14.12.2026";
        QTest::newRow("month of по") << "DateEnd" << 3 << false << "03"
                                     << "15.03.2026";
        QTest::newRow("year") << "DateBegin" << 9 << false << "2025"
                              << "15.12.2025";
        // Eight digits fill three sections without a typed point: 01 the day, 02 the month, 2024
        // the year.
        QTest::newRow("on into the month and year") << "DateEnd" << 0 << false << "01022024"
                                                    << "01.02.2024";
        // February 2027 has 28 days: the typed month and year are kept and the day 31 gives way to
        // the month's last day.
        QTest::newRow("a day the month lacks") << "DateBegin" << 0 << false << "31022027"
                                               << "28.02.2027";
        // Position 2 of 0:00 is in the minutes, so without Ctrl+A the digits would start there.
        // With it, 08 goes to the hours and 30 to the minutes; the format H:mm shows the hour
        // without its zero.
        QTest::newRow("a time after Ctrl+A") << "TimeBegin" << 2 << true << "0830"
                                             << "8:30";
        QTest::newRow("minutes of по") << "TimeEnd" << 3 << false << "45"
                                       << "0:45";
        QTest::newRow("hours beyond the day") << "TimeEnd" << 0 << false << "2"
                                              << "2:00";
    }
    void typingIntoThePickers()
    {
        QFETCH(QString, picker);
        QFETCH(int, clicked);
        QFETCH(bool, selectAll);
        QFETCH(QString, typed);
        QFETCH(QString, value);
        WindowFixture window;
        // Set before show(), which puts it into both date pickers. The expected values of the rows
        // depend on this date.
        window.today = QDate(2026, 12, 15);
        window.show();
        // QDateTimeEdit is the base class of both QDateEdit and QTimeEdit, so one lookup serves
        // the date and the time rows.
        auto* edit = window.form->findChild<QDateTimeEdit*>(picker);
        QVERIFY(edit);
        // The positions of the rows are characters of the inner line edit, so the click goes
        // there, while the focus and the keys belong to the picker around it.
        auto* line = edit->findChild<QLineEdit*>();
        QTest::mouseClick(line, Qt::LeftButton, {}, characterPlace(line, clicked));
        QWidget* focused = QApplication::focusWidget();
        QCOMPARE(focused, edit);
        // The click selects the section under it.
        QCOMPARE(line->selectedText(), edit->sectionText(edit->currentSection()));
        // selectionEnd is the position after the last selected character, hence the strict
        // comparison. For the year clicked at 9 the selection runs from 6 to 10.
        QVERIFY(line->selectionStart() <= clicked && clicked < line->selectionEnd());
        if (selectAll)
            QTest::keyClick(focused, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClicks(focused, typed);
        QCOMPARE(edit->dateTime().toString(edit->displayFormat()), value);
    }

    // The context menu's paste takes digits only and no more than the field's limit.
    void pastingFromTheContextMenu_data()
    {
        QTest::addColumn<QString>("clipboard");
        QTest::addColumn<QString>("text");
        // The field holds 20 at first. A text with anything but digits is refused as a whole: the
        // 9 is not picked out of it, or the result would be 209.
        QTest::newRow("a letter and a digit") << "x9"
                                              << "20";
        QTest::newRow("a blank before a digit") << " 9"
                                                << "20";
        QTest::newRow("a digit") << "9"
                                 << "209";
        // The field takes three characters, so only the 9 still fits after 20, and the 8 and the 7
        // are cut off.
        QTest::newRow("digits beyond the limit") << "987"
                                                 << "209";
    }
    void pastingFromTheContextMenu()
    {
        QFETCH(QString, clipboard);
        QFETCH(QString, text);
        WindowFixture window;
        window.show();
        QLineEdit* field = window.form->txtRadiusPlus;
        // The click below goes to the window at the field's coordinates, so the field has to be
        // scrolled into view first, or the click could land on something else.
        window.form->findChild<QScrollArea*>()->ensureWidgetVisible(field);
        // Filled before the menu opens, because Qt decides then, by the clipboard's text, whether
        // the paste item is enabled.
        QApplication::clipboard()->setText(clipboard);
        // A right click through the window, as the window system hands it over.
        QTest::mouseClick(window.form->windowHandle(), Qt::RightButton, {},
                          field->mapTo(window.form.get(), field->rect().center()));
        QMenu* menu = nullptr;
        // The menu may open only after some turns of the event loop, so the search is repeated
        // until a popup is there. The assignment inside the check keeps the one found.
        QTRY_VERIFY((menu = qobject_cast<QMenu*>(QApplication::activePopupWidget())));
        QAction* paste = nullptr;
        // An action's text carries a mnemonic mark and, after a tab, its shortcut. Both are taken
        // off, so "&Вставить" followed by a tab and "Ctrl+V" compares as "Вставить".
        for (QAction* action : menu->actions())
            if (action->text().remove('&').section('\t', 0, 0) == QStringLiteral("Вставить"))
                paste = action;
        QVERIFY(paste && paste->isEnabled());
        QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(paste).center());
        QTRY_VERIFY(!menu->isVisible());
        QCOMPARE(field->text(), text);
        // Typing goes on as before.
        QTest::keyClick(field, Qt::Key_Backspace);
        QTest::keyClicks(field, "7");
        // The last character is replaced: 209 becomes 207, and 20 becomes 27.
        QCOMPARE(field->text(), text.left(text.size() - 1) + "7");
    }

    void showLoadsTheCatalogueAndSetsToday()
    {
        WindowFixture window;
        // A date far from today, so that the comparison below can only hold if show() has set the
        // picker anew.
        window.form->DateBegin->setDate(QDate(2001, 1, 1));
        window.show();
        // A "#" marks a group's name, and its vehicles follow it. Equal entries are not merged:
        // two groups are called "Автобусы", and "УАЗ - А001АА" is listed in two groups.
        QCOMPARE(WindowFixture::texts(window.form->catalogueModel()),
                 QStringList({"#Патруль", "УАЗ - А001АА", "00102", "#Автобусы", "ЛиАЗ - В200ВВ",
                              "ПАЗ", "УАЗ - А001АА", "#Автобусы", "МАЗ - С300СС"}));
        QCOMPARE(window.form->DateBegin->date(), QDate::currentDate());
        QCOMPARE(window.form->DateEnd->date(), QDate::currentDate());
        QVERIFY(window.errors.isEmpty());
    }

    void failingDispatcherAtStartShowsTheErrorAndKeepsDefaults()
    {
        WindowFixture window;
        // Settings that must not be applied after the failure.
        QFile settings(window.programDir.filePath("Settings.xml"));
        // The radius of 7 differs from the default of 100, so settings applied in spite of the
        // failure would show in the comparison of txtRadius below.
        QVERIFY(settings.open(QIODevice::WriteOnly));
        settings.write(
            R"(<?xml version="1.0" standalone="yes"?><AppSettings xmlns="urn:x"><Settings><DateTimeIndex>0</DateTimeIndex><radius>7</radius></Settings></AppSettings>)");
        settings.close();
        // The sum is 16. It depends on the number and order of the calls made while loading, so a
        // change there moves the failure to another call and alters the expected list below.
        window.fake->failAtCall = 1 + 2 + 12 + 1; // the second group's name
        window.show();
        QCOMPARE(window.errors, QStringList({"dispatcher failed"}));
        // What was added before the failure stays in the list; the loading neither takes it back
        // nor goes on.
        QCOMPARE(WindowFixture::texts(window.form->catalogueModel()),
                 QStringList({"#Патруль", "УАЗ - А001АА"}));
        QCOMPARE(window.form->txtRadius->text(), QStringLiteral("100"));
        QCOMPARE(window.form->txtRadiusPlus->text(), QStringLiteral("20"));
        QCOMPARE(window.form->txtStepTime->text(), QStringLiteral("10"));
        QCOMPARE(window.form->cmbPeriodTime->currentIndex(), 0);
        QCOMPARE(window.form->DateBegin->date(), QDate::currentDate());
        QCOMPARE(window.form->TimeBegin->time(), QTime(0, 0));
        QVERIFY(window.form->isVisible());
    }

    void unreachableDispatcherAtStart()
    {
        // No dispatcher on this test's bus and none to start: the real link fails on its first
        // call.
        TMainForm form;
        QStringList errors;
        // Collects the message in place of a modal box, which would wait for a click and hold up
        // the test. It is installed before show(), where the first call fails.
        form.dialogs().error = [&](const QString& text) { errors << text; };
        QTemporaryDir dir;
        form.setProgramDir(dir.path());
        form.setAutomation(nullptr);
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        // Exactly one message: the loading ends at the first failed call and does not report each
        // further one.
        QCOMPARE(errors.size(), 1);
        QVERIFY2(errors.first().contains(QStringLiteral("ClassID: ru.kalvatrek.Dispatcher")),
                 qPrintable(errors.first()));
        QCOMPARE(form.catalogueModel().count(), 0);
    }

    void exitAndCloseBoxBothSave_data()
    {
        QTest::addColumn<bool>("viaMenu");
        QTest::newRow("Выход") << true;
        QTest::newRow("close box") << false;
    }
    void exitAndCloseBoxBothSave()
    {
        QFETCH(bool, viaMenu);
        WindowFixture window;
        window.show();
        if (viaMenu)
            window.form->Exit->trigger();
        else
            QVERIFY(window.form->close());
        // The files are checked only after the window is gone, since both ways out have to close
        // it and save.
        QVERIFY(!window.form->isVisible());
        QVERIFY(QFile::exists(window.programDir.filePath("Settings.xml")));
        QVERIFY(QFile::exists(window.programDir.filePath("saves/default")));
    }

    // Closing the main window while the designer holds unsaved changes: one question;
    // Cancel keeps both windows and saves nothing, Yes or No closes both and saves.
    void closingWithAnEditedTemplate_data()
    {
        QTest::addColumn<int>("answer");
        QTest::addColumn<bool>("closes");
        QTest::newRow("Cancel") << int(QMessageBox::Cancel) << false;
        QTest::newRow("Yes") << int(QMessageBox::Yes) << true;
        QTest::newRow("No") << int(QMessageBox::No) << true;
    }
    void closingWithAnEditedTemplate()
    {
        QFETCH(int, answer);
        QFETCH(bool, closes);
        WindowFixture window;
        window.show();
        WindowFixture::press(window.form->btnChange);
        // A QPointer turns null when the designer is deleted, so the later checks work whether
        // closing hides the window or destroys it.
        QPointer<report::DesignerWindow> designer = window.form->frxDesigner1;
        QVERIFY(designer && designer->isVisible());
        int asked = 0;
        // Answers in place of the message box with the row's button and counts the calls, so that
        // a question asked twice is noticed.
        designer->setSaveQuestion([&](QWidget*) {
            ++asked;
            return static_cast<QMessageBox::StandardButton>(answer);
        });
        auto* addText = designer->findChild<QAction*>(QStringLiteral("actionAddText"));
        QVERIFY(addText);
        QWidget* toolButton = nullptr;
        // widgetForAction gives null for a bar without the action, so the button comes from a bar
        // that has it.
        for (QToolBar* bar : designer->findChildren<QToolBar*>())
            if (QWidget* button = bar->widgetForAction(addText))
                toolButton = button;
        QVERIFY(toolButton);
        QTest::mouseClick(toolButton, Qt::LeftButton);
        // Without a change there would be nothing to ask about, and the count of one question
        // below would fail.
        QVERIFY(designer->isModified());

        // close() returns false when the window refuses to close, which is what Cancel has to
        // bring about.
        QCOMPARE(window.form->close(), closes);
        QCOMPARE(asked, 1);
        QCOMPARE(window.form->isVisible(), !closes);
        QCOMPARE(designer && designer->isVisible(), !closes);
        QCOMPARE(QFile::exists(window.programDir.filePath("Settings.xml")), closes);
        QCOMPARE(QFile::exists(window.programDir.filePath("saves/default")), closes);
        // The template is written only on Yes. No closes the windows and saves the settings just
        // the same, but drops the edit.
        QCOMPARE(QFile::exists(window.programDir.filePath("templates/Pelorin.fr3")),
                 answer == QMessageBox::Yes);
        if (closes) {
            // What the end of the program does: close every window that is left.
            QApplication::closeAllWindows();
            // Still one: the designer must not ask again about changes that were already answered
            // for.
            QCOMPARE(asked, 1);
            for (QWidget* widget : QApplication::topLevelWidgets())
                QVERIFY2(!widget->isVisible(), qPrintable(widget->objectName()));
        }
        // After Cancel the designer is still open with its changes. The question installed above
        // refers to locals that are destroyed before the window, so it is replaced by one that
        // captures nothing and answers No.
        if (designer)
            designer->setSaveQuestion([](QWidget*) { return QMessageBox::No; });
    }

    void aboutOpensAFreshDialogEachTime()
    {
        WindowFixture window;
        window.show();
        QList<QObject*> seen;
        for (int i = 0; i < 2; ++i) {
            // Queued before the trigger, because the dialog keeps N2->trigger() from returning
            // until it is closed. The timer fires inside the dialog's own event loop and accepts
            // it there.
            QTimer::singleShot(0, [&] {
                QVERIFY(window.form->AboutForm);
                seen << window.form->AboutForm.data();
                window.form->AboutForm->accept();
            });
            window.form->N2->trigger();
            // The pointer is cleared once the dialog is closed, so the second round cannot meet
            // the first round's dialog.
            QVERIFY(!window.form->AboutForm);
        }
        // A failed check inside the timer's function leaves only that function, so the count shows
        // that it got past its check both times. The addresses are not compared, as a new dialog
        // may be given the memory of the old one.
        QCOMPARE(seen.size(), 2);
    }
};

QTEST_MAIN(MainFormTest)
#include "tst_mainform.moc"
