// Seeded mutations of a settings file and a selection file: reading never crashes, and a
// save either writes a file that reads back what was saved (keeping an unparseable original
// as ".bak") or leaves the file exactly as it was.
#include "selectionlistfile.h"
#include "settingsfile.h"
#include "testcatalogue.h"
#include "testfiles.h"
#include "xmlsettingsfile.h"

#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTest>

namespace {

// The enumerators travel through the test data as int and also seed the generator, so reordering
// them changes which files each row produces.
enum class Mutation { FlipByte, DeleteRange, DuplicateRange, InsertBytes, Truncate, InsertMarkup };

// Besides the plain values this holds a comment, and an Extra element with non-ASCII text that
// sits beside Settings rather than inside it.
const QByteArray kSettings =
    "<?xml version=\"1.0\" standalone=\"yes\"?><AppSettings xmlns=\"urn:x\"><Settings>"
    "<DateTimeIndex>0</DateTimeIndex><DateTimeBegin>01.03.2009 10:30:00</DateTimeBegin>"
    "<DateTimeEnd>02.03.2009 00:00:00</DateTimeEnd><radius>250</radius>"
    "<radiusPlus>40</radiusPlus><steptime>30</steptime></Settings><!-- kept -->"
    "<Extra kind=\"kept\">Текст<b/></Extra></AppSettings>";

// Num values come in awkward forms too: blanks, a plus sign and leading zeros in " +007 ", and a
// negative number on an element with another name.
const QByteArray kSelection =
    "<?xml version=\"1.0\" encoding=\"windows-1251\"?>\n<AppSettings xmlns=\"urn:x\">\n"
    "<Settings><KT><cblKT Num=\"101\"/><cblKT Num=\" +007 \"/></KT>"
    "<Vis><cblVis Num=\"201\"/><x Num=\"-5\"/></Vis></Settings>\n</AppSettings>";

// Fragments that open, close or break a construct. "\xff" and "\xc3" are not valid UTF-8 on their
// own before ASCII, and the last entry nests 301 unclosed elements.
const QList<QByteArray> kMarkup{"<",    ">",         "</a>",
                                "<a>",  "&",         "&#0;",
                                "\"",   "<!--",      "]]>",
                                "<?x",  "<![CDATA[", "xmlns:p=\"u\"",
                                "\xff", "\xc3",      "<a>" + QByteArray("<a>").repeated(300)};

// Applies one random change and returns the result. Empty input is accepted for every kind, since
// several steps may run in a row and an earlier one can leave nothing.
QByteArray mutate(QByteArray bytes, Mutation kind, QRandomGenerator& random)
{
    // Gives 0 to size inclusive, so an insertion can land at the very end and the bound is never
    // zero, even for an empty array.
    const auto at = [&] { return static_cast<qsizetype>(random.bounded(bytes.size() + 1)); };
    const auto length = [&] { return static_cast<qsizetype>(1 + random.bounded(24)); };
    switch (kind) {
    case Mutation::FlipByte:
        if (!bytes.isEmpty()) {
            // The position one past the end wraps to byte 0, keeping the index valid.
            const qsizetype i = at() % bytes.size();
            // Exactly one of the eight bits is toggled, so the byte is sure to differ.
            bytes[i] = static_cast<char>(bytes[i] ^ (1 << random.bounded(8)));
        }
        break;
    case Mutation::DeleteRange:
        // A range reaching past the end is cut there, and one starting at the end removes nothing,
        // so a step may leave the bytes unchanged.
        bytes.remove(at(), length());
        break;
    case Mutation::DuplicateRange: {
        const qsizetype from = at();
        // mid() copies the range before the insertion shifts anything, so the target may lie
        // inside the source.
        bytes.insert(at(), bytes.mid(from, length()));
        break;
    }
    case Mutation::InsertBytes: {
        QByteArray noise(length(), '\0');
        // The whole byte range is used, including NUL and values above 127.
        for (char& c : noise)
            c = static_cast<char>(random.bounded(256));
        bytes.insert(at(), noise);
        break;
    }
    case Mutation::Truncate:
        bytes.truncate(at());
        break;
    case Mutation::InsertMarkup:
        bytes.insert(at(), kMarkup.at(random.bounded(kMarkup.size())));
        break;
    }
    return bytes;
}

// The values saved over each mutated settings file. radiusPlus has a newline and blanks around its
// digit, so the comparison after the save fails if text is trimmed or normalised on the way.
StoredSettings sample()
{
    StoredSettings settings;
    settings.dateTimeIndex = 3;
    settings.begin = QDateTime(QDate(2009, 4, 1), QTime(0, 0), Qt::UTC);
    settings.end = QDateTime(QDate(2009, 4, 16), QTime(0, 0), Qt::UTC);
    settings.radius = QStringLiteral("12345678");
    settings.radiusPlus = QStringLiteral("\n 5 ");
    settings.steptime = QString();
    return settings;
}

// What readContainer should give, worked out on the document the saves work on.
xmlsettings::ContainerRead documentContainer(const QString& path, const QStringList& names,
                                             const QString& entryAttribute)
{
    xmlsettings::ContainerRead expected;
    const xmlsettings::ReadResult read = xmlsettings::readDocument(path);
    expected.state = read.state;
    const QDomElement container = xmlsettings::container(read.document);
    // A file that did not parse counts as having no container, whatever the lookup returned.
    expected.hasContainer = read.state == xmlsettings::FileState::Parsed && !container.isNull();
    if (!expected.hasContainer)
        return expected;
    for (const QString& name : names) {
        const QDomElement element = xmlsettings::childElement(container, name);
        // An absent name gets no key in children, which keeps it apart from an element that is
        // present but empty.
        if (element.isNull())
            continue;
        xmlsettings::ContainerChild& child = expected.children[name];
        // text() joins the text and CDATA of all descendants, so nested elements contribute as
        // well.
        child.text = element.text();
        for (const QDomNode& node : xmlsettings::significantChildren(element)) {
            const QDomElement entry = node.toElement();
            // One entry is made per significant child, in order. hasAttribute() is needed because
            // attribute() returns an empty string for a missing attribute: Num="" gives an empty
            // value, while <b/> or a text node gives nullopt.
            child.entries.push_back(!entry.isNull() && entry.hasAttribute(entryAttribute)
                                        ? std::optional(entry.attribute(entryAttribute))
                                        : std::nullopt);
        }
    }
    return expected;
}

const QStringList kSettingsNames{"DateTimeIndex", "radius", "steptime", "Extra"};
const QStringList kSelectionNames{"KT", "Vis"};

} // namespace

