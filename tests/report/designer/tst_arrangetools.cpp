// The designer's arranging tools driven with the mouse and keyboard on a real window:
// the zoom, rubber bands, the clipboard, the grid, align and distribute, dragging into
// another band and the tool bar.

#include "designercanvas.h"
#include "designerinput.h"
#include "designertestdata.h"
#include "designerwindow.h"
#include "layouttools.h"
#include "templatefile.h"

#include <QAbstractItemView>
#include <QAction>
#include <QClipboard>
#include <QComboBox>
#include <QDockWidget>
#include <QDoubleSpinBox>
#include <QLineEdit>
#include <QMimeData>
#include <QScrollArea>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QToolBar>
#include <QToolButton>
#include <QtTest>

using namespace report;
using report::designer::DesignerCanvas;
using report::designer::ObjectRef;

namespace {

// The name doubles as the text, so a pasted copy can still be traced to its source by its text
// after it has been given a new name.
ReportObject text(const QString& name, QRectF rect)
{
    ReportObject object;
    object.name = name;
    object.rectMm = rect;
    object.as<TextData>().text = name;
    return object;
}

// A landscape page (277 mm between the margins): a page header {Title}, a data band
// {A, B, C, a rule along its bottom} and a summary {Total}.
ReportTemplate fixtureTemplate()
{
    ReportTemplate templ;
    templ.page.landscape = true;
    Band header;
    header.kind = BandKind::PageHeader;
    header.name = QStringLiteral("PageHeader1");
    header.heightMm = 10;
    header.objects = {text(QStringLiteral("Title"), QRectF(0, 0, 60, 6))};
    Band data;
    data.name = QStringLiteral("MasterData1");
    data.dataSet = QStringLiteral("DBDataset");
    data.heightMm = 20;
    // A line of zero height, 1 mm above the lower edge of the 20 mm band: its rectangle has no
    // area, which the rubber band tests depend on.
    ReportObject rule(LineData{});
    rule.name = QStringLiteral("Rule");
    rule.rectMm = QRectF(0, 19, 150, 0);
    data.objects = {text(QStringLiteral("A"), QRectF(10, 2, 30, 5)),
                    text(QStringLiteral("B"), QRectF(50, 8, 20, 5)),
                    text(QStringLiteral("C"), QRectF(100, 3, 25, 6)), rule};
    Band summary;
    summary.kind = BandKind::ReportSummary;
    summary.name = QStringLiteral("ReportSummary1");
    summary.heightMm = 12;
    summary.objects = {text(QStringLiteral("Total"), QRectF(0, 0, 40, 6))};
    // The order of the bands here, and of the objects in each, fixes the indexes in the constants
    // below; change both together.
    templ.bands = {header, data, summary};
    return templ;
}

// Band index, then object index, in fixtureTemplate(). They are positions, not identities: once an
// object is cut or moved to another band, the same pair can mean a different object or none.
const ObjectRef kTitle{0, 0}, kA{1, 0}, kB{1, 1}, kC{1, 2}, kRule{1, 3}, kTotal{2, 0};

// Test tables carry object references as QPoint, a type QVariant knows already: x is the band, y
// the object. point() packs one, this unpacks a list and keeps its order, which matters because
// selections are compared in order.
std::vector<ObjectRef> refs(const QList<QPoint>& points)
{
    std::vector<ObjectRef> result;
    for (QPoint p : points)
        result.push_back({p.x(), p.y()});
    return result;
}

QPoint point(ObjectRef ref)
{
    return QPoint(ref.band, ref.object);
}

} // namespace

// Each test gets a new window on the same template from init(), acts on it through mouse and keys,
// and then compares the window's template, selection and history with what is expected. Positions
// are written in millimetres within a band; scene() adds the band's origin and at() turns the
// result into viewport pixels, so the tests hold at whatever zoom the window opens with.
class TestArrangeTools : public QObject
{
    Q_OBJECT

private:
    // One folder serves the whole run; init() saves the template over the same file before each
    // test.
    QTemporaryDir m_dir;
    std::unique_ptr<DesignerWindow> m_window;
    // Messages the window reports through its error reporter, which init() points here; tests that
    // expect silence check that it is empty.
    QStringList m_errors;

