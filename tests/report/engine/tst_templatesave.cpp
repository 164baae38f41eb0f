// Saving a template over the file it was read from: an unchanged template keeps every
// byte, and an edit changes only what it edits.

#include "templatefile.h"

#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

using namespace report;

namespace {

// Returns an empty array when the file cannot be opened. The isEmpty check in
// unchangedTemplateKeepsEveryByte turns that into a failed row instead of a comparison of nothing
// with nothing.
QByteArray shippedTemplate()
{
    QFile file(QStringLiteral(MOBILEKT_FIXTURES "/../templates/Pelorin.fr3"));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.readAll();
}

// Written by hand: single quotes, tabs, numbers spelled "10.0", a comment, an attribute the
// program does not know, defaults written out, entities, no page element, attributes over
// two lines and no line break at the end.
const QByteArray kHandWritten = R"(<?xml version='1.0' encoding='UTF-8'?>
<!-- Шаблон, написанный вручную -->
<report name="Hand" version="1">
	<band kind="ReportTitle"   height="10.0" name="T">
		<text name="A" x="0" y="0" width="50" height="5" halign='left' note="kept" format='%2.2f'>
			<font family="DejaVu Sans" size="9.00" bold="false"/>
			<content>&lt;a&gt; "b" &amp; 'c'</content>
		</text>
	</band>
	<band kind="GroupHeader" name="G" height="6" repeat="true" condition="DBDataset.&quot;X&quot;"/>
	<band kind="MasterData" dataSet="DBDataset"
	      height="5" name="M1"/>
</report>)";

// Gives a reference into the template itself, so an edit made through it is what serializeTemplate
// later sees. The first object with the name wins, searching the bands in order. An unknown name
// ends the whole run in qFatal, which does not return, so no value is needed after it.
ReportObject& objectNamed(ReportTemplate& templ, const QString& name)
{
    for (Band& band : templ.bands)
        for (ReportObject& object : band.objects)
            if (object.name == name)
                return object;
    qFatal("no object %s", qPrintable(name));
}

Band& bandNamed(ReportTemplate& templ, const QString& name)
{
    for (Band& band : templ.bands)
        if (band.name == name)
            return band;
    qFatal("no band %s", qPrintable(name));
}

// Turns the edit's name from the data table into a change of the parsed model. The name travels as
// a string because a table row cannot easily hold the change itself. An unknown name stops the
// run, so a misspelt row cannot pass as an edit that changed nothing.
void applyEdit(const QString& edit, ReportTemplate& templ)
{
    // QRectF::setHeight keeps the top edge, so only the height goes from 7 to 8. Likewise moveLeft
    // below shifts A without touching its width; setLeft would have changed both.
    if (edit == QLatin1String("group title taller"))
        objectNamed(templ, QStringLiteral("GroupTitle")).rectMm.setHeight(8);
    else if (edit == QLatin1String("group condition"))
        bandNamed(templ, QStringLiteral("GroupHeader1")).condition =
            QStringLiteral("DBDataset.\"NumberKT\"");
    else if (edit == QLatin1String("title text"))
        objectNamed(templ, QStringLiteral("Title")).as<TextData>().text =
            QStringLiteral("ОТЧЕТ & ИТОГИ");
    else if (edit == QLatin1String("move A"))
        objectNamed(templ, QStringLiteral("A")).rectMm.moveLeft(2.5);
    else if (edit == QLatin1String("wrap A"))
        objectNamed(templ, QStringLiteral("A")).as<TextData>().wordWrap = true;
    else if (edit == QLatin1String("no repeat"))
        bandNamed(templ, QStringLiteral("G")).repeatOnNewPage = false;
    else if (edit == QLatin1String("condition with both quotes"))
        bandNamed(templ, QStringLiteral("G")).condition = QStringLiteral("'a' + \"b\"");
    else if (edit == QLatin1String("rename M1"))
        bandNamed(templ, QStringLiteral("M1")).name = QStringLiteral("Rows");
    else
        qFatal("unknown edit %s", qPrintable(edit));
}

} // namespace

// A slot ending in _data fills the table for the slot of the same name, and Qt Test runs that slot
// once per row. The three slots without a table run once.
class TestTemplateSave : public QObject
{
    Q_OBJECT

private slots:
    void unchangedTemplateKeepsEveryByte_data();
    void unchangedTemplateKeepsEveryByte();
    void editChangesOnlyItsAttribute_data();
    void editChangesOnlyItsAttribute();
    void removedAndMovedBandsTakeTheirOwnLines();
    void addedObjectIsTheOnlyNewText();
    void newTemplateQuotesExpressionsReadably();
};

