// What the window restores at start and writes back at close: nothing the user stored is
// lost, whatever failed at start.
#include "../settings/testfiles.h"
#include "tmpfsmount.h"
#include "windowfixture.h"

#include <QComboBox>
#include <QDateEdit>
#include <QDomDocument>
#include <QLineEdit>
#include <QPushButton>
#include <QTimeEdit>

namespace {

// Wraps ready-made elements in the skeleton of a settings file. The values go in unescaped, so
// they must be valid XML content already.
QByteArray settingsXml(const QByteArray& values)
{
    return R"(<?xml version="1.0" standalone="yes"?><AppSettings xmlns="urn:x"><Settings>)" +
           values + "</Settings></AppSettings>";
}

// The radius of 250 differs from the window's default of 100, which lets the tests tell a restored
// value from a default one.
const QByteArray kStoredSettings =
    settingsXml("<DateTimeIndex>0</DateTimeIndex><DateTimeBegin>01.03.2009 10:30:00"
                "</DateTimeBegin><DateTimeEnd>02.03.2009 00:00:00</DateTimeEnd>"
                "<radius>250</radius><radiusPlus>40</radiusPlus><steptime>30</steptime>");

// One checkpoint (101) and one visitor (201). The tests compare the file byte for byte, so its
// line breaks count as well.
const QByteArray kStoredSelection =
    "<?xml version=\"1.0\" standalone=\"yes\"?>\n<AppSettings xmlns=\"urn:x\">\n<Settings>"
    "<KT><cblKT Num=\"101\"/></KT><Vis><cblVis Num=\"201\"/></Vis></Settings>\n</AppSettings>";

// Replaces a parameter field's text as the user does it: focus, select the text, type.
void typeInto(QLineEdit* edit, const QString& text)
{
    // Home and then Shift+End select the whole text, so the first typed character replaces it.
    // Real key events are used because the window treats typing differently from text set by code:
    // length limits and the key filter act on typing only.
    edit->setFocus();
    QTest::keyClick(edit, Qt::Key_Home);
    QTest::keyClick(edit, Qt::Key_End, Qt::ShiftModifier);
    QTest::keyClicks(edit, text);
}

} // namespace

// The tests share one order: the files are written and any failure is arranged before show(),
// which reads them, and close() writes them back. Each data row gets a fixture of its own, so
// nothing passes from one row to the next.
class WindowStorageTest : public QObject
{
    Q_OBJECT
private slots:

    void defaultSelectionIsRestoredWhateverBecameOfTheSettings_data()
    {
        QTest::addColumn<QByteArray>("settings");
        QTest::newRow("not XML") << QByteArray("radius=250\n");
        // QByteArray("") is empty but not null, while QByteArray() in the last row is null. The
        // test uses this difference to tell a file of zero bytes from no file at all.
        QTest::newRow("empty") << QByteArray("");
        QTest::newRow("root without a container")
            << QByteArray("<?xml version=\"1.0\"?><AppSettings/>");
        QTest::newRow("missing") << QByteArray();
    }
    void defaultSelectionIsRestoredWhateverBecameOfTheSettings()
    {
        QFETCH(QByteArray, settings);
        WindowFixture window;
        const QString settingsPath = window.programDir.filePath("Settings.xml");
        const QString selectionPath = window.programDir.filePath("saves/default");
        if (!settings.isNull())
            writeAll(settingsPath, settings);
        writeAll(selectionPath, kStoredSelection);
        window.show();
        QCOMPARE(WindowFixture::texts(window.form->checkpointModel()),
                 QStringList({"#Патруль", "УАЗ - А001АА"}));
        QCOMPARE(WindowFixture::texts(window.form->visitorModel()),
                 QStringList({"#Автобусы", "ЛиАЗ - В200ВВ"}));
        // The default appears even in the row whose text reads "radius=250": a file that is not
        // XML gives no values.
        QCOMPARE(window.form->txtRadius->text(), QStringLiteral("100"));

        QVERIFY(window.form->close());
        QDomDocument saved;
        QVERIFY(saved.setContent(readAll(selectionPath)));
        QCOMPARE(saved.elementsByTagName("cblKT").at(0).toElement().attribute("Num"), "101");
        QCOMPARE(saved.elementsByTagName("cblVis").at(0).toElement().attribute("Num"), "201");
        // A backup is expected for the rows "not XML" and "empty", whose contents do not begin
        // with an XML declaration. The old bytes must survive there unchanged.
        if (!settings.isNull() && !settings.startsWith("<?xml"))
            QCOMPARE(readAll(settingsPath + ".bak"), settings);
    }

