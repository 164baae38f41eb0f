// The preview dialog driven as a user drives it: navigation, search (also with its keys),
// zoom (also with Ctrl+wheel), continuous scrolling, the side panel, exporting a typed page
// range and mailing the report.

#include "exporter.h"
#include "exportoptionsdialog.h"
#include "previewdialog.h"
#include "report/designer/designerinput.h"
#include "requiretool.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QMessageBox>
#include <QProcess>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSpinBox>
#include <QTabBar>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QTreeWidget>
#include <QWheelEvent>
#include <QtTest>
#include <functional>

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

// threePages with an outline: group "А" at the top of page 1, "Б" 150 mm down page 2.
PreparedReport withOutline()
{
    PreparedReport report = threePages();
    report.outline = {{QStringLiteral("Группа А"), 0, 10.0, 0},
                      {QStringLiteral("Группа Б"), 1, 150.0, 0}};
    return report;
}

// Shows the dialog at a size where a page at 100% is taller than the view.
bool shown(PreviewDialog& dialog)
{
    dialog.resize(900, 700);
    dialog.show();
    return QTest::qWaitForWindowExposed(&dialog);
}

QScrollArea* scrollArea(const PreviewDialog& dialog)
{
    return dialog.findChild<QScrollArea*>(QStringLiteral("pageScrollArea"));
}

// One wheel notch (120 up, -120 down) at a point of the page view's viewport.
void turnWheel(const PreviewDialog& dialog, QPoint at, int angle,
               Qt::KeyboardModifiers modifiers = Qt::NoModifier)
{
    QWidget* viewport = scrollArea(dialog)->viewport();
    QWheelEvent event(at, viewport->mapToGlobal(at), QPoint(), QPoint(0, angle), Qt::NoButton,
                      modifiers, Qt::NoScrollPhase, false);
    QApplication::sendEvent(viewport, &event);
}

// The place of the page view under a viewport point.
PageWidget::Position placeAt(const PreviewDialog& dialog, QPoint at)
{
    auto* pageWidget = dialog.findChild<PageWidget*>(QStringLiteral("pageWidget"));
    return pageWidget->positionAt(QPointF(at - pageWidget->pos()));
}

constexpr int kDialogTimeoutMs = 15000;

// Runs act, from the event loop, on the next window of type T that becomes the popup or
// the modal one once it is ready: by default a popup when shown, a dialog when active, so
// that keys typed reach it. Gives up after a while.
template <typename T>
void whenShown(std::function<void(T*)> act, std::function<bool(T*)> ready = {})
{
    auto* timer = new QTimer;
    auto* deadline = new QElapsedTimer;
    deadline->start();
    QObject::connect(timer, &QTimer::timeout, [timer, deadline, act, ready] {
        QWidget* top = QApplication::activePopupWidget();
        const bool popup = top != nullptr;
        if (!top)
            top = QApplication::activeModalWidget();
        auto* window = qobject_cast<T*>(top);
        if (window && !(ready ? ready(window) : popup || window->isActiveWindow()))
            window = nullptr;
        if (!window && deadline->elapsed() < kDialogTimeoutMs)
            return;
        timer->stop();
        timer->deleteLater();
        delete deadline;
        if (window)
            act(window);
    });
    timer->start(20);
}

// A file dialog takes typing once active with the focus in its file name field.
bool fileNameFocused(QFileDialog* files)
{
    const auto* edit = files->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
    return files->isActiveWindow() && edit && edit->hasFocus();
}

// Types a path into the file dialog's name field and presses Return until the dialog takes
// it: a Return may first close the list of completions.
void enterFileName(QFileDialog* files, const QString& path)
{
    auto* edit = files->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
    QTest::keyClick(edit, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClicks(edit, path);
    for (int i = 0; i < 10 && files->isVisible(); ++i) {
        QTest::keyClick(edit, Qt::Key_Return);
        if (QTest::qWaitFor([files] { return !files->isVisible(); }, 500))
            break;
    }
}

// Clicks the export button and, in its menu, the entry of that name.
void chooseExport(const PreviewDialog& dialog, const QString& entry)
{
    whenShown<QMenu>([entry](QMenu* menu) {
        auto* action = menu->findChild<QAction*>(entry);
        QVERIFY2(action, qPrintable(entry));
        QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(action).center());
    });
    QTest::mouseClick(dialog.findChild<QToolButton*>(QStringLiteral("exportButton")),
                      Qt::LeftButton);
}