void TestTemplateSave::unchangedTemplateKeepsEveryByte_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::newRow("shipped template") << shippedTemplate();
    QTest::newRow("written by hand") << kHandWritten;
    // XML parsers hand on \r\n as a plain \n, so the parsed model cannot tell these line ends from
    // the other row's. They survive a save only if the bytes come from the text that was read.
    QByteArray windows = kHandWritten;
    windows.replace("\n", "\r\n");
    QTest::newRow("windows line ends") << windows;
    // Text in the program's own layout, made by writing without a source text, has to be just as
    // stable when it is saved over itself.
    QTest::newRow("as the program writes it")
        << serializeTemplate(parseTemplate(shippedTemplate(), QStringLiteral("t")));
}

void TestTemplateSave::unchangedTemplateKeepsEveryByte()
{
    QFETCH(QByteArray, text);
    QVERIFY(!text.isEmpty());
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("t.fr3"));
    {
        // The inner block destroys the QFile, which flushes and closes it before readTemplateFile
        // opens the same path.
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(text);
    }
    const TemplateText read = readTemplateFile(path);
    QCOMPARE(read.text, text);
    // saveTemplate gets the bytes that were read as the base to edit. Its return value is checked
    // here and the file on disk below, since either could differ from the other.
    QCOMPARE(saveTemplate(read.templ, path, read.text), text);
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll(), text);
}

void TestTemplateSave::editChangesOnlyItsAttribute_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QString>("edit");
    QTest::addColumn<QString>("before"); // the only piece of the file the edit changes
    QTest::addColumn<QString>("after");

    const QByteArray shipped = shippedTemplate();
    // The name is part of the piece to make it unique: the test demands that the text before the
    // edit occurs exactly once in the file.
    QTest::newRow("a number") << shipped << "group title taller"
                              << R"(name="GroupTitle" x="0" y="0" width="277" height="7")"
                              << R"(name="GroupTitle" x="0" y="0" width="277" height="8")";
    // Inside single quotes the double quotes of the expression need no &quot;, so the value can
    // change without any new escapes.
    QTest::newRow("an expression keeps its single quotes") << shipped << "group condition"
                                                           << R"(condition='DBDataset."SernumKT"')"
                                                           << R"(condition='DBDataset."NumberKT"')";
    QTest::newRow("a text") << shipped << "title text"
                            << "<content>ОТЧЕТ ПО МОБИЛЬНЫМ КТ<"
                            << "<content>ОТЧЕТ &amp; ИТОГИ<";
    // Only x may be respelled. The band's height "10.0", the font size "9.00" and the unknown note
    // attribute would change if the element were written afresh from parsed numbers.
    QTest::newRow("beside an unknown attribute and spelled numbers") << kHandWritten << "move A"
                                                                     << R"(name="A" x="0")"
                                                                     << R"(name="A" x="2.5")";
    // A has no wordWrap in the file, so the attribute has to be inserted. It follows format, the
    // last one there, and takes double quotes although its neighbour has single ones. The closing
    // bracket in both pieces pins the place.
    QTest::newRow("a new attribute stands after its neighbour")
        << kHandWritten << "wrap A"
        << "format='%2.2f'>"
        << R"(format='%2.2f' wordWrap="true">)";
    // The blank before the attribute belongs to the removed piece, so no double blank stays
    // behind.
    QTest::newRow("an attribute back to its default goes") << kHandWritten << "no repeat"
                                                           << R"( repeat="true")"
                                                           << "";
    // The new value is 'a' + "b". As the file delimits this attribute with double quotes, the
    // inner double quotes become &quot; and the single quotes stay plain.
    QTest::newRow("a value with both quotes keeps the file's quote")
        << kHandWritten << "condition with both quotes"
        << R"(condition="DBDataset.&quot;X&quot;")"
        << R"(condition="'a' + &quot;b&quot;")";
    // The band must still be matched with its element although its name differs. Its attributes
    // stand on two lines, and that break has to survive.
    QTest::newRow("a renamed band keeps its place and lines") << kHandWritten << "rename M1"
                                                              << R"(name="M1")"
                                                              << R"(name="Rows")";
}

void TestTemplateSave::editChangesOnlyItsAttribute()
{
    QFETCH(QByteArray, text);
    QFETCH(QString, edit);
    QFETCH(QString, before);
    QFETCH(QString, after);

    ReportTemplate templ = parseTemplate(text, QStringLiteral("t"));
    applyEdit(edit, templ);
    const QString original = QString::fromUtf8(text);
    // QString::replace changes all matches and does nothing when there are none. Exactly one match
    // makes the expected text below differ from the file in one place only.
    QCOMPARE(original.count(before), 1);
    const QByteArray saved = serializeTemplate(templ, text);
    QCOMPARE(QString::fromUtf8(saved), QString(original).replace(before, after));
    // Reading the result back shows that the saved text also means the edited template.
    QCOMPARE(parseTemplate(saved, QStringLiteral("saved")), templ);
}

