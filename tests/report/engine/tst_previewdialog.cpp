#include "exporter.h"
#include "previewdialog.h"

#include <QAction>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QTimer>
#include <QToolButton>
#include <QtTest>

#include "../../../report/preview/pagewidget.h"

using namespace report;

namespace {

// Three pages; "Встреча" appears twice on page 1, once on page 3.
PreparedReport threePages()
{
    PreparedReport report;
    const QStringList texts[] = {
        {"ОТЧЕТ", "Встреча 1", "другое", "встреча 2"}, {"Стр. 2"}, {"Итог", "ВСТРЕЧА 3"}};
    for (const QStringList& pageTexts : texts) {
        PreparedPage page;
        double y = 10;
        for (const QString& text : pageTexts) {
            PreparedItem item;
            item.rectMm = QRectF(10, y, 80, 6);
            item.text = text;
            page.items.push_back(item);
            y += 10;
        }
        report.pages.push_back(page);
    }
    return report;
}

} // namespace

class TestPreviewDialog : public QObject
{
    Q_OBJECT

private slots:
    void navigates();
    void findsText();
    void zooms();
    void offersEveryExportFormat();
    void extraExportWritesTheChosenFile();
    void emptyReportShowsBlankPage();
};

void TestPreviewDialog::navigates()
{
    PreviewDialog dialog(threePages());
    dialog.show();
    QCOMPARE(dialog.windowTitle(), QStringLiteral("Предварительный просмотр"));
    QVERIFY(dialog.isModal());
    QCOMPARE(dialog.pageCount(), 3);
    QCOMPARE(dialog.currentPage(), 0);

    auto* first = dialog.findChild<QAction*>(QStringLiteral("firstPageAction"));
    auto* prev = dialog.findChild<QAction*>(QStringLiteral("prevPageAction"));
    auto* next = dialog.findChild<QAction*>(QStringLiteral("nextPageAction"));
    auto* last = dialog.findChild<QAction*>(QStringLiteral("lastPageAction"));
    auto* pageBox = dialog.findChild<QSpinBox*>(QStringLiteral("pageBox"));
    QVERIFY(first && prev && next && last && pageBox);
    QVERIFY(!prev->isEnabled() && next->isEnabled());

    next->trigger();
    QCOMPARE(dialog.currentPage(), 1);
    QCOMPARE(pageBox->value(), 2);
    last->trigger();
    QCOMPARE(dialog.currentPage(), 2);
    QVERIFY(!next->isEnabled() && !last->isEnabled());
    next->trigger(); // disabled: stays
    QCOMPARE(dialog.currentPage(), 2);
    prev->trigger();
    QCOMPARE(dialog.currentPage(), 1);
    first->trigger();
    QCOMPARE(dialog.currentPage(), 0);

    pageBox->setValue(3);
    QCOMPARE(dialog.currentPage(), 2);
    dialog.goToPage(99);
    QCOMPARE(dialog.currentPage(), 2);
    dialog.goToPage(-5);
    QCOMPARE(dialog.currentPage(), 0);
}

void TestPreviewDialog::findsText()
{
    PreviewDialog dialog(threePages());
    dialog.show();
    auto* edit = dialog.findChild<QLineEdit*>(QStringLiteral("searchEdit"));
    auto* find = dialog.findChild<QPushButton*>(QStringLiteral("findButton"));
    auto* pageWidget = dialog.findChild<PageWidget*>(QStringLiteral("pageWidget"));
    auto* status = dialog.findChild<QLabel*>(QStringLiteral("statusLabel"));
    QVERIFY(edit && find && pageWidget && status);

    edit->setText(QStringLiteral("встреча"));
    const double secondRow = 20;
    const double fourthRow = 40;
    const struct
    {
        int page;
        double top;
    } expected[] = {{0, secondRow}, {0, fourthRow}, {2, 20}, {0, secondRow}};
    for (const auto& hit : expected) {
        find->click();
        QCOMPARE(dialog.currentPage(), hit.page);
        QCOMPARE(pageWidget->highlight().top(), hit.top);
    }

    // Moving to another page restarts the search there.
    dialog.goToPage(1);
    QVERIFY(dialog.findNext(QStringLiteral("встреча")));
    QCOMPARE(dialog.currentPage(), 2);

    QVERIFY(!dialog.findNext(QStringLiteral("нет такого")));
    QVERIFY(pageWidget->highlight().isEmpty());
    QVERIFY(status->text().contains(QStringLiteral("не найден")));
    QVERIFY(!dialog.findNext(QString()));
}