// The text of the outline's selected entry, empty for none.
QString selectedGroup(const QTreeWidget* tree)
{
    const QList<QTreeWidgetItem*> selected = tree->selectedItems();
    return selected.size() == 1 ? selected.front()->text(0) : QString();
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
    void mailsTheReport_data();
    void mailsTheReport();
    void searchKeys();
    void emptyReportShowsBlankPage();
    void wheelScrollsThroughPages();
    void ctrlWheelZooms_data();
    void ctrlWheelZooms();
    void ctrlWheelKeepsThePlaceUnderTheMouse();
    void thumbnailClickGoesToPage();
    void outlineClickGoesToGroup();
    void outlineFollowsScrolling();
    void exportWritesTypedPageRange_data();
    void exportWritesTypedPageRange();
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
    QCOMPARE(zoom->count(), 11); // two fits, then 25% to 400%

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
    whenShown<QFileDialog>(
        [&](QFileDialog* files) {
            enterFileName(files, dir.filePath(QStringLiteral("meetings")));
            typed = true;
        },
        fileNameFocused);
    chooseExport(dialog, QStringLiteral("export_map"));
    QTRY_VERIFY_WITH_TIMEOUT(typed, kDialogTimeoutMs);
    QTRY_COMPARE(written, QStringList{dir.filePath(QStringLiteral("meetings.map"))});
}

void TestPreviewDialog::mailsTheReport_data()
{
    // The xdg-email on the PATH: a script's last line, or none at all.
    QTest::addColumn<QString>("mailer");
    QTest::addColumn<bool>("failed");
    QTest::newRow("no xdg-email") << QString() << true;
    QTest::newRow("xdg-email finds no mail program") << "exit 3" << true;
    QTest::newRow("xdg-email killed") << "kill -9 $$" << true;
    QTest::newRow("mail program started") << "exit 0" << false;
}

// E-mail saves a PDF and hands it to xdg-email; when that cannot start a mail program, a
// message names the saved file.
void TestPreviewDialog::mailsTheReport()
{
    QFETCH(QString, mailer);
    QFETCH(bool, failed);
    const QTemporaryDir bin;
    QVERIFY(bin.isValid());
    const QString arguments = bin.filePath(QStringLiteral("arguments"));
    if (!mailer.isNull()) {
        QFile script(bin.filePath(QStringLiteral("xdg-email")));
        QVERIFY(script.open(QIODevice::WriteOnly));
        script.write(QStringLiteral("#!/bin/sh\nprintf '%s\\n' \"$@\" > '%1'\n%2\n")
                         .arg(arguments, mailer)
                         .toUtf8());
        script.close();
        QVERIFY(script.setPermissions(script.permissions() | QFileDevice::ExeOwner));
    }
    const QByteArray path = qgetenv("PATH");
    qputenv("PATH", QFile::encodeName(bin.path()));
    const auto restorePath = qScopeGuard([&path] { qputenv("PATH", path); });

    PreviewDialog dialog(threePages());
    dialog.show();
    QVERIFY(QTest::qWaitForWindowActive(&dialog));
    chooseExport(dialog, QStringLiteral("emailAction"));

    QString saved;
    if (failed) {
        QMessageBox* box = nullptr;
        QTRY_VERIFY_WITH_TIMEOUT(
            (box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())),
            kDialogTimeoutMs);
        QVERIFY2(box->text().contains(QStringLiteral("Не удалось запустить почтовую программу")),
                 qPrintable(box->text()));
        saved = box->text().section(QLatin1Char('\n'), -1);
        QTRY_VERIFY(box->isActiveWindow());
        QTest::keyClick(box, Qt::Key_Return);
        QTRY_COMPARE(QApplication::activeModalWidget(), &dialog);
    } else {
        QTRY_VERIFY(QFileInfo(arguments).size() > 0);
        QFile file(arguments);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QStringList given = QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'));
        QCOMPARE(given.value(0), QStringLiteral("--attach"));
        saved = given.value(1);
    }
    QVERIFY2(saved.endsWith(QStringLiteral(".pdf")), qPrintable(saved));
    QFile pdf(saved);
    QVERIFY2(pdf.open(QIODevice::ReadOnly), qPrintable(saved));
    QCOMPARE(pdf.read(5), QByteArray("%PDF-"));
    QVERIFY(dialog.findChild<QLabel*>(QStringLiteral("statusLabel"))
                ->text()
                .contains(QDir::toNativeSeparators(saved)));
}