    // The dispatcher fails while the catalogue loads: the window shows its defaults, and
    // the close keeps the stored files unless the user set something in this session.
    void failedStartKeepsTheStoredFiles_data()
    {
        QTest::addColumn<int>("failAtCall");
        QTest::addColumn<QString>("userAction");
        QTest::addColumn<bool>("settingsKept");
        QTest::addColumn<bool>("selectionKept");

        // The sum is 16, so the first group is loaded whole and the failure falls on the 16th
        // call.
        const int firstGroupLoaded = 1 + 2 + 12 + 1; // fails at the second group's name
        QTest::newRow("no catalogue, nothing touched") << 1 << "" << true << true;
        QTest::newRow("half a catalogue, nothing touched")
            << firstGroupLoaded << "" << true << true;
        QTest::newRow("radius typed") << 1 << "radius" << false << true;
        QTest::newRow("preset chosen") << 1 << "preset" << false << true;
        // This row needs the half-loaded catalogue, since there must be a vehicle to move. It is
        // the reverse of the two rows above: the selection is rewritten and the settings are kept.
        QTest::newRow("vehicle moved") << firstGroupLoaded << "move" << true << false;
    }
    void failedStartKeepsTheStoredFiles()
    {
        QFETCH(int, failAtCall);
        QFETCH(QString, userAction);
        QFETCH(bool, settingsKept);
        QFETCH(bool, selectionKept);

        WindowFixture window;
        const QString settingsPath = window.programDir.filePath("Settings.xml");
        const QString selectionPath = window.programDir.filePath("saves/default");
        writeAll(settingsPath, kStoredSettings);
        writeAll(selectionPath, kStoredSelection);
        // The catalogue is loaded by show(), so the failing call must be chosen before it.
        window.fake->failAtCall = failAtCall;
        window.show();
        QCOMPARE(window.errors, QStringList({"dispatcher failed"}));
        // The file holds 250, but after the failure the window shows its default. Saving what is
        // on the screen would therefore overwrite the stored value.
        QCOMPARE(window.form->txtRadius->text(), QStringLiteral("100"));

        TMainForm& form = *window.form;
        if (userAction == "radius") {
            typeInto(form.txtRadius, "300");
        } else if (userAction == "preset") {
            form.cmbPeriodTime->setFocus();
            // The Down key moves the preset from index 0 to 1 as a user's choice, and the saved
            // index is compared with 1 below.
            QTest::keyClick(form.cmbPeriodTime, Qt::Key_Down);
        } else if (userAction == "move") {
            WindowFixture::clickRow(form.cblCarsList, 0); // the group header checks 101
            QTest::mouseClick(form.btnKTIn, Qt::LeftButton);
            QCOMPARE(WindowFixture::texts(form.checkpointModel()),
                     QStringList({"#Патруль", "УАЗ - А001АА"}));
        }
        QVERIFY(form.close());

        // Comparing the equality with the flag checks both directions: a kept file must match to
        // the last byte, and a file the user's action concerns must have changed.
        QCOMPARE(readAll(settingsPath) == kStoredSettings, settingsKept);
        QCOMPARE(readAll(selectionPath) == kStoredSelection, selectionKept);
        // Only the typed field changes. The others come from the stored file, not from the
        // defaults on the screen: radiusPlus stays 40 and steptime stays 30.
        if (userAction == "radius")
            QCOMPARE(containerValues(settingsPath),
                     QStringList({"DateTimeIndex=0", "DateTimeBegin=01.03.2009 10:30:00",
                                  "DateTimeEnd=02.03.2009 00:00:00", "radius=300", "radiusPlus=40",
                                  "steptime=30"}));
        if (userAction == "preset")
            QVERIFY(containerValues(settingsPath).startsWith("DateTimeIndex=1"));
        if (userAction == "move") {
            QDomDocument saved;
            QVERIFY(saved.setContent(readAll(selectionPath)));
            // The selection, unlike the settings, is replaced as a whole: the moved vehicle is its
            // one checkpoint, and the stored visitor 201 is no longer in it.
            QCOMPARE(saved.elementsByTagName("cblKT").size(), 1);
            QCOMPARE(saved.elementsByTagName("cblVis").size(), 0);
        }

        // The next start, with the dispatcher back, shows what was kept and what the user set.
        window.open(window.fake->groups);
        window.show();
        QCOMPARE(window.form->txtRadius->text(),
                 userAction == "radius" ? QStringLiteral("300") : QStringLiteral("250"));
        QCOMPARE(window.form->txtStepTime->text(), QStringLiteral("30"));
        QCOMPARE(window.form->cmbPeriodTime->currentIndex(), userAction == "preset" ? 1 : 0);
        QCOMPARE(WindowFixture::texts(window.form->checkpointModel()),
                 QStringList({"#Патруль", "УАЗ - А001АА"}));
        // Two rows are the group header and vehicle 201; after the move the saved selection had no
        // visitors.
        QCOMPARE(window.form->visitorModel().count(), userAction == "move" ? 0 : 2);
    }

