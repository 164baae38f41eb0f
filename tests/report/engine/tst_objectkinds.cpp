// The table of object kinds: each kind named once, read back from the template file as it was
// written, and printed.

#include "objects/objectkinds.h"
#include "reportengine.h"
#include "templatefile.h"

#include <QtTest>
#include <set>

using namespace report;

// Lets the pointer travel in a QVariant, which the test's data column and QFETCH need.
Q_DECLARE_METATYPE(const report::ObjectKindInfo*)

namespace {

// Two places a hundredth of a degree apart, with the same "V1" but different "Kt". Each row lists
// its values in the order of the columns, and the roles tie the coordinate and label columns to
// what a map needs.
DataSet meetings()
{
    DataSet data;
    data.userName = QStringLiteral("DBDataset");
    data.columns =
        QStringList{QStringLiteral("Kt"), QStringLiteral("Vis"), QStringLiteral("PlaceLat"),
                    QStringLiteral("PlaceLon"), QStringLiteral("NumberVIS")};
    data.roles = {{FieldRole::PlaceLatitude, QStringLiteral("PlaceLat")},
                  {FieldRole::PlaceLongitude, QStringLiteral("PlaceLon")},
                  {FieldRole::PlaceLabel, QStringLiteral("NumberVIS")}};
    data.rows = {{QStringLiteral("K1"), QStringLiteral("V1"), 55.75, 37.61, QStringLiteral("V1")},
                 {QStringLiteral("K2"), QStringLiteral("V1"), 55.76, 37.62, QStringLiteral("V1")}};
    return data;
}

// The kind's new object as the designer adds it, with every common field off its default.
ReportObject sample(const ObjectKindInfo& kind)
{
    // The data set and field names match those in meetings(), so whatever a kind builds from them
    // finds its data when printed.
    ReportObject object = kind.makeNew({QStringLiteral("DBDataset"),
                                        {},
                                        QStringLiteral("DBDataset.\"Kt\""),
                                        QStringLiteral("DBDataset.\"Vis\"")});
    object.name = QStringLiteral("Object1");
    object.rectMm = QRectF(QPointF(2, 1), kind.defaultSizeMm);
    object.font.pointSize = 11;
    object.font.italic = true;
    object.frame.left = object.frame.bottom = true;
    object.frame.color = Qt::darkBlue;
    object.fill = QColor(0xf0, 0xf0, 0xd0);
    object.stretch = true;
    return object;
}

// The data band carries the data set but no objects, and the object under test stands alone in the
// summary. Printed items of that band therefore all belong to it.
ReportTemplate templateWith(const ReportObject& object)
{
    ReportTemplate templ;
    Band data;
    data.name = QStringLiteral("MasterData1");
    data.dataSet = QStringLiteral("DBDataset");
    templ.bands.push_back(data);
    Band summary;
    summary.kind = BandKind::ReportSummary;
    summary.name = QStringLiteral("ReportSummary1");
    summary.heightMm = 90;
    summary.objects.push_back(object);
    templ.bands.push_back(summary);
    return templ;
}

} // namespace

class TestObjectKinds : public QObject
{
    Q_OBJECT

private slots:
    void tableNamesEachKindOnce()
    {
        std::set<QByteArray> tags, stems, actions;
        // Position in the table, enum value and index of the data alternative must agree for each
        // kind. Inserting a kind in one of the three places only would break one of the
        // comparisons below.
        for (std::size_t i = 0; i < kObjectKindCount; ++i) {
            const ObjectKindInfo& kind = *objectKinds()[i];
            QCOMPARE(kind.kind, ObjectKind(i));
            QCOMPARE(&kindInfo(ObjectKind(i)), &kind);
            QCOMPARE(defaultData(kind.kind).index(), i);
            QCOMPARE(kind.makeNew({}).kind(), kind.kind);
            QVERIFY(!kind.titleText().isEmpty());
            // insert() reports false for a value already present, and the message then names the
            // repeated one.
            QVERIFY2(tags.insert(kind.fileTag).second, kind.fileTag);
            QVERIFY2(stems.insert(kind.nameStem).second, kind.nameStem);
            QVERIFY2(actions.insert(kind.actionKey).second, kind.actionKey);
        }
    }