// Ctrl+F goes to the search field; F3 and Shift+F3 move to the next and the previous hit,
// round the report's ends, from wherever the focus is.
void TestPreviewDialog::searchKeys()
{
    PreviewDialog dialog(threePages());
    QVERIFY(shown(dialog));
    QVERIFY(QTest::qWaitForWindowActive(&dialog));
    auto* edit = dialog.findChild<QLineEdit*>(QStringLiteral("searchEdit"));
    auto* pageWidget = dialog.findChild<PageWidget*>(QStringLiteral("pageWidget"));
    auto* pageBox = dialog.findChild<QSpinBox*>(QStringLiteral("pageBox"));
    const auto clickPageBox = [pageBox] {
        QTest::mouseClick(pageBox, Qt::LeftButton, {}, QPoint(6, pageBox->height() / 2));
        QTRY_VERIFY(pageBox->hasFocus());
    };
    clickPageBox();

    QTest::keyClick(QApplication::focusWidget(), Qt::Key_F, Qt::ControlModifier);
    QTRY_COMPARE(QApplication::focusWidget(), edit);
    typeIntoFocus(QStringLiteral("встреча"));
    QCOMPARE(edit->text(), QStringLiteral("встреча"));

    const struct
    {
        Qt::KeyboardModifiers modifiers;
        int page;
        double top;
    } presses[] = {
        {Qt::NoModifier, 0, 20},    {Qt::NoModifier, 0, 40},    {Qt::NoModifier, 2, 20},
        {Qt::NoModifier, 0, 20},    {Qt::ShiftModifier, 2, 20}, {Qt::ShiftModifier, 0, 40},
        {Qt::ShiftModifier, 0, 20},
    };
    for (const auto& press : presses) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_F3, press.modifiers);
        QCOMPARE(dialog.currentPage(), press.page);
        QCOMPARE(pageWidget->highlightPage(), press.page);
        QCOMPARE(pageWidget->highlight().top(), press.top);
    }

    // On another page, Shift+F3 starts there going back: the last hit before it.
    auto* toolBar = dialog.findChild<QToolBar*>(QStringLiteral("previewToolBar"));
    QTest::mouseClick(
        toolBar->widgetForAction(dialog.findChild<QAction*>(QStringLiteral("nextPageAction"))),
        Qt::LeftButton);
    QCOMPARE(dialog.currentPage(), 1);
    clickPageBox();
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_F3, Qt::ShiftModifier);
    QCOMPARE(dialog.currentPage(), 0);
    QCOMPARE(pageWidget->highlight().top(), 40.0);

    // Ctrl+F again selects what the field holds, so that typing replaces it.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_F, Qt::ControlModifier);
    QTRY_COMPARE(QApplication::focusWidget(), edit);
    QCOMPARE(edit->selectedText(), QStringLiteral("встреча"));
}

void TestPreviewDialog::emptyReportShowsBlankPage()
{
    PreviewDialog dialog{PreparedReport()};
    dialog.show();
    QCOMPARE(dialog.pageCount(), 1);
    QVERIFY(!dialog.findNext(QStringLiteral("x")));
    dialog.findChild<QAction*>(QStringLiteral("nextPageAction"))->trigger();
    QCOMPARE(dialog.currentPage(), 0);
    // No groups: no outline tab.
    QVERIFY(!dialog.findChild<QTabWidget*>(QStringLiteral("sidePanel"))->isTabVisible(1));
}

