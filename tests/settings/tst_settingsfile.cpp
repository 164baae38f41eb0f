// Settings.xml read and written: the elements, their refusals and quiet defaults, and what a
// save keeps. Long because each element brings its own table of cases.
#include "periodpresets.h"
#include "programpaths.h"
#include "selectionlistfile.h"
#include "settingsfile.h"
#include "testcatalogue.h"
#include "testfiles.h"
#include "tmpfsmount.h"
#include "xmlsettingsfile.h"

#include <QDir>
#include <QDomDocument>
#include <QFile>
#include <QScopeGuard>
#include <QStringDecoder>
#include <QStringEncoder>
#include <QTemporaryDir>
#include <QTest>
#include <linux/capability.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace {

const QString kFixtures = QStringLiteral(MOBILEKT_FIXTURES "/settings/");
const QString kPeriodFormat = QStringLiteral("dd.MM.yyyy HH:mm:ss");

QDateTime at(const QString& text)
{
    return QDateTime::fromString(text, kPeriodFormat);
}

// The window's controls as plain values, with the defaults of a first start.
struct FakeWindow : SettingsTarget
{
    int index = 0;
    QDate dateBegin;
    QTime timeBegin{0, 0};
    QDate dateEnd;
    QTime timeEnd{0, 0};
    QString radius = QStringLiteral("100");
    QString radiusPlus = QStringLiteral("20");
    QString steptime = QStringLiteral("10");
    QStringList loadedSelections;

    // The date the presets count from.
    static QDate today() { return QDate(2009, 4, 15); }

    FakeWindow() : dateBegin(today()), dateEnd(today()) {}

    int periodIndex() const override { return index; }
    void selectPeriodIndex(int selected) override { index = selected; }
    void applyPeriodPreset() override
    {
        timeBegin = timeEnd = QTime(0, 0);
        if (const auto period = presetPeriod(index, today())) {
            dateBegin = period->begin;
            dateEnd = period->end;
        }
    }
    void setPeriodBegin(const QDateTime& begin) override
    {
        dateBegin = begin.date();
        timeBegin = begin.time();
    }
    void setPeriodEnd(const QDateTime& end) override
    {
        dateEnd = end.date();
        timeEnd = end.time();
    }
    void setRadius(const QString& text) override { radius = text; }
    void setRadiusPlus(const QString& text) override { radiusPlus = text; }
    void setStepTime(const QString& text) override { steptime = text; }
    void loadSelection(const QString& path) override { loadedSelections.append(path); }

    QString begin() const { return QDateTime(dateBegin, timeBegin).toString(kPeriodFormat); }
    QString end() const { return QDateTime(dateEnd, timeEnd).toString(kPeriodFormat); }
};

QByteArray settingsXml(const QByteArray& values)
{
    return "<?xml version=\"1.0\" standalone=\"yes\"?><AppSettings xmlns=\"urn:any\"><Settings>" +
           values + "</Settings></AppSettings>";
}

QByteArray allValues(const QByteArray& index, const QByteArray& begin, const QByteArray& end)
{
    return "<DateTimeIndex>" + index + "</DateTimeIndex><DateTimeBegin>" + begin +
           "</DateTimeBegin><DateTimeEnd>" + end +
           "</DateTimeEnd><radius>250</radius><radiusPlus>40</radiusPlus><steptime>30</steptime>";
}

StoredSettings sample()
{
    StoredSettings settings;
    settings.dateTimeIndex = 0;
    settings.begin = at(QStringLiteral("01.03.2009 10:30:00"));
    settings.end = at(QStringLiteral("02.03.2009 00:00:00"));
    settings.radius = QStringLiteral("100");
    settings.radiusPlus = QStringLiteral("20");
    settings.steptime = QStringLiteral("10");
    return settings;
}