void TestTemplateSave::removedAndMovedBandsTakeTheirOwnLines()
{
    const QByteArray text = shippedTemplate();
    const QString original = QString::fromUtf8(text);
    // Cuts out a band together with the line break and indent before it, up to the end of its
    // closing tag. Blocks cut this way can be swapped or removed without leaving a blank line or
    // joining two lines.
    auto block = [&original](const QString& bandName) {
        const qsizetype from = original.indexOf(
            QStringLiteral("\n  <band kind=\"ReportSummary\" name=\"%1\"").arg(bandName));
        // 7 is the length of "</band>", which moves the end from the start of the tag to just
        // behind it.
        const qsizetype to = original.indexOf(QStringLiteral("</band>"), from) + 7;
        return original.mid(from, to - from);
    };
    const QString chart = block(QStringLiteral("ReportSummary2"));
    const QString cross = block(QStringLiteral("ReportSummary3"));
    QVERIFY(!chart.isEmpty() && !cross.isEmpty());

    ReportTemplate templ = parseTemplate(text, QStringLiteral("t"));
    // Looks the position up anew on each call, because the swap below moves the bands. A name that
    // is not found gives bands.size(), one past the last valid index.
    auto index = [&templ](const QString& name) {
        for (std::size_t i = 0; i < templ.bands.size(); ++i)
            if (templ.bands[i].name == name)
                return i;
        return templ.bands.size();
    };
    std::swap(templ.bands[index(QStringLiteral("ReportSummary2"))],
              templ.bands[index(QStringLiteral("ReportSummary3"))]);
    // The expectation needs the two bands to be neighbours in the file, as replace looks for their
    // joined text.
    QCOMPARE(QString::fromUtf8(serializeTemplate(templ, text)),
             QString(original).replace(chart + cross, cross + chart));

    // The bands are still swapped here, but with one of them gone the remaining order is that of
    // the file again. So the expected text is the source without the removed block.
    templ.bands.erase(templ.bands.begin() + qsizetype(index(QStringLiteral("ReportSummary2"))));
    QCOMPARE(QString::fromUtf8(serializeTemplate(templ, text)), QString(original).remove(chart));
}

void TestTemplateSave::addedObjectIsTheOnlyNewText()
{
    const QByteArray text = kHandWritten;
    ReportTemplate templ = parseTemplate(text, QStringLiteral("t"));
    ReportObject line(LineData{});
    line.name = QStringLiteral("Rule");
    line.rectMm = QRectF(0, 9, 50, 0);
    // The first band is the hand-written report title, whose only object is the text A, so the new
    // line has to follow A's closing tag.
    templ.bands.front().objects.push_back(line);

    const QString saved = QString::fromUtf8(serializeTemplate(templ, text));
    QCOMPARE(parseTemplate(saved.toUtf8(), QStringLiteral("saved")), templ);
    // A new element has no earlier spelling to keep. It is written whole, with the default line
    // width and colour spelled out.
    const QString added = QStringLiteral(
        R"(<line name="Rule" x="0" y="9" width="50" height="0" lineWidth="0.2" lineColor="#000000"/>)");
    const qsizetype at = saved.indexOf(added);
    QVERIFY2(at > 0, qPrintable(saved));
    // After the object before it, on a line of its own; the rest as it was.
    QVERIFY(saved.left(at).endsWith(QLatin1String("</text>\n    ")));
    // 5 is the line break plus four blanks that were put in before the new element. Taking these
    // and the element out must give back the source, tabs and missing final line break included.
    QCOMPARE(QString(saved).remove(at - 5, added.size() + 5), QString::fromUtf8(text));
}

void TestTemplateSave::newTemplateQuotesExpressionsReadably()
{
    ReportTemplate templ;
    Band band;
    band.kind = BandKind::GroupHeader;
    band.name = QStringLiteral("G");
    band.condition = QStringLiteral("DBDataset.\"SernumKT\"");
    templ.bands.push_back(band);
    // push_back stored a copy, so the same Band can be changed and added again. Both bands are
    // named G.
    band.condition = QStringLiteral("'a' + \"b\"");
    templ.bands.push_back(band);
    // With no source text the writer picks the quote by the value. A value with only double quotes
    // gets single quotes around it; one with both kinds gets double quotes around it and &quot;
    // inside.
    const QByteArray written = serializeTemplate(templ);
    QVERIFY2(written.contains(R"(condition='DBDataset."SernumKT"')"), written.constData());
    QVERIFY2(written.contains(R"(condition="'a' + &quot;b&quot;")"), written.constData());
    QCOMPARE(parseTemplate(written, QStringLiteral("t")), templ);
}

// Parsing and writing need no window system, so a core application is enough.
QTEST_GUILESS_MAIN(TestTemplateSave)
#include "tst_templatesave.moc"