void TestPreviewDialog::wheelScrollsThroughPages()
{
    PreviewDialog dialog(threePages());
    QVERIFY(shown(dialog));
    auto* zoom = dialog.findChild<QComboBox*>(QStringLiteral("zoomBox"));
    auto* pageBox = dialog.findChild<QSpinBox*>(QStringLiteral("pageBox"));
    auto* thumbnails = dialog.findChild<QListView*>(QStringLiteral("thumbnailView"));
    QScrollBar* bar = scrollArea(dialog)->verticalScrollBar();
    zoom->setCurrentIndex(zoom->findText(QStringLiteral("100%")));
    const QPoint middle = scrollArea(dialog)->viewport()->rect().center();

    // Down through page 2 into page 3: the page number follows.
    QList<int> seen;
    for (int notch = 0; notch < 400 && dialog.currentPage() < 2; ++notch) {
        const int before = bar->value();
        turnWheel(dialog, middle, -120);
        QVERIFY2(bar->value() > before, "the wheel stopped scrolling");
        if (seen.isEmpty() || seen.last() != dialog.currentPage())
            seen << dialog.currentPage();
    }
    QCOMPARE(seen, (QList<int>{0, 1, 2}));
    QCOMPARE(pageBox->value(), 3);
    QCOMPARE(thumbnails->currentIndex().row(), 2);
    QCOMPARE(placeAt(dialog, middle).page, 2);

    // The navigation buttons still work from where the wheel left off.
    dialog.findChild<QAction*>(QStringLiteral("prevPageAction"))->trigger();
    QCOMPARE(dialog.currentPage(), 1);
    QCOMPARE(placeAt(dialog, QPoint(middle.x(), 20)).page, 1);

    // And back up to the first page.
    for (int notch = 0; notch < 400 && bar->value() > 0; ++notch)
        turnWheel(dialog, middle, 120);
    QCOMPARE(bar->value(), 0);
    QCOMPARE(dialog.currentPage(), 0);
}

void TestPreviewDialog::ctrlWheelZooms_data()
{
    QTest::addColumn<QString>("start");
    QTest::addColumn<int>("notches"); // + towards the user's eye
    QTest::addColumn<QString>("expected");
    QTest::newRow("one in") << "100%" << 1 << "125%";
    QTest::newRow("two out") << "100%" << -2 << "50%";
    QTest::newRow("past the largest") << "400%" << 1 << "400%";
    QTest::newRow("past the smallest") << "25%" << -1 << "25%";
    QTest::newRow("in and out again") << "150%" << 0 << "150%";
}

void TestPreviewDialog::ctrlWheelZooms()
{
    QFETCH(QString, start);
    QFETCH(int, notches);
    QFETCH(QString, expected);
    PreviewDialog dialog(threePages());
    QVERIFY(shown(dialog));
    auto* zoom = dialog.findChild<QComboBox*>(QStringLiteral("zoomBox"));
    auto* pageWidget = dialog.findChild<PageWidget*>(QStringLiteral("pageWidget"));
    zoom->setCurrentIndex(zoom->findText(QStringLiteral("100%")));
    const double hundred = pageWidget->pixelsPerMm();
    zoom->setCurrentIndex(zoom->findText(start));

    const QPoint at = scrollArea(dialog)->viewport()->rect().center();
    if (notches == 0) {
        turnWheel(dialog, at, 120, Qt::ControlModifier);
        turnWheel(dialog, at, -120, Qt::ControlModifier);
    }
    for (int i = 0; i < std::abs(notches); ++i)
        turnWheel(dialog, at, notches > 0 ? 120 : -120, Qt::ControlModifier);
    QCOMPARE(zoom->currentText(), expected);
    expected.chop(1);
    QCOMPARE(pageWidget->pixelsPerMm(), hundred * expected.toInt() / 100.0);
}