    DesignerCanvas* canvas() const { return m_window->findChild<DesignerCanvas*>("canvas"); }
    const ReportTemplate& current() const { return m_window->currentTemplate(); }
    // The reference points into the window's template, so copy the object before an edit if its
    // old state is needed afterwards. A wrong index throws from at() instead of reading past the
    // end.
    const ReportObject& objectAt(ObjectRef ref) const
    {
        return current().bands.at(ref.band).objects.at(ref.object);
    }
    // The steps the history holds, counted by undoing them all and redoing them again.
    int undoCount() const
    {
        auto* undo = m_window->findChild<QAction*>("actionUndo");
        auto* redo = m_window->findChild<QAction*>("actionRedo");
        int count = 0;
        // The limit of 100 ends the loop even if undo never becomes disabled. Redoing exactly as
        // many steps as were undone brings the template back, so a test can go on after counting.
        for (; undo->isEnabled() && count < 100; ++count)
            undo->trigger();
        for (int i = 0; i < count; ++i)
            redo->trigger();
        return count;
    }
    // A band of -1 means the point is in scene millimetres already, as for a place in the page's
    // margin.
    QPointF scene(int band, QPointF localMm) const
    {
        return band < 0 ? localMm : canvas()->bandOrigin(band) + localMm;
    }
    // Computed from the current template on each call, so it follows an object that has moved. For
    // the rule it gives 75,19 in the data band, a point on the line itself.
    QPointF centre(ObjectRef ref) const
    {
        return scene(ref.band, objectAt(ref).rectMm.normalized().center());
    }
    // Whole pixels: the mouse can land a fraction of a millimetre away from the point asked for.
    // Tests that need the real distance take it from movedBy().
    QPoint at(QPointF sceneMm) const { return canvas()->mapFromScene(sceneMm); }
    void click(QPointF sceneMm, Qt::KeyboardModifiers modifiers = {})
    {
        QTest::mouseClick(canvas()->viewport(), Qt::LeftButton, modifiers, at(sceneMm));
    }
    void drag(QPointF fromMm, QPointF toMm, Qt::KeyboardModifiers modifiers = {},
              Qt::KeyboardModifiers moveModifiers = {})
    {
        dragMouse(canvas()->viewport(), at(fromMm), at(toMm), modifiers, moveModifiers);
    }
    // What a drag from one point to another moves by on the page, in millimetres.
    QPointF movedBy(QPointF fromMm, QPointF toMm) const
    {
        // Takes both points to pixels and back, so it includes the same rounding the drag had. At
        // 4 pixels a millimetre, for example, 7.3 mm would be 29.2 pixels, and the mouse would
        // really go 29 or 30 of them, 7.25 or 7.5 mm.
        return canvas()->mapToScene(at(toMm)) - canvas()->mapToScene(at(fromMm));
    }
    static QWidget* focused() { return QApplication::focusWidget(); }
    static void type(const QString& text) { typeIntoFocus(text); }
    // The key goes to whatever holds the focus at that moment, so a test first clicks the canvas
    // or the field that is to receive it.
    static void key(Qt::Key key, Qt::KeyboardModifiers modifiers = {})
    {
        QTest::keyClick(focused(), key, modifiers);
    }
    void clickWidget(QWidget* widget)
    {
        // On failure QVERIFY leaves only this helper: the click is skipped and the test is marked
        // failed, but the caller's next lines still run.
        QVERIFY(widget && widget->isVisible());
        QTest::mouseClick(widget, Qt::LeftButton, {}, widget->rect().center());
    }
    // The tool bar button of an action.
    QWidget* button(const char* action) const
    {
        // An action may sit on one of several tool bars, and widgetForAction() gives null for the
        // bars without it, so the search goes on to the next. A null result is caught by the check
        // in clickWidget().
        for (QToolBar* bar : m_window->findChildren<QToolBar*>())
            if (QAction* found = m_window->findChild<QAction*>(action))
                if (QWidget* widget = bar->widgetForAction(found))
                    return widget;
        return nullptr;
    }
    void selectByClicks(const std::vector<ObjectRef>& selection)
    {
        // The first click, without Shift, replaces whatever was selected; the others add to it.
        // The comparison below is in click order, not in the order of the objects in the band.
        for (size_t i = 0; i < selection.size(); ++i)
            click(centre(selection[i]), i == 0 ? Qt::NoModifier : Qt::ShiftModifier);
        QCOMPARE(canvas()->selectedObjects(), selection);
    }

private slots:
    void init()
    {
        QVERIFY(m_dir.isValid());
        const QString path = m_dir.filePath(QStringLiteral("arrange.fr3"));
        // The template goes through a real file, and the comparison at the end of init() proves
        // that saving and loading keep it whole. Later comparisons with fixtureTemplate() rest on
        // that.
        saveTemplate(fixtureTemplate(), path);
        m_window = std::make_unique<DesignerWindow>(designerTestData());
        m_errors.clear();
        // Errors are collected instead of shown, so a test does not wait on a message box.
        m_window->setErrorReporter(
            [this](QWidget*, const QString& message) { m_errors << message; });
        // Answers the question about unsaved changes, since most tests leave the template edited
        // when cleanup() destroys the window.
        m_window->setSaveQuestion([](QWidget*) { return QMessageBox::No; });
        m_window->openTemplate(path);
        m_window->activateWindow();
        // Without an active window QApplication::focusWidget() is null, and the keys sent by key()
        // and type() would have no receiver.
        QVERIFY(QTest::qWaitForWindowActive(m_window.get()));
        QCOMPARE(current(), fixtureTemplate());
    }
    void cleanup() { m_window.reset(); }

