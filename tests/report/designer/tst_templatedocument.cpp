/*
 * Checks the placing, naming and undo rules behind editing a report template. The free functions
 * are called straight on template values, while the document tests load sampleTemplate() through
 * reset(), edit through the document's methods and then read back the template, the undo stack's
 * count and the modified flag. Slots ending in _data fill a table that Qt Test feeds row by row to
 * the slot of the matching name. Tests share no state, so their order does not matter.
 */
#include "templatedocument.h"

#include <QtTest>

using namespace report;
using namespace report::designer;

// Test table columns travel as QVariant, which needs these enums declared at global scope, hence
// the full names.
Q_DECLARE_METATYPE(report::ObjectKind)
Q_DECLARE_METATYPE(report::BandKind)

class TestTemplateDocument : public QObject
{
    Q_OBJECT

private:
    // A 10 mm high data band with Memo1 to Memo4 side by side, each 20 × 5 mm, so they fill 0 to
    // 80 mm across and end 5 mm down. The expected values of the document tests are reckoned from
    // these numbers.
    static ReportTemplate sampleTemplate()
    {
        ReportTemplate templ;
        Band data = makeBand(templ, BandKind::MasterData);
        data.heightMm = 10.0;
        for (int i = 0; i < 4; ++i) {
            ReportObject object;
            object.name = QStringLiteral("Memo%1").arg(i + 1);
            object.rectMm = QRectF(i * 20.0, 0, 20, 5);
            data.objects.push_back(object);
        }
        templ.bands.push_back(data);
        return templ;
    }

private slots:
    // An object that sticks out is shifted, and cut if it is larger than the band: 90 + 20 = 110
    // mm overshoots by 10, so x becomes 80, whereas a width of 150 becomes 100 at x 0.
    void clampToBand_data()
    {
        QTest::addColumn<QRectF>("rect");
        QTest::addColumn<ObjectKind>("kind");
        QTest::addColumn<QRectF>("expected");
        // Band 100 × 10 mm.
        QTest::newRow("inside") << QRectF(5, 2, 20, 5) << ObjectKind::Text << QRectF(5, 2, 20, 5);
        QTest::newRow("past right edge moves back")
            << QRectF(90, 2, 20, 5) << ObjectKind::Text << QRectF(80, 2, 20, 5);
        QTest::newRow("below bottom moves up")
            << QRectF(5, 8, 20, 5) << ObjectKind::Text << QRectF(5, 5, 20, 5);
        QTest::newRow("left of band")
            << QRectF(-3, -1, 20, 5) << ObjectKind::Rect << QRectF(0, 0, 20, 5);
        QTest::newRow("wider than band is cut")
            << QRectF(10, 0, 150, 5) << ObjectKind::Text << QRectF(0, 0, 100, 5);
        QTest::newRow("collapsed text keeps a minimum")
            << QRectF(5, 2, 0, 0) << ObjectKind::Text << QRectF(5, 2, 1, 1);
        QTest::newRow("horizontal line keeps zero height")
            << QRectF(10, 10, 30, 0) << ObjectKind::Line << QRectF(10, 10, 30, 0);
        // A negative height means the line climbs from y 9 to y 3; x goes back by 20 because 80 +
        // 40 = 120.
        QTest::newRow("rising line keeps its direction")
            << QRectF(80, 9, 40, -6) << ObjectKind::Line << QRectF(60, 9, 40, -6);
    }
    void clampToBand()
    {
        QFETCH(QRectF, rect);
        QFETCH(ObjectKind, kind);
        QFETCH(QRectF, expected);
        // The qualified name is needed: inside the class the bare name finds the slot itself.
        QCOMPARE(report::designer::clampToBand(rect, 100.0, 10.0, kind), expected);
    }