void TestPreviewDialog::ctrlWheelKeepsThePlaceUnderTheMouse()
{
    PreviewDialog dialog(threePages());
    QVERIFY(shown(dialog));
    auto* zoom = dialog.findChild<QComboBox*>(QStringLiteral("zoomBox"));
    auto* pageWidget = dialog.findChild<PageWidget*>(QStringLiteral("pageWidget"));
    QCOMPARE(zoom->currentText(), QStringLiteral("По ширине страницы"));
    const double fitted = pageWidget->pixelsPerMm();
    dialog.goToPage(1);

    // Off the middle of the view, in both directions.
    const QPoint at(scrollArea(dialog)->viewport()->width() / 3, 200);
    const PageWidget::Position before = placeAt(dialog, at);
    QCOMPARE(before.page, 1);
    for (const int angle : {120, 120, -120}) {
        turnWheel(dialog, at, angle, Qt::ControlModifier);
        const PageWidget::Position after = placeAt(dialog, at);
        QCOMPARE(after.page, before.page);
        // Within a pixel of the view, at whatever the scale is.
        const double pixelMm = 1.5 / pageWidget->pixelsPerMm();
        QVERIFY2(std::abs(after.mm.x() - before.mm.x()) <= pixelMm &&
                     std::abs(after.mm.y() - before.mm.y()) <= pixelMm,
                 qPrintable(QStringLiteral("%1,%2 moved to %3,%4")
                                .arg(before.mm.x())
                                .arg(before.mm.y())
                                .arg(after.mm.x())
                                .arg(after.mm.y())));
    }
    // From the fitted width, the zoom box moved on to a percentage above it and back one.
    QVERIFY(zoom->currentIndex() >= 2);
    QVERIFY(pageWidget->pixelsPerMm() > fitted);
    QCOMPARE(dialog.currentPage(), 1);
}

void TestPreviewDialog::thumbnailClickGoesToPage()
{
    PreviewDialog dialog(threePages());
    QVERIFY(shown(dialog));
    auto* thumbnails = dialog.findChild<QListView*>(QStringLiteral("thumbnailView"));
    QVERIFY(thumbnails && thumbnails->isVisible());
    QCOMPARE(thumbnails->model()->rowCount(), 3);

    for (const int page : {2, 0, 1}) {
        const QModelIndex index = thumbnails->model()->index(page, 0);
        thumbnails->scrollTo(index);
        QTest::mouseClick(thumbnails->viewport(), Qt::LeftButton, {},
                          thumbnails->visualRect(index).center());
        QCOMPARE(dialog.currentPage(), page);
        // The page's top stands at the top of the view.
        QCOMPARE(placeAt(dialog, QPoint(scrollArea(dialog)->viewport()->width() / 2, 20)).page,
                 page);
    }
}

void TestPreviewDialog::outlineClickGoesToGroup()
{
    PreviewDialog dialog(withOutline());
    QVERIFY(shown(dialog));
    auto* panel = dialog.findChild<QTabWidget*>(QStringLiteral("sidePanel"));
    auto* tree = dialog.findChild<QTreeWidget*>(QStringLiteral("outlineTree"));
    QVERIFY(panel && tree);
    QVERIFY(panel->isTabVisible(1));
    QTest::mouseClick(panel->tabBar(), Qt::LeftButton, {}, panel->tabBar()->tabRect(1).center());
    QCOMPARE(panel->currentWidget(), tree);
    QCOMPARE(tree->topLevelItemCount(), 2);

    const struct
    {
        int item;
        int page;
        double yMm;
    } jumps[] = {{1, 1, 150.0}, {0, 0, 10.0}};
    for (const auto& jump : jumps) {
        QTreeWidgetItem* item = tree->topLevelItem(jump.item);
        QTest::mouseClick(tree->viewport(), Qt::LeftButton, {},
                          tree->visualItemRect(item).center());
        QCOMPARE(dialog.currentPage(), jump.page);
        // The group's header stands just below the top of the view.
        const PageWidget::Position top = placeAt(dialog, QPoint(100, 0));
        QCOMPARE(top.page, jump.page);
        QVERIFY2(top.mm.y() < jump.yMm && top.mm.y() > jump.yMm - 10,
                 qPrintable(QString::number(top.mm.y())));
    }
}