    void pageWidthFollowsTheViewport()
    {
        DesignerCanvas* view = canvas();
        auto* zoomBox = m_window->findChild<QComboBox*>("zoomBox");
        // Two conditions: the page is as wide as the viewport to within 3 pixels, which leaves
        // room for rounding, and there is nothing to scroll sideways.
        const auto fillsWidth = [view] {
            const QRectF page = view->sceneRect();
            const int shown =
                view->mapFromScene(page.topRight()).x() - view->mapFromScene(page.topLeft()).x();
            return std::abs(shown - view->viewport()->width()) <= 3 &&
                   view->horizontalScrollBar()->maximum() == 0;
        };
        // The designer opens with the whole width of the landscape page in view.
        QCOMPARE(zoomBox->currentText(), QStringLiteral("По ширине"));
        QVERIFY(fillsWidth());
        const double opened = view->zoom();
        m_window->resize(m_window->width() + 300, m_window->height());
        QTRY_VERIFY(fillsWidth());
        QVERIFY(view->zoom() > opened);

        // A typed zoom leaves the width behind.
        clickWidget(zoomBox->lineEdit());
        // Selects the old entry so that typing replaces it; Return then makes the typed zoom take
        // effect.
        key(Qt::Key_A, Qt::ControlModifier);
        type(QStringLiteral("100"));
        key(Qt::Key_Return);
        QCOMPARE(view->zoom(), 1.0);
        QCOMPARE(zoomBox->currentText(), QStringLiteral("100%"));
        const int wider = view->viewport()->width();
        m_window->resize(m_window->width() - 300, m_window->height());
        // Waits until the narrower size has really reached the viewport. Otherwise the next check
        // could find the zoom unchanged simply because the resize had not arrived yet.
        QTRY_VERIFY(view->viewport()->width() < wider);
        QCOMPARE(view->zoom(), 1.0);
        QVERIFY(!fillsWidth());

        // Picked from the list again, it follows the width once more.
        const QRect box = zoomBox->rect();
        // Near the right end, on the arrow that opens the list: the rest of an editable box
        // belongs to its line edit.
        QTest::mouseClick(zoomBox, Qt::LeftButton, {}, QPoint(box.right() - 4, box.center().y()));
        QAbstractItemView* list = zoomBox->view();
        QTRY_VERIFY(list->isVisible());
        // The list takes no release until a double click's time after it opened.
        QTest::qWait(QApplication::doubleClickInterval() + 50);
        // The first entry of the list is the one that fits the width, as the text compared below
        // confirms.
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {},
                          list->visualRect(list->model()->index(0, 0)).center());
        QTRY_VERIFY(fillsWidth());
        QCOMPARE(zoomBox->currentText(), QStringLiteral("По ширине"));
    }

    void rubberBandSelects_data()
    {
        // A band of -1: scene millimetres on the page.
        QTest::addColumn<int>("fromBand");
        QTest::addColumn<QPointF>("from");
        QTest::addColumn<int>("toBand");
        QTest::addColumn<QPointF>("to");
        QTest::addColumn<bool>("shift");
        QTest::addColumn<QList<QPoint>>("before");
        QTest::addColumn<QList<QPoint>>("expected");
        const QList<QPoint> none;
        // Touching is enough: the band covers 5..60 by 1..10, which holds all of A but only a
        // corner of B, whose rectangle starts at 50,8.
        QTest::newRow("the objects a band's free area touches")
            << 1 << QPointF(5, 1) << 1 << QPointF(60, 10) << false << none
            << QList<QPoint>{point(kA), point(kB)};
        // Dragged leftwards, so the start is the right-hand corner. The band covers 140..155 by
        // 17..19.5 and meets the last 10 mm of the rule at height 19.
        QTest::newRow("a line of zero height") << 1 << QPointF(155, 17) << 1 << QPointF(140, 19.5)
                                               << false << none << QList<QPoint>{point(kRule)};
        QTest::newRow("from the page's margin across two bands")
            << -1 << QPointF(3, 12) << 1 << QPointF(30, 4) << false << none
            << QList<QPoint>{point(kTitle), point(kA)};
        // The band reaches 45,4 and so touches A but stops short of B at 50,8. C stays first in
        // the result because it was selected earlier.
        QTest::newRow("Shift adds to the selection")
            << 1 << QPointF(5, 1) << 1 << QPointF(45, 4) << true << QList<QPoint>{point(kC)}
            << QList<QPoint>{point(kC), point(kA)};
        QTest::newRow("without Shift it starts afresh")
            << 1 << QPointF(5, 1) << 1 << QPointF(45, 4) << false << QList<QPoint>{point(kC)}
            << QList<QPoint>{point(kA)};
        // Press and release at one point, between B, which ends at 70, and C, which starts at 100,
        // and above the rule: free area of the data band.
        QTest::newRow("a click selects only the band")
            << 1 << QPointF(80, 15) << 1 << QPointF(80, 15) << false << QList<QPoint>{point(kC)}
            << none;
    }
    void rubberBandSelects()
    {
        QFETCH(int, fromBand);
        QFETCH(QPointF, from);
        QFETCH(int, toBand);
        QFETCH(QPointF, to);
        QFETCH(bool, shift);
        QFETCH(QList<QPoint>, before);
        QFETCH(QList<QPoint>, expected);
        if (!before.isEmpty())
            selectByClicks(refs(before));
        drag(scene(fromBand, from), scene(toBand, to), shift ? Qt::ShiftModifier : Qt::NoModifier);
        QCOMPARE(canvas()->selectedObjects(), refs(expected));
        // The only row that expects no objects clicks in the data band, hence the fixed index 1.
        if (expected.isEmpty())
            QVERIFY(canvas()->isBandSelected(1));
        // Selecting is not an edit: neither the template nor the history may change.
        QCOMPARE(current(), fixtureTemplate());
        QCOMPARE(undoCount(), 0);
    }

    void copyAndPasteKeys()
    {
        click(centre(kA));
        key(Qt::Key_C, Qt::ControlModifier);
        const QMimeData* data = QGuiApplication::clipboard()->mimeData();
        // The copy is offered twice, in the designer's own format and as readable XML text.
        QVERIFY(data->hasFormat(QString::fromLatin1(designer::kObjectsMimeType)));
        QVERIFY(data->text().contains(QStringLiteral("<report")));

        // Into the band clicked last, where it stood in its own band.
        click(scene(2, QPointF(100, 8)));
        key(Qt::Key_V, Qt::ControlModifier);
        // A copy, not a reference: it is compared with the band again after the second paste has
        // been undone.
        auto summary = current().bands[2].objects;
        QCOMPARE(summary.size(), size_t(2));
        QCOMPARE(summary[1].as<TextData>().text, QStringLiteral("A"));
        // The name A is taken by the original, so the copy receives a new one, while its text and
        // rectangle are kept. It lands at 10,2 and not at the clicked 100,8.
        QCOMPARE(summary[1].name, QStringLiteral("Memo1"));
        QCOMPARE(summary[1].rectMm, QRectF(10, 2, 30, 5));
        QCOMPARE(canvas()->selectedObjects(), (std::vector<ObjectRef>{{2, 1}}));
        // Again: the new copy is shifted off the first one by a grid step.
        key(Qt::Key_V, Qt::ControlModifier);
        // From 10,2 to 12.5,4.5: the 2.5 mm step applies here although snapping is off.
        QCOMPARE(current().bands[2].objects.at(2).rectMm, QRectF(12.5, 4.5, 30, 5));
        QCOMPARE(undoCount(), 2);
        m_window->findChild<QAction*>("actionUndo")->trigger();
        // Each paste is a step of its own, so the first undo takes away only the second copy.
        QCOMPARE(current().bands[2].objects, summary);
        m_window->findChild<QAction*>("actionUndo")->trigger();
        QCOMPARE(current(), fixtureTemplate());
        QVERIFY(m_errors.isEmpty());
    }

    void cutAndDuplicate_data()
    {
        QTest::addColumn<int>("key");
        QTest::addColumn<QStringList>("names");
        QTest::addColumn<QRectF>("lastRect");
        QTest::addColumn<QString>("clipboardName");
        // lastRect belongs to whatever ends the band afterwards: the rule when C is cut, but the
        // new copy when C is duplicated, at 100,3 plus 2.5 each way.
        QTest::newRow("cut") << int(Qt::Key_X) << QStringList{"A", "B", "Rule"}
                             << QRectF(0, 19, 150, 0) << QStringLiteral("C");
        // Duplicates stay in their band, a grid step off, and leave the clipboard alone.
        QTest::newRow("duplicate") << int(Qt::Key_D) << QStringList{"A", "B", "C", "Rule", "Memo1"}
                                   << QRectF(102.5, 5.5, 25, 6) << QString();
    }
    void cutAndDuplicate()
    {
        QFETCH(int, key);
        QFETCH(QStringList, names);
        QFETCH(QRectF, lastRect);
        QFETCH(QString, clipboardName);
        // Text that is no template replaces anything left by an earlier test. Reading objects from
        // it gives none, so an empty clipboardName shows that duplicating did not write to the
        // clipboard.
        QGuiApplication::clipboard()->setText(QStringLiteral("untouched"));
        click(centre(kC));
        // The fetched variable hides the member function of the same name, hence this->.
        this->key(Qt::Key(key), Qt::ControlModifier);
        QStringList shown;
        for (const ReportObject& object : current().bands[1].objects)
            shown << object.name;
        QCOMPARE(shown, names);
        QCOMPARE(current().bands[1].objects.back().rectMm, lastRect);
        const auto onClipboard =
            designer::objectsFromXml(QGuiApplication::clipboard()->text().toUtf8());
        QCOMPARE(onClipboard ? onClipboard->front().name : QString(), clipboardName);
        QCOMPARE(undoCount(), 1);
        m_window->findChild<QAction*>("actionUndo")->trigger();
        QCOMPARE(current(), fixtureTemplate());
    }

    void foreignClipboardIsPassedOver_data()
    {
        QTest::addColumn<QString>("format");
        QTest::addColumn<QByteArray>("content");
        QTest::newRow("plain text") << QStringLiteral("text/plain") << QByteArray("Итого");
        QTest::newRow("broken template")
            << QStringLiteral("text/plain") << QByteArray("<report version=\"1\"><band kind=");
        QTest::newRow("broken in our own format")
            << QString::fromLatin1(designer::kObjectsMimeType) << QByteArray("<report><band");
        QTest::newRow("a picture") << QStringLiteral("image/png") << QByteArray("\x89PNG");
        QTest::newRow("nothing") << QString() << QByteArray();
    }
    void foreignClipboardIsPassedOver()
    {
        QFETCH(QString, format);
        QFETCH(QByteArray, content);
        // Not deleted here: the clipboard takes ownership in setMimeData(). For the row without a
        // format it stays empty.
        auto* data = new QMimeData;
        if (!format.isEmpty())
            data->setData(format, content);
        QGuiApplication::clipboard()->setMimeData(data);
        // Gives the canvas the focus and the paste a target band, so that only the clipboard's
        // content can be the reason nothing is added. The selection of A must survive too.
        click(centre(kA));
        key(Qt::Key_V, Qt::ControlModifier);
        QCOMPARE(current(), fixtureTemplate());
        QCOMPARE(undoCount(), 0);
        QVERIFY(m_errors.isEmpty());
        QCOMPARE(canvas()->selectedObjects(), (std::vector<ObjectRef>{kA}));
    }

    // Ctrl+C and Ctrl+V in a property field work on the field's text.
    void clipboardKeysInAFieldStayInTheField()
    {
        // Selecting B makes the property panel show it, so the name field holds "B".
        click(centre(kB));
        auto* name =
            m_window->findChild<QWidget*>("propertyPanel")->findChild<QLineEdit*>("nameEdit");
        auto* scroll =
            qobject_cast<QScrollArea*>(m_window->findChild<QDockWidget*>("propertyDock")->widget());
        // The field may be scrolled out of the dock's view, where a click would not reach it as a
        // user's would.
        scroll->ensureWidgetVisible(name);
        clickWidget(name);
        QCOMPARE(focused(), name);
        key(Qt::Key_A, Qt::ControlModifier);
        key(Qt::Key_C, Qt::ControlModifier);
        QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("B"));
        // Moves the cursor behind the text and drops the selection, so the paste appends and gives
        // "BB". With the text still selected it would be replaced by "B", and the test could not
        // tell that anything was pasted.
        key(Qt::Key_End);
        key(Qt::Key_V, Qt::ControlModifier);
        key(Qt::Key_Return);
        QCOMPARE(objectAt(kB).name, QStringLiteral("BB"));
        // Still four objects: neither key press reached the canvas and pasted an object there.
        QCOMPARE(current().bands[1].objects.size(), size_t(4));
    }

    void dragsSnapToTheGrid_data()
    {
        QTest::addColumn<bool>("snap");
        QTest::addColumn<QString>("step");
        QTest::addColumn<bool>("alt");
        QTest::addColumn<bool>("resize");
        QTest::addColumn<QPointF>("dragMm");
        // Empty: the mouse's own place, to a tenth of a millimetre.
        QTest::addColumn<QRectF>("expected");
        // A stands at 10,2 30×5 in the 20 mm data band.
        QTest::newRow("moved onto the 2.5 mm grid")
            << true << QString() << false << false << QPointF(7.3, 1.2) << QRectF(17.5, 2.5, 30, 5);
        // The resulting corner is snapped, not the distance: 10 + 7.3 = 17.3 goes to 15 and 2 +
        // 1.2 = 3.2 to 5. On the 2.5 mm grid of the row before, the same drag gives 17.5 and 2.5.
        QTest::newRow("a 5 mm grid typed in") << true << QStringLiteral("5") << false << false
                                              << QPointF(7.3, 1.2) << QRectF(15, 5, 30, 5);
        QTest::newRow("Alt held while dragging")
            << true << QString() << true << false << QPointF(7.3, 1.2) << QRectF();
        QTest::newRow("snapping off")
            << false << QString() << false << false << QPointF(7.3, 1.2) << QRectF();
        // Only the dragged edge snaps: 40 + 5.8 = 45.8 goes to 45, so the width becomes 35 while
        // the left edge and the height stay.
        QTest::newRow("the right edge resized onto the grid")
            << true << QString() << false << true << QPointF(5.8, 0) << QRectF(10, 2, 35, 5);
    }
    void dragsSnapToTheGrid()
    {
        QFETCH(bool, snap);
        QFETCH(QString, step);
        QFETCH(bool, alt);
        QFETCH(bool, resize);
        QFETCH(QPointF, dragMm);
        QFETCH(QRectF, expected);
        // A new window starts with snapping off, so one click turns it on. The step is typed only
        // after that, because its box is disabled until then.
        if (snap)
            clickWidget(button("actionSnapToGrid"));
        QCOMPARE(canvas()->snapsToGrid(), snap);
        if (!step.isEmpty()) {
            auto* box = m_window->findChild<QDoubleSpinBox*>("gridStep");
            clickWidget(box);
            key(Qt::Key_A, Qt::ControlModifier);
            type(step);
            key(Qt::Key_Return);
            QCOMPARE(canvas()->gridMm(), step.toDouble());
        }
        // Selects A first, so that the drag can take hold of the handle on its right edge in the
        // resize row.
        click(centre(kA));
        const QRectF before = objectAt(kA).rectMm;
        // The body's middle, or the middle of the right edge where its handle sits.
        const QPointF from =
            scene(1, resize ? QPointF(before.right(), before.center().y()) : before.center());
        // Alt is added only for the moves and the release; the press itself is made without it.
        drag(from, from + dragMm, {}, alt ? Qt::AltModifier : Qt::NoModifier);
        if (expected.isNull()) {
            // The expected place comes from the pixels really travelled, and the corner, not the
            // distance, is rounded to a tenth. With 7.34 and 1.18 mm moved, A would stand at 17.3
            // and, from 2 + 1.18 = 3.18, at 3.2.
            const QPointF moved = movedBy(from, from + dragMm);
            expected = before.translated(std::round(moved.x() * 10) / 10 + 10 - before.x(),
                                         std::round((moved.y() + 2) * 10) / 10 - before.y());
        }
        QTRY_COMPARE(objectAt(kA).rectMm, expected);
    }

    // The grid step is for snapping: it can be changed only while snapping is on.
    void gridStepFollowsSnapping()
    {
        auto* box = m_window->findChild<QDoubleSpinBox*>("gridStep");
        QVERIFY(box && box->isVisible());
        QVERIFY(!canvas()->snapsToGrid());
        QVERIFY(!box->isEnabled());
        clickWidget(button("actionSnapToGrid"));
        QVERIFY(canvas()->snapsToGrid());
        QVERIFY(box->isEnabled());
        clickWidget(button("actionSnapToGrid"));
        QVERIFY(!canvas()->snapsToGrid());
        QVERIFY(!box->isEnabled());
        // A click on the switched-off box leaves the step as it was.
        clickWidget(box);
        key(Qt::Key_Up);
        // The canvas's initial step. The disabled box cannot take the focus, so the Up key goes
        // elsewhere.
        QCOMPARE(canvas()->gridMm(), 2.5);
    }

    void alignAndDistributeFromTheToolBar_data()
    {
        QTest::addColumn<QByteArray>("action");
        QTest::addColumn<QPointF>("a");
        QTest::addColumn<QPointF>("b");
        QTest::addColumn<QPointF>("c");
        // A 10,2 30×5; B 50,8 20×5; C 100,3 25×6: the group spans 10..125 and 2..13.
        QTest::newRow("left") << QByteArray("actionAlignLeft") << QPointF(10, 2) << QPointF(10, 8)
                              << QPointF(10, 3);
        // The middle of 10..125 is 67.5; subtracting half of each width, 15, 10 and 12.5, gives
        // the three left edges.
        QTest::newRow("horizontal centres") << QByteArray("actionAlignHCentre") << QPointF(52.5, 2)
                                            << QPointF(57.5, 8) << QPointF(55, 3);
        QTest::newRow("right") << QByteArray("actionAlignRight") << QPointF(95, 2)
                               << QPointF(105, 8) << QPointF(100, 3);
        QTest::newRow("top") << QByteArray("actionAlignTop") << QPointF(10, 2) << QPointF(50, 2)
                             << QPointF(100, 2);
        // The middle of 2..13 is 7.5: A and B, 5 mm high, start at 5, and C, 6 mm high, at 4.5.
        QTest::newRow("vertical centres") << QByteArray("actionAlignVCentre") << QPointF(10, 5)
                                          << QPointF(50, 5) << QPointF(100, 4.5);
        QTest::newRow("bottom") << QByteArray("actionAlignBottom") << QPointF(10, 8)
                                << QPointF(50, 8) << QPointF(100, 7);
        // The gaps become equal, not the distances between left edges: the span of 115 less the
        // widths of 75 leaves 40, two gaps of 20, so B starts at 10 + 30 + 20 = 60. Vertically the
        // heights add up to 16 in a span of 11, so the gaps are -2.5 and the objects overlap: C
        // starts at 2 + 5 - 2.5 = 4.5.
        QTest::newRow("distributed horizontally")
            << QByteArray("actionDistributeHorizontally") << QPointF(10, 2) << QPointF(60, 8)
            << QPointF(100, 3);
        // By their tops A, C, B: A and B stay, C sits as far below A as B below C.
        QTest::newRow("distributed vertically")
            << QByteArray("actionDistributeVertically") << QPointF(10, 2) << QPointF(50, 8)
            << QPointF(100, 4.5);
    }
    void alignAndDistributeFromTheToolBar()
    {
        QFETCH(QByteArray, action);
        QFETCH(QPointF, a);
        QFETCH(QPointF, b);
        QFETCH(QPointF, c);
        selectByClicks({kA, kB});
        // Two objects align but do not distribute.
        QVERIFY(m_window->findChild<QAction*>("actionAlignLeft")->isEnabled());
        QVERIFY(!m_window->findChild<QAction*>("actionDistributeHorizontally")->isEnabled());
        click(centre(kC), Qt::ShiftModifier);
        clickWidget(button(action.constData()));
        QCOMPARE(objectAt(kA).rectMm.topLeft(), a);
        QCOMPARE(objectAt(kB).rectMm.topLeft(), b);
        QCOMPARE(objectAt(kC).rectMm.topLeft(), c);
        // Arranging moves objects and must not resize them.
        QCOMPARE(objectAt(kC).rectMm.size(), QSizeF(25, 6));
        QCOMPARE(canvas()->selectedObjects(), (std::vector<ObjectRef>{kA, kB, kC}));
        // Three objects moved by one command count as one step, so a single undo restores them
        // all.
        QCOMPARE(undoCount(), 1);
        clickWidget(m_window->findChild<QToolButton*>("undoButton"));
        QCOMPARE(current(), fixtureTemplate());
    }

    void droppedOverAnotherBandMovesThere_data()
    {
        QTest::addColumn<QPoint>("object");
        QTest::addColumn<int>("band");
        // Where the object's top-left corner is let go, in the band's millimetres.
        QTest::addColumn<QPointF>("dropMm");
        // Where a coordinate differs from dropMm, the band's edge held the object back; the test
        // uses that to decide which coordinate to correct for pixel rounding.
        QTest::addColumn<QPointF>("expected");
        QTest::newRow("into the summary, where it was let go")
            << point(kB) << 2 << QPointF(70, 1.5) << QPointF(70, 1.5);
        // The 6 mm high C let go 7 mm down the 10 mm header stays inside it.
        QTest::newRow("low in a shorter band, kept inside")
            << point(kC) << 0 << QPointF(150, 7) << QPointF(150, 4);
    }
    void droppedOverAnotherBandMovesThere()
    {
        QFETCH(QPoint, object);
        QFETCH(int, band);
        QFETCH(QPointF, dropMm);
        QFETCH(QPointF, expected);
        const ObjectRef ref{object.x(), object.y()};
        // A copy, because ref no longer points to this object once it has left its band.
        const ReportObject moving = objectAt(ref);
        // The mouse holds the object by its centre, so the release point is the wanted corner plus
        // this offset: for B, 70,1.5 plus 10,2.5 is 80,4 in the summary.
        const QPointF grab = moving.rectMm.center() - moving.rectMm.topLeft();
        const QPointF from = centre(ref);
        const QPointF to = scene(band, dropMm + grab);
        click(from);
        drag(from, to);
        // Where the mouse really went, to a tenth of a millimetre, for a corner not held back
        // by the band's edge.
        const QPointF error = movedBy(from, to) - (to - from);
        // A coordinate held at the band's edge does not depend on the exact pixel, so it is left
        // alone: for C only x is corrected, and y stays at 4.
        if (expected.x() == dropMm.x())
            expected.rx() += std::round(error.x() * 10) / 10;
        if (expected.y() == dropMm.y())
            expected.ry() += std::round(error.y() * 10) / 10;
        // Read after the drag, yet it must still be the old number: the test relies on the object
        // changing bands only when events are processed, which the next line waits for.
        const size_t count = current().bands[band].objects.size();
        QTRY_COMPARE(current().bands[band].objects.size(), count + 1);
        const ReportObject& landed = current().bands[band].objects.back();
        QCOMPARE(landed.name, moving.name);
        // Both the expected and the real corner are rounded to tenths, and the two roundings may
        // differ by one step.
        QVERIFY2(QLineF(landed.rectMm.topLeft(), expected).length() < 0.11,
                 qPrintable(QStringLiteral("%1,%2").arg(landed.rectMm.x()).arg(landed.rectMm.y())));
        QCOMPARE(landed.rectMm.size(), moving.rectMm.size());
        // Both rows take their object from the data band, which starts with four.
        QCOMPARE(current().bands[ref.band].objects.size(), size_t(3));
        QCOMPARE(canvas()->selectedObjects(), (std::vector<ObjectRef>{{band, int(count)}}));
        // The canvas must draw the same template the window holds, without remains of the object
        // in its old band.
        QCOMPARE(canvas()->drawnTemplate(), current());
        // Leaving one band and entering the other is one step, so one undo puts the object back
        // where it was.
        QCOMPARE(undoCount(), 1);
        m_window->findChild<QAction*>("actionUndo")->trigger();
        QCOMPARE(current(), fixtureTemplate());
    }

    void undoNamesDoNotReflowTheToolBar()
    {
        auto* bar = m_window->findChild<QToolBar*>("fileToolBar");
        auto* objects = m_window->findChild<QToolBar*>("objectToolBar");
        // Records both bars and each widget on the file bar, so a button that grows and pushes its
        // neighbours aside shows up even if the bar keeps its size.
        const auto layout = [&] {
            QList<QRect> rects{bar->geometry(), objects->geometry()};
            for (QAction* action : bar->actions())
                if (QWidget* widget = bar->widgetForAction(action))
                    rects << widget->geometry();
            return rects;
        };
        const QList<QRect> before = layout();
        auto* undo = m_window->findChild<QToolButton*>("undoButton");
        QVERIFY(!undo->isEnabled());
        // Makes the data band the target: its four objects become seven with the three tables, and
        // six after one undo.
        click(centre(kA));
        for (int i = 0; i < 3; ++i)
            clickWidget(button("actionAddCrossTab"));
        QCOMPARE(layout(), before);
        // The button's text stays fixed and the name of the step goes into the tool tip, which
        // takes no room on the bar.
        QCOMPARE(undo->text(), QStringLiteral("Отменить"));
        QVERIFY2(undo->toolTip().contains(QStringLiteral("Кросс-таблица")),
                 qPrintable(undo->toolTip()));
        clickWidget(undo);
        QCOMPARE(current().bands[1].objects.size(), size_t(6));
        auto* redo = m_window->findChild<QToolButton*>("redoButton");
        QVERIFY(redo->isEnabled());
        // Checked again now that redo has a step to name as well.
        QCOMPARE(layout(), before);
    }
};

// Creates the QApplication the widgets need and runs the test slots, once for each data row, with
// init() before and cleanup() after each run. The moc file is included below because the Q_OBJECT
// class is defined in this source file and not in a header.
QTEST_MAIN(TestArrangeTools)
#include "tst_arrangetools.moc"