const QStringList kSampleValues{
    QStringLiteral("DateTimeIndex=0"),
    QStringLiteral("DateTimeBegin=01.03.2009 10:30:00"),
    QStringLiteral("DateTimeEnd=02.03.2009 00:00:00"),
    QStringLiteral("radius=100"),
    QStringLiteral("radiusPlus=20"),
    QStringLiteral("steptime=10"),
};

// While alive, file permission bits bind this thread even when it runs as root: the
// capabilities that bypass them are lowered from its effective set and raised again at the end.
class PermissionChecks
{
public:
    PermissionChecks()
    {
        if (geteuid() != 0)
            return;
        m_header.version = _LINUX_CAPABILITY_VERSION_3;
        QVERIFY(syscall(SYS_capget, &m_header, m_saved) == 0);
        __user_cap_data_struct lowered[2] = {m_saved[0], m_saved[1]};
        lowered[0].effective &= ~((1u << CAP_DAC_OVERRIDE) | (1u << CAP_DAC_READ_SEARCH));
        QVERIFY(syscall(SYS_capset, &m_header, lowered) == 0);
        m_lowered = true;
    }
    ~PermissionChecks()
    {
        if (m_lowered)
            syscall(SYS_capset, &m_header, m_saved);
    }
    PermissionChecks(const PermissionChecks&) = delete;
    PermissionChecks& operator=(const PermissionChecks&) = delete;

private:
    __user_cap_header_struct m_header{};
    __user_cap_data_struct m_saved[2]{};
    bool m_lowered = false;
};

} // namespace

class TestSettingsFile : public QObject
{
    Q_OBJECT

private slots:
    void init();

    void skeletons_data();
    void skeletons();
    void newFileHoldsTheSixValues();
    void roundTrip_data();
    void roundTrip();
    void restore_data();
    void restore();
    void restoreWithoutUsableFile_data();
    void restoreWithoutUsableFile();
    void saveKeepsWhatLiesOutsideTheContainer();
    void saveIntoForeignXmlFile();
    void unparseableFileIsKeptAsBackup_data();
    void unparseableFileIsKeptAsBackup();
    void saveStopsWithoutContainer();
    void saveIntoMissingDirectory();
    void saveIntoReadOnlyDirectory_data();
    void saveIntoReadOnlyDirectory();
    void fullDiskKeepsTheOldFile_data();
    void fullDiskKeepsTheOldFile();
    void declaredEncodingIsWritten_data();
    void declaredEncodingIsWritten();
    void absurdNestingIsUnreadable_data();
    void absurdNestingIsUnreadable();
    void oversizedFileIsUnreadable_data();
    void oversizedFileIsUnreadable();
    void programPaths();
    void mapBackground_data();
    void mapBackground();

private:
    QTemporaryDir m_dir;
    QString path() const { return m_dir.filePath(QStringLiteral("Settings.xml")); }
};

void TestSettingsFile::init()
{
    QVERIFY(m_dir.isValid());
    QFile::remove(path());
    QFile::remove(path() + QStringLiteral(".bak"));
}

void TestSettingsFile::skeletons_data()
{
    QTest::addColumn<QByteArray>("skeleton");
    QTest::addColumn<QByteArray>("expected");

    QTest::newRow("settings") << xmlsettings::settingsSkeleton()
                              << QByteArray("<?xml version=\"1.0\" standalone=\"yes\"?>"
                                            "<AppSettings xmlns=\"http://velmora.ru/kalvatrek/"
                                            "mobilekt/settings\"><Settings></Settings>"
                                            "</AppSettings>");
    QTest::newRow("selection") << xmlsettings::selectionSkeleton()
                               << QByteArray("<?xml version=\"1.0\" standalone=\"yes\"?>\n"
                                             "<AppSettings xmlns=\"http://velmora.ru/kalvatrek/"
                                             "mobilekt/settings\">\n<Settings>\n</Settings>\n"
                                             "</AppSettings>");
}