class TestSettingsFuzz : public QObject
{
    Q_OBJECT
private slots:
    void mutatedFiles_data();
    void mutatedFiles();
    void readingAgreesWithTheDocument_data();
    void readingAgreesWithTheDocument();

private:
    // Both tests write the same file name here, so each must write its own content before reading.
    QTemporaryDir m_dir;
};

void TestSettingsFuzz::mutatedFiles_data()
{
    QTest::addColumn<bool>("selection");
    QTest::addColumn<int>("kind");
    const std::pair<const char*, Mutation> kinds[] = {
        {"flip a bit", Mutation::FlipByte},
        {"delete a range", Mutation::DeleteRange},
        {"duplicate a range", Mutation::DuplicateRange},
        {"insert noise", Mutation::InsertBytes},
        {"truncate", Mutation::Truncate},
        {"insert markup", Mutation::InsertMarkup}};
    // Two sources times six kinds make twelve rows.
    for (const bool selection : {false, true}) {
        for (const auto& [name, kind] : kinds)
            QTest::addRow("%s: %s", selection ? "selection" : "settings", name)
                << selection << static_cast<int>(kind);
    }
}

void TestSettingsFuzz::mutatedFiles()
{
    QFETCH(bool, selection);
    QFETCH(int, kind);
    constexpr int kCases = 25;
    const QString path = m_dir.filePath(QStringLiteral("file"));
    const QString backup = path + QStringLiteral(".bak");
    // Each row has its own fixed seed, from 0 for flipped settings bytes to 5 * 2 + 1 = 11 for
    // markup in the selection, so a failing case comes back on the next run.
    QRandomGenerator random(static_cast<quint32>(kind) * 2 + (selection ? 1 : 0));
    const auto mutation = static_cast<Mutation>(kind);

    for (int i = 0; i < kCases; ++i) {
        // Every case starts from the intact source, so damage does not build up over the 25 cases.
        QByteArray bytes = selection ? kSelection : kSettings;
        for (int steps = 1 + random.bounded(3); steps > 0; --steps)
            bytes = mutate(bytes, mutation, random);
        // Without this, a backup left by an earlier case would upset the checks at the end of the
        // loop.
        QFile::remove(backup);
        writeAll(path, bytes);
        // Percent-encoding keeps the message printable and stops a NUL byte in the content from
        // cutting it short.
        const QByteArray context =
            "case " + QByteArray::number(i) + ": " + bytes.toPercentEncoding();
        // Must be taken before the save, which may replace the file.
        const bool parseable =
            xmlsettings::readDocument(path).state == xmlsettings::FileState::Parsed;
        const QStringList& names = selection ? kSelectionNames : kSettingsNames;
        QVERIFY2(xmlsettings::readContainer(path, names, QStringLiteral("Num")) ==
                     documentContainer(path, names, QStringLiteral("Num")),
                 context);

        bool written = false;
        if (selection) {
            Catalogue c;
            LoadSelection(path, c.lists);
            QVERIFY(c.messages.isEmpty());
            // For a selection, a result is returned exactly when the file parses, even if it lists
            // no devices.
            QVERIFY2(readSelectionDevices(path).has_value() == parseable, context);
            QCOMPARE(readAll(path), bytes); // reading changes nothing on disk
            written = SaveSelection(path, c.kt, c.vis);
            if (written) {
                const auto back = readSelectionDevices(path);
                QVERIFY2(back && *back == selectionDevices(c.kt, c.vis), context);
            }
        } else {
            const auto read = readSettingsFile(path);
            // Weaker than the selection check: a file that parses may still yield no settings, but
            // one that does not parse must never yield any.
            QVERIFY2(!read || parseable, context);
            QCOMPARE(readAll(path), bytes);
            written = writeSettingsFile(path, sample());
            if (written) {
                const auto back = readSettingsFile(path);
                // Ends the test before back is dereferenced when the saved file cannot be read.
                QVERIFY2(back, context);
                QCOMPARE(back->radius, sample().radius);
                QCOMPARE(back->radiusPlus, sample().radiusPlus);
                QCOMPARE(back->begin, sample().begin);
            }
        }
        // A refused save must leave the same bytes and no backup. A save over an unparseable file
        // must have put the original bytes in the backup. For a save over a parseable file, the
        // backup is not checked.
        if (!written)
            QVERIFY2(readAll(path) == bytes && !QFile::exists(backup), context);
        else if (!parseable)
            QVERIFY2(readAll(backup) == bytes, context);
    }
}