    // Stored values are shown and saved back exactly; the length limits and the key filter
    // act on typing only.
    void storedValuesComeBackExactly_data()
    {
        QTest::addColumn<QString>("radius");
        QTest::addColumn<QString>("radiusPlus");
        QTest::addColumn<QString>("steptime");
        QTest::addColumn<QString>("begin");

        // Typing stops at five digits for the radius and three for the step, so these texts could
        // not be typed. "00010" must also keep its leading zeros, which a conversion to a number
        // would drop.
        QTest::newRow("longer than the fields") << "12345678"
                                                << "1234"
                                                << "00010"
                                                << "01.03.2009 10:30:00";
        QTest::newRow("blanks and line breaks around") << "\n 250\n"
                                                       << " 40 "
                                                       << "\t30"
                                                       << "01.03.2009 10:30:00";
        QTest::newRow("not digits") << "12a"
                                    << "-5"
                                    << "1.5"
                                    << "01.03.2009 10:30:00";
        // By default a QDateTimeEdit reaches back to September 1752 only, so this row and the next
        // need pickers with a wider range. Otherwise the date would be moved to the limit and
        // saved wrongly.
        QTest::newRow("before the calendar reform") << "250"
                                                    << "40"
                                                    << "30"
                                                    << "01.01.1700 10:30:00";
        QTest::newRow("first year a picker can hold") << "250"
                                                      << "40"
                                                      << "30"
                                                      << "01.01.0100 00:00:00";
    }
    void storedValuesComeBackExactly()
    {
        QFETCH(QString, radius);
        QFETCH(QString, radiusPlus);
        QFETCH(QString, steptime);
        QFETCH(QString, begin);

        WindowFixture window;
        const QString settingsPath = window.programDir.filePath("Settings.xml");
        // The list has the "name=text" form that containerValues returns, so it serves both to
        // build the file and to check it after the close.
        const QStringList stored{
            "DateTimeIndex=0",  "DateTimeBegin=" + begin,   "DateTimeEnd=02.03.2009 00:00:00",
            "radius=" + radius, "radiusPlus=" + radiusPlus, "steptime=" + steptime};
        QByteArray values;
        for (const QString& value : stored) {
            // The part after the first "=" is taken up to the next one, so a stored value must not
            // contain that sign itself.
            const QStringList nameText = value.split('=');
            values += "<" + nameText[0].toUtf8() + ">" + nameText[1].toUtf8() + "</" +
                      nameText[0].toUtf8() + ">";
        }
        writeAll(settingsPath, settingsXml(values));
        window.show();

        TMainForm& form = *window.form;
        QCOMPARE(form.txtRadius->text(), radius);
        QCOMPARE(form.txtRadiusPlus->text(), radiusPlus);
        QCOMPARE(form.txtStepTime->text(), steptime);
        const QDateTime expectedBegin = QDateTime::fromString(begin, "dd.MM.yyyy HH:mm:ss");
        QCOMPARE(form.DateBegin->date(), expectedBegin.date());
        QCOMPARE(form.TimeBegin->time(), expectedBegin.time());

        QVERIFY(form.close());
        // Nothing was typed, so all six values must return in the same order and with the same
        // characters, including blanks and line breaks.
        QCOMPARE(containerValues(settingsPath), stored);
    }