    void bandInsertIndex_data()
    {
        QTest::addColumn<BandKind>("kind");
        QTest::addColumn<int>("expected");
        // Layout: ReportTitle, PageHeader, GroupHeader, MasterData, GroupFooter, PageFooter.
        QTest::newRow("report title after the existing one") << BandKind::ReportTitle << 1;
        QTest::newRow("column header under the page header") << BandKind::ColumnHeader << 2;
        QTest::newRow("group header innermost") << BandKind::GroupHeader << 3;
        QTest::newRow("data after the data") << BandKind::MasterData << 4;
        // Index 4 is before the existing group footer, so a new footer is the innermost one,
        // matching the header's place next to the data.
        QTest::newRow("group footer right after the data") << BandKind::GroupFooter << 4;
        QTest::newRow("summary before the page footer") << BandKind::ReportSummary << 5;
        QTest::newRow("page footer last") << BandKind::PageFooter << 6;
    }
    void bandInsertIndex()
    {
        QFETCH(BandKind, kind);
        QFETCH(int, expected);
        ReportTemplate templ;
        for (BandKind existing :
             {BandKind::ReportTitle, BandKind::PageHeader, BandKind::GroupHeader,
              BandKind::MasterData, BandKind::GroupFooter, BandKind::PageFooter})
            templ.bands.push_back(makeBand(templ, existing));
        QCOMPARE(report::designer::bandInsertIndex(templ, kind), expected);
        QCOMPARE(report::designer::bandInsertIndex(ReportTemplate{}, kind), 0);
    }

    void uniqueNamesSkipTakenOnes()
    {
        ReportTemplate templ = sampleTemplate();
        QCOMPARE(uniqueObjectName(templ, ObjectKind::Text), QStringLiteral("Memo5"));
        // Renaming Memo2 opens a gap; the lowest free number is expected, not one past the
        // highest, which would be Memo10.
        templ.bands.front().objects[1].name = QStringLiteral("Memo9");
        QCOMPARE(uniqueObjectName(templ, ObjectKind::Text), QStringLiteral("Memo2"));
        QCOMPARE(uniqueBandName(templ, BandKind::MasterData), QStringLiteral("MasterData2"));
    }

    void mergedEditsUndoAsOneStep()
    {
        TemplateDocument document;
        document.reset(sampleTemplate());
        const ReportTemplate original = document.reportTemplate();
        const ObjectRef ref{0, 1};
        ReportObject object = *document.object(ref);
        for (const QString& text :
             {QStringLiteral("a"), QStringLiteral("ab"), QStringLiteral("abc")}) {
            object.as<TextData>().text = text;
            // The last argument is the merge key: three calls in a row with "text" make one step,
            // and the later "bold" starts a second.
            document.setObject(ref, object, QStringLiteral("Текст"), QStringLiteral("text"));
        }
        object.font.bold = true;
        document.setObject(ref, object, QStringLiteral("Жирный"), QStringLiteral("bold"));
        QCOMPARE(document.undoStack()->count(), 2);

        document.undoStack()->undo();
        QCOMPARE(document.object(ref)->as<TextData>().text, QStringLiteral("abc"));
        QVERIFY(!document.object(ref)->font.bold);
        document.undoStack()->undo();
        QCOMPARE(document.reportTemplate(), original);
        QVERIFY(!document.isModified());
    }

    void closedStepTakesNoMoreMerges()
    {
        TemplateDocument document;
        document.reset(sampleTemplate());
        const ObjectRef ref{0, 1};
        ReportObject object = *document.object(ref);
        // Two visits to the same field.
        for (const QString& text : {QStringLiteral("first"), QStringLiteral("second")}) {
            object.as<TextData>().text = text;
            document.setObject(ref, object, QStringLiteral("Текст"), QStringLiteral("text"));
            // Without this the second edit, with the same key on the same object, would merge into
            // the first and the count would be 1.
            document.closeStep();
        }
        QCOMPARE(document.undoStack()->count(), 2);
        document.undoStack()->undo();
        QCOMPARE(document.object(ref)->as<TextData>().text, QStringLiteral("first"));
    }