void TestSettingsFile::skeletons()
{
    QFETCH(QByteArray, skeleton);
    QFETCH(QByteArray, expected);
    QCOMPARE(skeleton, expected);
}

void TestSettingsFile::newFileHoldsTheSixValues()
{
    QVERIFY(writeSettingsFile(path(), sample()));
    const QByteArray bytes = readAll(path());
    QVERIFY2(bytes.startsWith("<?xml version=\"1.0\" standalone=\"yes\"?>"), bytes.constData());
    for (const char c : bytes)
        QVERIFY2(static_cast<unsigned char>(c) < 0x80, "the file is ASCII");
    QCOMPARE(containerValues(path()), kSampleValues);

    QDomDocument document;
    QVERIFY(document.setContent(bytes, true));
    const QDomElement root = document.documentElement();
    QCOMPARE(root.tagName(), QStringLiteral("AppSettings"));
    QCOMPARE(root.namespaceURI(), QString::fromLatin1(xmlsettings::kNamespaceUri));
    QCOMPARE(root.firstChildElement().tagName(), QStringLiteral("Settings"));
    for (QDomElement value = root.firstChildElement().firstChildElement(); !value.isNull();
         value = value.nextSiblingElement()) {
        QCOMPARE(value.namespaceURI(), QString::fromLatin1(xmlsettings::kNamespaceUri));
        QCOMPARE(value.prefix(), QString());
    }
}

void TestSettingsFile::roundTrip_data()
{
    QTest::addColumn<int>("index");
    QTest::addColumn<QString>("radius");
    QTest::addColumn<QString>("radiusPlus");
    QTest::addColumn<QString>("steptime");

    QTest::newRow("defaults") << 0 << "100"
                              << "20"
                              << "10";
    QTest::newRow("texts go unchanged") << 3 << "12345678"
                                        << "12a"
                                        << " 5 ";
    QTest::newRow("no item selected") << -1 << "1"
                                      << "2"
                                      << "3";
}

void TestSettingsFile::roundTrip()
{
    QFETCH(int, index);
    QFETCH(QString, radius);
    QFETCH(QString, radiusPlus);
    QFETCH(QString, steptime);

    StoredSettings written = sample();
    written.dateTimeIndex = index;
    written.radius = radius;
    written.radiusPlus = radiusPlus;
    written.steptime = steptime;
    QVERIFY(writeSettingsFile(path(), written));
    // A second save starts from the file the first one left.
    QVERIFY(writeSettingsFile(path(), written));

    const auto read = readSettingsFile(path());
    QVERIFY(read);
    QCOMPARE(read->dateTimeIndex, written.dateTimeIndex);
    QCOMPARE(read->begin, written.begin);
    QCOMPARE(read->end, written.end);
    QCOMPARE(read->radius, written.radius);
    QCOMPARE(read->radiusPlus, written.radiusPlus);
    QCOMPARE(read->steptime, written.steptime);
}