void TestPreviewDialog::zooms()
{
    PreviewDialog dialog(threePages());
    dialog.resize(900, 700);
    dialog.show();
    auto* zoom = dialog.findChild<QComboBox*>(QStringLiteral("zoomBox"));
    auto* pageWidget = dialog.findChild<PageWidget*>(QStringLiteral("pageWidget"));
    QVERIFY(zoom && pageWidget);
    QCOMPARE(zoom->count(), 7);

    zoom->setCurrentIndex(zoom->findText(QStringLiteral("100%")));
    const double full = pageWidget->pixelsPerMm();
    zoom->setCurrentIndex(zoom->findText(QStringLiteral("200%")));
    QCOMPARE(pageWidget->pixelsPerMm(), 2 * full);
    zoom->setCurrentIndex(zoom->findText(QStringLiteral("50%")));
    QCOMPARE(pageWidget->pixelsPerMm(), full / 2);

    zoom->setCurrentIndex(zoom->findText(QStringLiteral("Страница целиком")));
    const double whole = pageWidget->pixelsPerMm();
    zoom->setCurrentIndex(zoom->findText(QStringLiteral("По ширине страницы")));
    const double width = pageWidget->pixelsPerMm();
    // A portrait page: fitting the width magnifies more than fitting the whole page.
    QVERIFY2(width > whole, qPrintable(QStringLiteral("%1 %2").arg(width).arg(whole)));
}

void TestPreviewDialog::offersEveryExportFormat()
{
    PreviewDialog dialog(threePages());
    auto* button = dialog.findChild<QToolButton*>(QStringLiteral("exportButton"));
    QVERIFY(button && button->menu());
    QStringList titles;
    for (const QAction* action : button->menu()->actions())
        if (!action->isSeparator())
            titles << action->text();
    QStringList expected;
    for (const ExportFormatInfo& info : exportFormats())
        expected << info.title;
    expected << QStringLiteral("E-mail...");
    QCOMPARE(titles, expected);
    QVERIFY(dialog.findChild<QAction*>(QStringLiteral("printAction")));
}

// A caller's export entry follows the formats; chosen from the menu, it writes to the file
// typed into the file dialog, with its extension added.
void TestPreviewDialog::extraExportWritesTheChosenFile()
{
    QTemporaryDir dir;
    QStringList written;
    PreviewDialog dialog(threePages(), nullptr,
                         {{QStringLiteral("Карта (*.map)"), QStringLiteral("map"),
                           [&written](const QString& path) { written << path; }}});
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    auto* button = dialog.findChild<QToolButton*>(QStringLiteral("exportButton"));
    auto* action = dialog.findChild<QAction*>(QStringLiteral("export_map"));
    QVERIFY(button && action);
    const QList<QAction*> entries = button->menu()->actions();
    QCOMPARE(entries.indexOf(action), qsizetype(exportFormats().size()));

    bool typed = false;
    QTimer::singleShot(300, [&] {
        QMenu* menu = button->menu();
        QTimer::singleShot(300, [&] {
            auto* fileDialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
            if (!fileDialog)
                return;
            QWidget* edit = QApplication::focusWidget();
            QTest::keyClick(edit, Qt::Key_A, Qt::ControlModifier);
            QTest::keyClicks(edit, dir.filePath(QStringLiteral("meetings")));
            QTest::keyClick(edit, Qt::Key_Return);
            typed = true;
        });
        QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(action).center());
    });
    QTest::mouseClick(button, Qt::LeftButton);
    QTRY_VERIFY(typed);
    QTRY_COMPARE(written, QStringList{dir.filePath(QStringLiteral("meetings.map"))});
}

void TestPreviewDialog::emptyReportShowsBlankPage()
{
    PreviewDialog dialog{PreparedReport()};
    dialog.show();
    QCOMPARE(dialog.pageCount(), 1);
    QVERIFY(!dialog.findNext(QStringLiteral("x")));
    dialog.findChild<QAction*>(QStringLiteral("nextPageAction"))->trigger();
    QCOMPARE(dialog.currentPage(), 0);
}

QTEST_MAIN(TestPreviewDialog)
#include "tst_previewdialog.moc"