    // The limits come from the pair's common rectangle, 40 × 5 mm: 190 - 40 = 150 to the right and
    // 10 - 5 = 5 down. The two axes are limited separately, so a blocked x still lets y move.
    void movedObjectsStopAsABlock_data()
    {
        QTest::addColumn<QPointF>("delta");
        QTest::addColumn<QPointF>("offset");
        // Memo1 at 0..20 and Memo2 at 20..40 mm, 5 mm high, in a 190 × 10 mm band.
        QTest::newRow("inside") << QPointF(15, 2) << QPointF(15, 2);
        QTest::newRow("past the bottom") << QPointF(5, 8) << QPointF(5, 5);
        QTest::newRow("far right: Memo2 stops both") << QPointF(500, 0) << QPointF(150, 0);
        QTest::newRow("left: Memo1 is at the edge already") << QPointF(-3, 1) << QPointF(0, 1);
        QTest::newRow("nowhere to go") << QPointF(-3, -1) << QPointF(0, 0);
    }
    // The list also names {3, 0}, a band the sample lacks, which must be ignored. Comparing whole
    // templates shows that Memo3 and Memo4 stayed put.
    void movedObjectsStopAsABlock()
    {
        QFETCH(QPointF, delta);
        QFETCH(QPointF, offset);
        TemplateDocument document;
        document.reset(sampleTemplate());
        const ReportTemplate before = document.reportTemplate();
        // A reference given twice still moves its object once.
        document.moveObjects({{0, 0}, {0, 1}, {0, 1}, {3, 0}}, delta);
        ReportTemplate expected = before;
        for (int i : {0, 1})
            expected.bands[0].objects[i].rectMm.translate(offset);
        QCOMPARE(document.reportTemplate(), expected);
        // A move limited to nothing must not leave an empty step on the stack.
        QCOMPARE(document.undoStack()->count(), offset.isNull() ? 0 : 1);
    }

    void editsDoNotMergeAcrossSave()
    {
        TemplateDocument document;
        document.reset(sampleTemplate());
        const ObjectRef ref{0, 0};
        ReportObject object = *document.object(ref);
        object.as<TextData>().text = QStringLiteral("saved");
        document.setObject(ref, object, QStringLiteral("Текст"), QStringLiteral("text"));
        // Saving has to end the open step. If the next edit merged into it, undo would jump past
        // the saved text and the saved state could not be reached again.
        document.markSaved();
        object.as<TextData>().text = QStringLiteral("saved, then edited");
        document.setObject(ref, object, QStringLiteral("Текст"), QStringLiteral("text"));
        QVERIFY(document.isModified());
        document.undoStack()->undo();
        QCOMPARE(document.object(ref)->as<TextData>().text, QStringLiteral("saved"));
        QVERIFY(!document.isModified());
    }

    void editThatChangesNothingAddsNoStep()
    {
        TemplateDocument document;
        document.reset(sampleTemplate());
        document.setObject({0, 0}, *document.object({0, 0}), QStringLiteral("Текст"));
        document.setObjectRect({0, 0}, document.object({0, 0})->rectMm);
        QCOMPARE(document.undoStack()->count(), 0);
        QVERIFY(!document.isModified());
    }

    // If index 1 went first and the list were then followed blindly, index 2 would hit Memo4 and
    // leave Memo3 behind.
    void removingSeveralObjectsRemovesThoseSelected()
    {
        TemplateDocument document;
        document.reset(sampleTemplate());
        // Given in ascending order: removing the first must not shift the second.
        document.removeObjects({{0, 1}, {0, 2}});
        const auto& objects = document.reportTemplate().bands.front().objects;
        QCOMPARE(objects.size(), size_t(2));
        QCOMPARE(objects[0].name, QStringLiteral("Memo1"));
        QCOMPARE(objects[1].name, QStringLiteral("Memo4"));
        QCOMPARE(document.undoStack()->count(), 1);
    }

    void bandHeightStopsAtItsObjects()
    {
        TemplateDocument document;
        document.reset(sampleTemplate());
        // The objects end at 5 mm, so a request for 2 mm gives 5.
        document.setBandHeight(0, 2.0);
        QCOMPARE(document.band(0)->heightMm, 5.0);
        document.setBandHeight(0, 25.0);
        QCOMPARE(document.band(0)->heightMm, 25.0);
    }

    void newObjectGoesBesideTheOthers()
    {
        ReportTemplate templ = sampleTemplate();
        const Band& band = templ.bands.front();
        // Four 20 mm objects leave room at 80 mm in a 190 mm band.
        QCOMPARE(makeObject(templ, ObjectKind::Text, band).rectMm.topLeft(), QPointF(80, 0));
        // Now the last object ends at 180 mm with 10 mm left beside it, so the new one falls back
        // to the band's corner, although Memo1 is there.
        templ.bands.front().objects.back().rectMm = QRectF(160, 0, 20, 5);
        QCOMPARE(makeObject(templ, ObjectKind::Text, templ.bands.front()).rectMm.topLeft(),
                 QPointF(0, 0));
    }
};

// Nothing here is shown or painted, so a QCoreApplication is enough and the test runs without a
// display.
QTEST_GUILESS_MAIN(TestTemplateDocument)
#include "tst_templatedocument.moc"