void TestSettingsFile::restore_data()
{
    // Today is pinned to Wednesday 15.04.2009; the window starts as after FormShow.
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<int>("index");
    QTest::addColumn<QString>("begin");
    QTest::addColumn<QString>("end");
    QTest::addColumn<QStringList>("parameters");

    const QByteArray stored = "01.03.2009 10:30:00";
    const QByteArray storedEnd = "02.03.2009 00:00:00";
    const QStringList restored{"250", "40", "30"};
    const QString today = QStringLiteral("15.04.2009 00:00:00");

    QTest::newRow("arbitrary period keeps the exact times")
        << settingsXml(allValues("0", stored, storedEnd)) << 0 << "01.03.2009 10:30:00"
        << "02.03.2009 00:00:00" << restored;
    QTest::newRow("preset follows the calendar, stored dates unused")
        << settingsXml(allValues("3", stored, storedEnd)) << 3 << "01.04.2009 00:00:00"
        << "16.04.2009 00:00:00" << restored;
    QTest::newRow("index 7 selects nothing")
        << settingsXml(allValues("7", stored, storedEnd)) << -1 << today << today << restored;
    QTest::newRow("index -1 selects nothing")
        << settingsXml(allValues("-1", stored, storedEnd)) << -1 << today << today << restored;
    QTest::newRow("hand-edited file: first of two names, extra elements, comments")
        << readAll(kFixtures + QStringLiteral("hand-edited.xml")) << 0 << "01.03.2009 10:30:00"
        << "02.03.2009 00:00:00" << restored;

    // A value that cannot be used leaves its control as it was; the rest is read.
    QTest::newRow("empty radius")
        << settingsXml("<DateTimeIndex>0</DateTimeIndex><DateTimeBegin>" + stored +
                       "</DateTimeBegin><DateTimeEnd>" + storedEnd +
                       "</DateTimeEnd><radius></radius><radiusPlus>40</radiusPlus>"
                       "<steptime>30</steptime>")
        << 0 << "01.03.2009 10:30:00"
        << "02.03.2009 00:00:00" << QStringList{"100", "40", "30"};
    QTest::newRow("whitespace-only radius counts as empty")
        << settingsXml("<radius> </radius><radiusPlus>40</radiusPlus>") << 0 << today << today
        << QStringList{"100", "40", "10"};
    QTest::newRow("index not a number: the current index decides")
        << settingsXml(allValues("three", stored, storedEnd)) << 0 << "01.03.2009 10:30:00"
        << "02.03.2009 00:00:00" << restored;
    QTest::newRow("begin not a date-time")
        << settingsXml(allValues("0", "31.02.2009 10:30:00", storedEnd)) << 0 << today
        << "02.03.2009 00:00:00" << restored;
    QTest::newRow("only a step time") << settingsXml("<steptime>60</steptime>") << 0 << today
                                      << today << QStringList{"100", "20", "60"};
    QTest::newRow("empty container")
        << settingsXml("") << 0 << today << today << QStringList{"100", "20", "10"};
}

void TestSettingsFile::restore()
{
    QFETCH(QByteArray, content);
    QFETCH(int, index);
    QFETCH(QString, begin);
    QFETCH(QString, end);
    QFETCH(QStringList, parameters);

    writeAll(path(), content);
    FakeWindow window;
    const QString selection = m_dir.filePath(QStringLiteral("saves/default"));
    restoreSettings(path(), selection, window);

    QCOMPARE(window.index, index);
    QCOMPARE(window.begin(), begin);
    QCOMPARE(window.end(), end);
    QCOMPARE((QStringList{window.radius, window.radiusPlus, window.steptime}), parameters);
    QCOMPARE(window.loadedSelections, QStringList{selection});
}

void TestSettingsFile::restoreWithoutUsableFile_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::newRow("missing file") << QByteArray();
    QTest::newRow("empty file") << QByteArray("");
    QTest::newRow("truncated") << readAll(kFixtures + QStringLiteral("truncated.xml"));
    QTest::newRow("not XML") << QByteArray("radius=250\n");
    QTest::newRow("root without child")
        << QByteArray("<?xml version=\"1.0\"?><AppSettings xmlns=\"urn:any\"> </AppSettings>");
    QTest::newRow("root's first child is text")
        << QByteArray("<AppSettings>text<Settings><radius>1</radius></Settings></AppSettings>");
}

void TestSettingsFile::restoreWithoutUsableFile()
{
    QFETCH(QByteArray, content);
    if (!content.isNull())
        writeAll(path(), content);

    FakeWindow window;
    window.index = 2;
    window.timeBegin = QTime(8, 5);
    const QString selection = m_dir.filePath(QStringLiteral("saves/default"));
    restoreSettings(path(), selection, window);

    QCOMPARE(window.index, 2);
    QCOMPARE(window.timeBegin, QTime(8, 5));
    QCOMPARE(window.radius, QStringLiteral("100"));
    // The default selection does not depend on the settings file.
    QCOMPARE(window.loadedSelections, QStringList{selection});
    QCOMPARE(QFile::exists(path()), !content.isNull());
    QVERIFY(!QFile::exists(path() + QStringLiteral(".bak")));
}