// The outline marks the group whose header is the last one above the top of the view, as
// the wheel scrolls down through the pages and back up.
void TestPreviewDialog::outlineFollowsScrolling()
{
    PreviewDialog dialog(withOutline());
    QVERIFY(shown(dialog));
    auto* panel = dialog.findChild<QTabWidget*>(QStringLiteral("sidePanel"));
    auto* tree = dialog.findChild<QTreeWidget*>(QStringLiteral("outlineTree"));
    QTest::mouseClick(panel->tabBar(), Qt::LeftButton, {}, panel->tabBar()->tabRect(1).center());
    QCOMPARE(panel->currentWidget(), tree);
    auto* zoom = dialog.findChild<QComboBox*>(QStringLiteral("zoomBox"));
    zoom->setCurrentIndex(zoom->findText(QStringLiteral("100%")));
    QScrollBar* bar = scrollArea(dialog)->verticalScrollBar();
    const QPoint middle = scrollArea(dialog)->viewport()->rect().center();
    // The title above group А, at the top of the first page. A wheel notch moves the view
    // less than the 40 mm between the places below and the group headers (10 mm on page 1,
    // 150 mm on page 2).
    QTRY_COMPARE(selectedGroup(tree), QString());

    const auto topPlace = [&] {
        const PageWidget::Position top = placeAt(dialog, QPoint(middle.x(), 12));
        return top.page * 1000.0 + top.mm.y();
    };
    const struct
    {
        int page;
        double yMm;
        QString group;
    } stops[] = {
        {0, 11, QStringLiteral("Группа А")},  {1, 100, QStringLiteral("Группа А")},
        {1, 151, QStringLiteral("Группа Б")}, {2, 60, QStringLiteral("Группа Б")},
        {1, 130, QStringLiteral("Группа А")}, {0, 9, QString()},
    };
    for (const auto& stop : stops) {
        const double target = stop.page * 1000.0 + stop.yMm;
        const int angle = target > topPlace() ? -120 : 120;
        for (int notch = 0; notch < 400 && (angle < 0 ? topPlace() < target : topPlace() > target);
             ++notch) {
            const int before = bar->value();
            turnWheel(dialog, middle, angle);
            QVERIFY2(bar->value() != before, "the wheel stopped scrolling");
        }
        QTRY_COMPARE(selectedGroup(tree), stop.group);
    }
}

void TestPreviewDialog::exportWritesTypedPageRange_data()
{
    QTest::addColumn<QString>("range"); // empty: all pages
    QTest::addColumn<int>("pages");
    QTest::newRow("all") << QString() << 3;
    QTest::newRow("pages 2 to 3") << "2-3" << 2;
    QTest::newRow("page 3 only") << "3" << 1;
}

void TestPreviewDialog::exportWritesTypedPageRange()
{
    QFETCH(QString, range);
    QFETCH(int, pages);
    REQUIRE_TOOL("pdfinfo");
    const QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("report.pdf"));

    PreviewDialog dialog(threePages());
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    auto* button = dialog.findChild<QToolButton*>(QStringLiteral("exportButton"));

    // The menu, the file dialog and the options, each answered as a user does.
    bool chosen = false;
    bool named = false;
    bool answered = false;
    whenShown<QMenu>([&](QMenu* menu) {
        auto* pdf = menu->findChild<QAction*>(QStringLiteral("export_pdf"));
        QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(pdf).center());
        chosen = true;
    });
    whenShown<QFileDialog>(
        [&](QFileDialog* files) {
            enterFileName(files, path);
            named = true;
        },
        fileNameFocused);
    whenShown<ExportOptionsDialog>([&](ExportOptionsDialog* options) {
        if (!range.isEmpty()) {
            auto* edit = options->findChild<QLineEdit*>(QStringLiteral("rangeEdit"));
            QTest::mouseClick(edit, Qt::LeftButton);
            QTest::keyClicks(edit, range);
        }
        QTest::keyClick(options->focusWidget(), Qt::Key_Return);
        answered = true;
    });
    QTest::mouseClick(button, Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(chosen && named && answered, kDialogTimeoutMs);
    QTRY_VERIFY(QFileInfo::exists(path));

    QProcess info;
    info.start(QStringLiteral("pdfinfo"), {path});
    QVERIFY(info.waitForFinished(30000));
    const QString text = QString::fromUtf8(info.readAllStandardOutput());
    const QRegularExpressionMatch match =
        QRegularExpression(QStringLiteral("Pages:\\s+(\\d+)")).match(text);
    QVERIFY2(match.hasMatch(), qPrintable(text));
    QCOMPARE(match.captured(1).toInt(), pages);
    QVERIFY(dialog.findChild<QLabel*>(QStringLiteral("statusLabel"))
                ->text()
                .contains(QStringLiteral("report.pdf")));
}

QTEST_MAIN(TestPreviewDialog)
#include "tst_previewdialog.moc"