    // A full disk at close: the close goes on, one box names both files and the reason, and
    // the stored files stay as they were.
    void aFullDiskAtCloseIsReported()
    {
        TmpfsMount disk;
        REQUIRE_TMPFS(disk);
        WindowFixture window;
        // The program folder is moved to the small disk before show(), so that the window reads
        // its files there and later tries to save there.
        window.form->setProgramDir(disk.path());
        // Writing a file does not create its folder, so saves has to exist first.
        QVERIFY(QDir(disk.path()).mkpath("saves"));
        const QString settingsPath = disk.filePath("Settings.xml");
        const QString selectionPath = disk.filePath("saves/default");
        writeAll(settingsPath, kStoredSettings);
        writeAll(selectionPath, kStoredSelection);
        // The disk is filled after the stored files are in place; earlier there would be no room
        // for them.
        QVERIFY(disk.fill());
        window.show();
        QCOMPARE(window.form->txtRadius->text(), QStringLiteral("250"));
        typeInto(window.form->txtRadius, "300");

        QVERIFY(window.form->close());
        QCOMPARE(window.errors.size(), 1);
        const QString& message = window.errors.front();
        // Both files are named although only the radius was typed: after a start without failures,
        // the close writes the selection too.
        QVERIFY2(message.contains(QStringLiteral("«%1»").arg(settingsPath)) &&
                     message.contains(QStringLiteral("«%1»").arg(selectionPath)) &&
                     message.contains(QStringLiteral("на диске нет места")),
                 qPrintable(message));
        // The old bytes are still there, so a failed save must not have emptied the file before
        // the new content was written.
        QCOMPARE(readAll(settingsPath), kStoredSettings);
        QCOMPARE(readAll(selectionPath), kStoredSelection);
    }

    // "Сохранить" of a selection file onto a full disk says so and keeps the old file.
    void aFailedSaveOfASelectionFileIsReported()
    {
        TmpfsMount disk;
        REQUIRE_TMPFS(disk);
        // The window keeps its ordinary program folder here; only the chosen file lies on the full
        // disk.
        WindowFixture window;
        window.show();
        const QString mine = disk.filePath("mine.xml");
        writeAll(mine, kStoredSelection);
        QVERIFY(disk.fill());
        window.check(202);
        WindowFixture::press(window.form->btnVisitorsIn);

        // The path the user picks is set before Ctrl+S, because the save asks for it while the key
        // is being handled.
        window.chosenFile = mine;
        QTest::keyClick(window.form.get(), Qt::Key_S, Qt::ControlModifier);
        QCOMPARE(window.errors.size(), 1);
        QVERIFY2(window.errors.front().contains(QStringLiteral("«%1»").arg(mine)) &&
                     window.errors.front().contains(QStringLiteral("на диске нет места")),
                 qPrintable(window.errors.front()));
        QCOMPARE(readAll(mine), kStoredSelection);
    }

    void typingLimitsHoldAfterALongStoredText()
    {
        WindowFixture window;
        writeAll(window.programDir.filePath("Settings.xml"),
                 settingsXml("<radius>12345678</radius><steptime>7</steptime>"));
        window.show();
        QLineEdit* radius = window.form->txtRadius;
        radius->setFocus();
        QTest::keyClick(radius, Qt::Key_End);
        // The stored text is already over the five-digit limit: it is not cut, but no further
        // digit is taken.
        QTest::keyClick(radius, Qt::Key_9);
        QCOMPARE(radius->text(), QStringLiteral("12345678"));
        for (int i = 0; i < 3; ++i)
            QTest::keyClick(radius, Qt::Key_Backspace);
        QCOMPARE(radius->text(), QStringLiteral("12345"));
        // At five characters the field is full, so the 9 is refused, and so is the letter.
        QTest::keyClicks(radius, "9a");
        QCOMPARE(radius->text(), QStringLiteral("12345"));
        QTest::keyClick(radius, Qt::Key_Backspace);
        // After the Backspace the text is "1234": the 9 makes it five characters long and the 8 no
        // longer fits.
        QTest::keyClicks(radius, "98");
        QCOMPARE(radius->text(), QStringLiteral("12349"));

        // A short stored text still takes digits up to the field's limit only.
        QLineEdit* step = window.form->txtStepTime;
        step->setFocus();
        QTest::keyClick(step, Qt::Key_End);
        // To the stored "7" the field adds 1 and 2, which makes three characters, and refuses 3
        // and 4.
        QTest::keyClicks(step, "1234");
        QCOMPARE(step->text(), QStringLiteral("712"));
    }
};

QTEST_MAIN(WindowStorageTest)
#include "tst_window_storage.moc"