    void everyKindRoundTripsAndPrints_data()
    {
        QTest::addColumn<const ObjectKindInfo*>("kind");
        for (const ObjectKindInfo* kind : objectKinds())
            QTest::newRow(kind->fileTag) << kind;
    }
    void everyKindRoundTripsAndPrints()
    {
        QFETCH(const ObjectKindInfo*, kind);
        const ReportTemplate templ = templateWith(sample(*kind));

        const QByteArray xml = serializeTemplate(templ);
        // Expects the name right after the tag, so the order in which attributes are written
        // matters here.
        QVERIFY2(xml.contains('<' + QByteArray(kind->fileTag) + " name=\"Object1\""),
                 xml.constData());
        const ReportTemplate read = parseTemplate(xml, QStringLiteral("kinds.fr3"));
        // Equality of the objects shows that nothing was lost in reading. Comparing the text
        // written a second time also catches a difference that the comparison operator might not
        // look at.
        QCOMPARE(read, templ);
        QCOMPARE(serializeTemplate(read), xml);

        // Declared before the report, which is given its address, so it is destroyed after it.
        const DataSet data = meetings();
        Report report;
        report.addDataSet(&data);
        report.setReportTemplate(read);
        const PrepareResult result = report.prepareReport();
        QVERIFY2(result.ok(), qPrintable(result.message()));
        // These point into the report's prepared pages and hold only while those stay as they are.
        std::vector<const PreparedItem*> printed;
        for (const PreparedPage& page : report.prepared().pages)
            for (const PreparedItem& item : page.items)
                if (item.band == BandKind::ReportSummary)
                    printed.push_back(&item);
        QVERIFY(!printed.empty());
        // The items carry the kind's export hint, one grid for the whole object.
        for (const PreparedItem* item : printed) {
            QCOMPARE(item->gridKind, kind->exportGrid);
            // A kind without a grid must leave -1 on its items. Otherwise each item has to share
            // the first one's number, so that an export sees one table and not several.
            QCOMPARE(item->grid,
                     kind->exportGrid == PreparedItem::GridKind::None ? -1 : printed.front()->grid);
        }
    }

    // What the format names is checked wherever it stands, but an object keeps only what
    // its own kind holds.
    void otherKindsAttributesAreCheckedThenLeftOut()
    {
        // The category, alignment and content are valid but mean nothing to a line, so the result
        // must equal a fresh line that has only its rectangle set.
        const ReportTemplate read = parseTemplate(
            "<report><band kind=\"ReportSummary\" height=\"10\">"
            "<line x=\"0\" y=\"1\" width=\"20\" height=\"0\" category=\"DBDataset.Kt\" "
            "halign=\"right\"><content>[Page#]</content></line></band></report>",
            QStringLiteral("line.fr3"));
        ReportObject line(LineData{});
        line.rectMm = QRectF(0, 1, 20, 0);
        QCOMPARE(read.bands.front().objects, std::vector<ReportObject>{line});

        // The counterpart: "middle" is not accepted as a horizontal alignment, so reading must
        // throw and not drop the value silently.
        QVERIFY_THROWS_EXCEPTION(
            TemplateError,
            parseTemplate("<report><band kind=\"ReportSummary\" height=\"10\">"
                          "<picture x=\"0\" y=\"0\" width=\"5\" height=\"5\" halign=\"middle\"/>"
                          "</band></report>",
                          QStringLiteral("picture.fr3")));
    }
};

QTEST_MAIN(TestObjectKinds)
#include "tst_objectkinds.moc"