void TestSettingsFile::saveKeepsWhatLiesOutsideTheContainer()
{
    QVERIFY(QFile::copy(kFixtures + QStringLiteral("hand-edited.xml"), path()));
    QVERIFY(writeSettingsFile(path(), sample()));
    QCOMPARE(containerValues(path()), kSampleValues);

    QDomDocument document;
    QVERIFY(document.setContent(readAll(path())));
    const QDomElement root = document.documentElement();
    QCOMPARE(root.attribute(QStringLiteral("xmlns")), QStringLiteral("urn:example:elsewhere"));
    const QDomElement extra = root.firstChildElement(QStringLiteral("Extra"));
    QCOMPARE(extra.attribute(QStringLiteral("kind")), QStringLiteral("kept"));
    QCOMPARE(extra.text(), QStringLiteral("Текст as is"));
    QCOMPARE(extra.firstChildElement().tagName(), QStringLiteral("b"));
    QCOMPARE(extra.nextSiblingElement().tagName(), QStringLiteral("Settings"));
    QCOMPARE(extra.nextSiblingElement().text(), QStringLiteral("1"));
}

void TestSettingsFile::saveIntoForeignXmlFile()
{
    QVERIFY(QFile::copy(kFixtures + QStringLiteral("foreign.xml"), path()));
    QFile::setPermissions(path(), QFile::ReadOwner | QFile::WriteOwner);
    QVERIFY(writeSettingsFile(path(), sample()));

    QDomDocument document;
    QVERIFY(document.setContent(readAll(path())));
    const QDomElement root = document.documentElement();
    QCOMPARE(root.tagName(), QStringLiteral("Project"));
    QCOMPARE(root.firstChildElement().tagName(), QStringLiteral("Layers"));
    QCOMPARE(containerValues(path()), kSampleValues);
    const QDomElement meta = root.firstChildElement(QStringLiteral("Meta"));
    QCOMPARE(meta.attribute(QStringLiteral("author")), QStringLiteral("Иван"));
    QCOMPARE(meta.text(), QStringLiteral("keep me"));
}

void TestSettingsFile::unparseableFileIsKeptAsBackup_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::newRow("empty file") << QByteArray("");
    QTest::newRow("truncated") << readAll(kFixtures + QStringLiteral("truncated.xml"));
    QTest::newRow("not XML") << QByteArray("radius=250\n");
}

void TestSettingsFile::unparseableFileIsKeptAsBackup()
{
    QFETCH(QByteArray, content);
    writeAll(path(), content);
    writeAll(path() + QStringLiteral(".bak"), "an older backup");

    QVERIFY(writeSettingsFile(path(), sample()));
    QCOMPARE(readAll(path() + QStringLiteral(".bak")), content);
    QCOMPARE(containerValues(path()), kSampleValues);
    QVERIFY(readAll(path()).contains(xmlsettings::kNamespaceUri));
}

void TestSettingsFile::saveStopsWithoutContainer()
{
    const QByteArray childless("<?xml version=\"1.0\"?><AppSettings xmlns=\"urn:any\"/>");
    writeAll(path(), childless);
    QVERIFY(!writeSettingsFile(path(), sample()));
    QCOMPARE(readAll(path()), childless);
    QVERIFY(!QFile::exists(path() + QStringLiteral(".bak")));
}

void TestSettingsFile::saveIntoMissingDirectory()
{
    const QString missing = m_dir.filePath(QStringLiteral("absent/Settings.xml"));
    QVERIFY(!writeSettingsFile(missing, sample()));
    QVERIFY(!QDir(m_dir.filePath(QStringLiteral("absent"))).exists());
}