void TestSettingsFuzz::readingAgreesWithTheDocument_data()
{
    QTest::addColumn<QByteArray>("content");
    const auto file = [](const QByteArray& inside) {
        return "<?xml version=\"1.0\"?><AppSettings>" + inside + "</AppSettings>";
    };
    QTest::newRow("blank text and CDATA")
        << file("<Settings>\n <radius> 2<![CDATA[ ]]>5 <b>0</b><![CDATA[]]>\n</radius></Settings>");
    // &#160; is a no-break space, which Qt's isSpace() accepts but XML does not count as white
    // space, so the two readers could disagree on it.
    QTest::newRow("characters that are blanks")
        << file("<Settings><radius>&#160;</radius><steptime>&#32; x</steptime></Settings>");
    QTest::newRow("entities") << QByteArray("<!DOCTYPE a [<!ENTITY e \"x\"><!ENTITY s SYSTEM "
                                            "\"y\">]><a><S><radius>&e;&s;1</radius></S></a>");
    // A reader that matched local names would take the prefixed KT with 1, while one that matched
    // full names would take the plain KT with 2.
    QTest::newRow("prefixed container")
        << file("<p:Settings><p:KT><cblKT Num=\"1\"/></p:KT><KT><cblKT Num=\"2\"/></KT>"
                "</p:Settings>");
    // The inner d lies one level too deep to be an entry of KT, and the second KT tests that both
    // readers treat a repeated name alike.
    QTest::newRow("entries: elements of any name, text, CDATA, comments")
        << file("<Settings><KT><a Num=\"1\"/> t <b/><!-- c --><?p i?><![CDATA[ ]]>"
                "<![CDATA[d]]><c Num=\"x\"><d Num=\"2\"/></c></KT><KT><e Num=\"3\"/></KT>"
                "</Settings>");
    QTest::newRow("comment and blanks before the container")
        << file("<!-- c -->\n<?p i?><Settings><radius>1</radius></Settings>");
    QTest::newRow("blank CDATA before the container")
        << file("<![CDATA[ ]]><Settings><radius>1</radius></Settings>");
    QTest::newRow("text before the container") << file("t<Settings><radius>1</radius></Settings>");
    // The first Settings is empty, so a reader that searched on into the second would find a
    // radius the other does not.
    QTest::newRow("values in a later sibling only")
        << file("<Settings/><Settings><radius>1</radius></Settings>");
    // A document type after the root is not well-formed XML, so this row mainly compares the
    // reported state.
    QTest::newRow("document type after the root")
        << QByteArray("<a><S><radius>1</radius></S></a><!DOCTYPE a>");
    QTest::newRow("document type after a blank")
        << QByteArray("<?xml version=\"1.0\"?>\n<!DOCTYPE a><a><S><radius>1</radius></S></a>");
}

// The one-pass read gives what the document model gives, on files shaped to tell them apart.
void TestSettingsFuzz::readingAgreesWithTheDocument()
{
    QFETCH(QByteArray, content);
    const QString path = m_dir.filePath(QStringLiteral("file"));
    writeAll(path, content);
    // Both name lists run on every row, so names missing from the file are covered too.
    for (const QStringList& names : {kSettingsNames, kSelectionNames}) {
        const auto read = xmlsettings::readContainer(path, names, QStringLiteral("Num"));
        const auto expected = documentContainer(path, names, QStringLiteral("Num"));
        // Comparing the parts separately shows which one differs, where a single comparison of the
        // whole would not.
        QCOMPARE(int(read.state), int(expected.state));
        QCOMPARE(read.hasContainer, expected.hasContainer);
        QVERIFY(read.children == expected.children);
    }
}

// The guiless main provides a core application only, so the test runs without a display.
QTEST_GUILESS_MAIN(TestSettingsFuzz)
#include "tst_settingsfuzz.moc"
