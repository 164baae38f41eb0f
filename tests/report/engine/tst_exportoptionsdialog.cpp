// The export options: page ranges as typed, and the dialog's boxes and buttons driven by
// clicks and typing.

#include "exportoptionsdialog.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QtTest>

using namespace report;

// Child widgets are looked up by object name, so renaming one in the dialog makes findChild()
// return null here.
class TestExportOptionsDialog : public QObject
{
    Q_OBJECT

private slots:
    void pageRange_data();
    void pageRange();
    void exportOptionsDialog();
};

void TestExportOptionsDialog::pageRange_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("first"); // 0: not a range of a 5-page report
    QTest::addColumn<int>("last");
    QTest::newRow("one page") << "3" << 3 << 3;
    QTest::newRow("range with blanks") << " 2 - 4 " << 2 << 4;
    QTest::newRow("en dash") << "2\u20134" << 2 << 4;
    // A missing end means the last page, so "4-" of 5 pages is 4 to 5, while a missing start is
    // refused.
    QTest::newRow("to the end") << "4-" << 4 << 5;
    QTest::newRow("whole report") << "1-5" << 1 << 5;
    QTest::newRow("page 0") << "0" << 0 << 0;
    QTest::newRow("reversed") << "4-2" << 0 << 0;
    QTest::newRow("past the end") << "2-6" << 0 << 0;
    QTest::newRow("start past the end") << "6-" << 0 << 0;
    QTest::newRow("empty") << "" << 0 << 0;
    QTest::newRow("list") << "1,3" << 0 << 0;
    QTest::newRow("open start") << "-3" << 0 << 0;
    QTest::newRow("letters") << "2-x" << 0 << 0;
    // Too large for an int, so the conversion must fail, not wrap round to some page.
    QTest::newRow("huge number") << "99999999999" << 0 << 0;
}

void TestExportOptionsDialog::pageRange()
{
    QFETCH(QString, text);
    QFETCH(int, first);
    QFETCH(int, last);
    const auto range = parsePageRange(text, 5);
    // A first page of 0 marks a row where no range may come back; then there is nothing more to
    // compare.
    QCOMPARE(range.has_value(), first > 0);
    if (range) {
        QCOMPARE(range->first, first);
        QCOMPARE(range->last, last);
    }
}

void TestExportOptionsDialog::exportOptionsDialog()
{
    // A spreadsheet offers "data only"; clicking the box clears it.
    ExportOptionsDialog sheet(ExportFormat::Xlsx, 5, 3);
    sheet.show();
    QVERIFY(QTest::qWaitForWindowExposed(&sheet));
    auto* dataOnly = sheet.findChild<QCheckBox*>(QStringLiteral("dataOnlyBox"));
    QVERIFY(dataOnly->isVisible() && dataOnly->isChecked());
    QVERIFY(sheet.options().dataOnly);
    // The click goes 8 pixels from the left at half height, onto the box's own mark; the centre of
    // a stretched check box may be blank and take no click.
    QTest::mouseClick(dataOnly, Qt::LeftButton, {}, QPoint(8, dataOnly->height() / 2));
    QVERIFY(!sheet.options().dataOnly);
    QCOMPARE(sheet.options().firstPage, 1);
    // With no pages picked the last page reads 0, not the page count 5.
    QCOMPARE(sheet.options().lastPage, 0);

    auto* current = sheet.findChild<QRadioButton*>(QStringLiteral("currentPageButton"));
    QTest::mouseClick(current, Qt::LeftButton, {}, QPoint(8, current->height() / 2));
    // The constructor's third argument counts from 0, so 3 is page 4.
    QCOMPARE(sheet.options().firstPage, 4);
    QCOMPARE(sheet.options().lastPage, 4);

    // A page format has no such box; a bad range holds OK back until it is mended.
    ExportOptionsDialog pdf(ExportFormat::Pdf, 5, 0);
    pdf.show();
    QVERIFY(QTest::qWaitForWindowExposed(&pdf));
    // The box must exist though hidden, since the pointer is used without a check.
    QVERIFY(!pdf.findChild<QCheckBox*>(QStringLiteral("dataOnlyBox"))->isVisible());
    auto* edit = pdf.findChild<QLineEdit*>(QStringLiteral("rangeEdit"));
    auto* ok = pdf.findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok);
    auto* error = pdf.findChild<QLabel*>(QStringLiteral("rangeError"));
    QTest::mouseClick(edit, Qt::LeftButton);
    QTest::keyClicks(edit, QStringLiteral("3-9"));
    // Typing has to select the range button by itself.
    QVERIFY(pdf.findChild<QRadioButton*>(QStringLiteral("rangeButton"))->isChecked());
    QVERIFY(!ok->isEnabled());
    QVERIFY(error->isVisible() && error->text().contains(QStringLiteral("5")));
    // Backspace turns "3-9" into "3-", and the 4 makes it "3-4", which ends within the 5 pages.
    QTest::keyClick(edit, Qt::Key_Backspace);
    QTest::keyClicks(edit, QStringLiteral("4"));
    QVERIFY(ok->isEnabled() && !error->isVisible());
    QCOMPARE(pdf.options().firstPage, 3);
    QCOMPARE(pdf.options().lastPage, 4);
    // Return presses the default button, OK; result() stays readable after the dialog closes.
    QTest::keyClick(edit, Qt::Key_Return);
    QCOMPARE(pdf.result(), int(QDialog::Accepted));
}

QTEST_MAIN(TestExportOptionsDialog)
#include "tst_exportoptionsdialog.moc"