void TestSettingsFile::saveIntoReadOnlyDirectory_data()
{
    QTest::addColumn<QByteArray>("old"); // null: no file
    QTest::newRow("writable file: written in place") << settingsXml("<radius>1</radius>");
    QTest::newRow("longer writable file: written in place and cut to length")
        << settingsXml("<radius>" + QByteArray(2000, '1') + "</radius>");
    QTest::newRow("no file: none can be created") << QByteArray();
}

void TestSettingsFile::saveIntoReadOnlyDirectory()
{
    QFETCH(QByteArray, old);
    const bool fileExists = !old.isNull();
    const QTemporaryDir programDir;
    const QString dir = programDir.path();
    const QString file = settingsFilePath(dir);
    if (fileExists)
        writeAll(file, old);
    QVERIFY(QFile::setPermissions(dir, QFile::ReadOwner | QFile::ExeOwner));
    const auto restoreMode = qScopeGuard([&] {
        QFile::setPermissions(dir, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    });
    {
        const PermissionChecks asUser;
        QVERIFY(!QFile(dir + QStringLiteral("/probe")).open(QIODevice::WriteOnly));
        QString failure;
        QCOMPARE(writeSettingsFile(file, sample(), &failure), fileExists);
        // A file that cannot be created is a failure to report, not a quiet case.
        QCOMPARE(failure.contains(file), !fileExists);
    }
    if (fileExists)
        QCOMPARE(containerValues(file), kSampleValues);
    else
        QVERIFY(!QFile::exists(file));
    QCOMPARE(QDir(dir).entryList(QDir::Files),
             fileExists ? QStringList{"Settings.xml"} : QStringList{});
}

void TestSettingsFile::fullDiskKeepsTheOldFile_data()
{
    QTest::addColumn<QString>("write");
    QTest::addColumn<bool>("inPlace"); // the folder refuses temporary files
    QTest::newRow("Settings.xml") << "settings" << false;
    QTest::newRow("Settings.xml, the changed values") << "update" << false;
    QTest::newRow("selection file") << "selection" << false;
    QTest::newRow("Settings.xml written in place") << "settings" << true;
}

// A full disk: the save fails with the file and the reason, and the old file stays byte for
// byte, without a temporary file left beside it.
void TestSettingsFile::fullDiskKeepsTheOldFile()
{
    QFETCH(QString, write);
    QFETCH(bool, inPlace);
    TmpfsMount disk;
    REQUIRE_TMPFS(disk);
    const QString file = disk.filePath(QStringLiteral("Settings.xml"));
    const QByteArray old = settingsXml("<radius>1</radius>");
    writeAll(file, old);
    QVERIFY(disk.fill());
    // More than the page the old file holds, so that writing in place needs room too.
    StoredSettings settings = sample();
    settings.radius = QString(3 * 4096, QLatin1Char('7'));

    if (inPlace)
        QVERIFY(QFile::setPermissions(disk.path(), QFile::ReadOwner | QFile::ExeOwner));
    const auto restoreMode = qScopeGuard([&] {
        QFile::setPermissions(disk.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    });
    QString failure;
    bool written = true;
    {
        const PermissionChecks asUser;
        if (write == QLatin1String("settings")) {
            written = writeSettingsFile(file, settings, &failure);
        } else if (write == QLatin1String("update")) {
            written = updateSettingsFile(file, changedValues(StoredSettings{}, settings), &failure);
        } else {
            Catalogue c;
            c.check({101, 201});
            c.lists.AddCheckedCars(c.kt);
            written = SaveSelection(file, c.kt, c.vis, &failure);
        }
    }
    QVERIFY(!written);
    QVERIFY2(failure.contains(QStringLiteral("«%1»").arg(file)) &&
                 failure.contains(QStringLiteral("на диске нет места")),
             qPrintable(failure));
    QCOMPARE(readAll(file), old);
    QStringList entries =
        QDir(disk.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
    entries.sort();
    QCOMPARE(entries, (QStringList{"Settings.xml", "filler"}));
}

void TestSettingsFile::declaredEncodingIsWritten_data()
{
    QTest::addColumn<QByteArray>("declared");
    QTest::addColumn<QString>("other");
    QTest::addColumn<QByteArray>("written");

    const QString name = QStringLiteral("Иван Петров");
    QTest::newRow("windows-1251") << QByteArray("windows-1251") << name
                                  << QByteArray("windows-1251");
    QTest::newRow("KOI8-R") << QByteArray("KOI8-R") << name << QByteArray("KOI8-R");
    QTest::newRow("UTF-16") << QByteArray("UTF-16") << name << QByteArray("UTF-16");
    QTest::newRow("character the encoding lacks: declared UTF-8 instead")
        << QByteArray("KOI8-R") << name + QChar(0x4E2D) << QByteArray("UTF-8");
}

void TestSettingsFile::declaredEncodingIsWritten()
{
    QFETCH(QByteArray, declared);
    QFETCH(QString, other);
    QFETCH(QByteArray, written);

    QString text = QStringLiteral("<?xml version=\"1.0\" encoding=\"%1\"?>"
                                  "<AppSettings><Settings/><Meta author=\"%2\">%2</Meta>"
                                  "</AppSettings>")
                       .arg(QString::fromLatin1(declared), other);
    if (other.contains(QChar(0x4E2D)))
        text.replace(QChar(0x4E2D), QStringLiteral("&#x4E2D;"));
    QStringEncoder encoder(declared.constData(), declared.startsWith("UTF-16")
                                                     ? QStringEncoder::Flag::WriteBom
                                                     : QStringEncoder::Flag::Default);
    writeAll(path(), encoder.encode(text));

    for (int save = 0; save < 2; ++save) {
        QVERIFY(writeSettingsFile(path(), sample()));
        const QByteArray bytes = readAll(path());
        QDomDocument document;
        QVERIFY(document.setContent(bytes));
        QCOMPARE(containerValues(path()), kSampleValues);
        const QDomElement meta = document.documentElement().firstChildElement("Meta");
        QCOMPARE(meta.text(), other);
        QCOMPARE(meta.attribute("author"), other);
        // The bytes are those of the encoding the file declares.
        QStringDecoder decoder(written.constData());
        const QString decoded = decoder.decode(bytes);
        QVERIFY(!decoder.hasError());
        QVERIFY2(
            decoded.contains(QStringLiteral("encoding=\"%1\"").arg(QString::fromLatin1(written))),
            qPrintable(decoded));
        QVERIFY(decoded.contains(other));
    }
}

void TestSettingsFile::absurdNestingIsUnreadable_data()
{
    QTest::addColumn<int>("depth");
    QTest::addColumn<bool>("readable");
    // The root and depth - 1 foreign elements nested after the container.
    QTest::newRow("at the limit") << xmlsettings::kMaxDepth << true;
    QTest::newRow("one level deeper") << xmlsettings::kMaxDepth + 1 << false;
    QTest::newRow("forty thousand levels") << 40000 << false;
}

void TestSettingsFile::absurdNestingIsUnreadable()
{
    QFETCH(int, depth);
    QFETCH(bool, readable);
    const QByteArray nested =
        QByteArray("<e>").repeated(depth - 1) + QByteArray("</e>").repeated(depth - 1);
    const QByteArray content =
        "<AppSettings><Settings><radius>7</radius></Settings>" + nested + "</AppSettings>";
    writeAll(path(), content);

    const auto read = readSettingsFile(path());
    QCOMPARE(bool(read), readable);
    QVERIFY(writeSettingsFile(path(), sample()));
    QCOMPARE(QFile::exists(path() + QStringLiteral(".bak")), !readable);
    if (!readable)
        QCOMPARE(readAll(path() + QStringLiteral(".bak")), content);
    QCOMPARE(containerValues(path()), kSampleValues);
}

void TestSettingsFile::oversizedFileIsUnreadable_data()
{
    QTest::addColumn<qint64>("size");
    QTest::addColumn<bool>("readable");
    QTest::newRow("at the limit") << xmlsettings::kMaxFileBytes << true;
    QTest::newRow("one byte more") << xmlsettings::kMaxFileBytes + 1 << false;
    QTest::newRow("17 MiB") << qint64(17 * 1024 * 1024) << false;
}

// A long comment after the container makes the file as large as asked: only its size can
// make it unreadable.
void TestSettingsFile::oversizedFileIsUnreadable()
{
    QFETCH(qint64, size);
    QFETCH(bool, readable);
    const QByteArray content = paddedWithComment(
        "<AppSettings><Settings><radius>7</radius></Settings>", "</AppSettings>", size);
    QCOMPARE(content.size(), size);
    writeAll(path(), content);

    const auto read = readSettingsFile(path());
    QCOMPARE(bool(read), readable);
    if (read)
        QCOMPARE(read->radius, QStringLiteral("7"));
    QVERIFY(writeSettingsFile(path(), sample()));
    QCOMPARE(QFile::exists(path() + QStringLiteral(".bak")), !readable);
    if (readable)
        return; // saved into, comment and all
    QVERIFY(readAll(path() + QStringLiteral(".bak")) == content);
    QCOMPARE(readSettingsFile(path()), std::optional(sample()));
}

void TestSettingsFile::programPaths()
{
    QCOMPARE(settingsFilePath(QStringLiteral("/opt/mobilekt")),
             QStringLiteral("/opt/mobilekt/Settings.xml"));
    QCOMPARE(defaultSelectionPath(QStringLiteral("/opt/mobilekt")),
             QStringLiteral("/opt/mobilekt/saves/default"));
    QCOMPARE(savesDirPath(QStringLiteral("/opt/mobilekt")), QStringLiteral("/opt/mobilekt/saves"));
}

void TestSettingsFile::mapBackground_data()
{
    QTest::addColumn<QByteArray>("container");
    QTest::addColumn<QString>("tileServer");
    QTest::addColumn<QString>("attribution");
    QTest::newRow("both, after the values")
        << QByteArray("<radius>300</radius><TileServer> https://t.example.org/{z}/{x}/{y}.png "
                      "</TileServer><TileAttribution>© OpenStreetMap</TileAttribution>")
        << "https://t.example.org/{z}/{x}/{y}.png"
        << "© OpenStreetMap";
    QTest::newRow("address only") << QByteArray("<TileServer>http://h/{z}/{x}/{y}</TileServer>")
                                  << "http://h/{z}/{x}/{y}"
                                  << "";
    QTest::newRow("empty element") << QByteArray("<TileServer/>") << ""
                                   << "";
    QTest::newRow("none") << QByteArray("<radius>300</radius>") << ""
                          << "";
}

// The window does not edit the map background: a save keeps it after the six values.
void TestSettingsFile::mapBackground()
{
    QFETCH(QByteArray, container);
    QFETCH(QString, tileServer);
    QFETCH(QString, attribution);
    writeAll(path(), "<?xml version=\"1.0\" encoding=\"UTF-8\"?><AppSettings><Settings>" +
                         container + "</Settings></AppSettings>");
    const MapBackgroundSettings expected{tileServer, attribution};
    QCOMPARE(readMapBackground(path()), expected);
    const int before = containerValues(path()).filter(QStringLiteral("Tile")).size();
    QVERIFY(writeSettingsFile(path(), sample()));
    QCOMPARE(readMapBackground(path()), expected);
    const QStringList values = containerValues(path());
    QCOMPARE(values.mid(0, kSampleValues.size()), kSampleValues);
    QCOMPARE(values.size(), kSampleValues.size() + before);
}

QTEST_GUILESS_MAIN(TestSettingsFile)
#include "tst_settingsfile.moc"
