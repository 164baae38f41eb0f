// The template designer driven as a user drives it: clicks on the canvas, typing into
// property fields, drags, undo and redo, saving and closing. Longer than our usual file
// because every case starts from the same window fixture; each kind of action is one table.

#include "designercanvas.h"
#include "designerinput.h"
#include "designertestdata.h"
#include "designerwindow.h"
#include "templatefile.h"

#include <QAction>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QDockWidget>
#include <QDoubleSpinBox>
#include <QFile>
#include <QLineEdit>
#include <QListWidget>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QScrollArea>
#include <QStyleOptionButton>
#include <QTemporaryDir>
#include <QtTest>

using namespace report;
using report::designer::DesignerCanvas;
using report::designer::ObjectRef;

// addColumn<BandKind>() and QFETCH move these enums through the meta-type system, hence the two
// declarations. The macro specialises a Qt template, so it has to stay outside the namespaces,
// with fully qualified names.
Q_DECLARE_METATYPE(report::BandKind)
Q_DECLARE_METATYPE(report::ObjectKind)

namespace {

// The tests address bands and objects by index, so the order here matters: band 0 is the page
// header with the title as its object 0, band 1 is the data band with the memo as object 0 and the
// line as object 1. An object added to the data band therefore becomes {1, 2}. Page settings stay
// at their defaults.
ReportTemplate fixtureTemplate()
{
    ReportTemplate templ;
    templ.name = QStringLiteral("Pelorin");
    Band header;
    header.kind = BandKind::PageHeader;
    header.name = QStringLiteral("PageHeader1");
    header.heightMm = 8.0;
    ReportObject title;
    title.name = QStringLiteral("Title");
    title.rectMm = QRectF(0, 0, 100, 6);
    title.as<TextData>().text = QStringLiteral("Отчет за период с [StartTime] по [EndTime]");
    header.objects.push_back(title);
    templ.bands.push_back(header);

    Band data;
    data.kind = BandKind::MasterData;
    data.name = QStringLiteral("MasterData1");
    data.dataSet = QStringLiteral("DBDataset");
    data.heightMm = 6.0;
    ReportObject start;
    start.name = QStringLiteral("StartTimeMemo");
    start.rectMm = QRectF(10, 0, 40, 6);
    start.as<TextData>().text = QStringLiteral("[DBDataset.\"StartTime\"]");
    data.objects.push_back(start);
    // A flat line: a rectangle of zero height lying on the bottom edge of the 6 mm band. Its
    // centre, 95 mm in and 6 mm down, is the point a test has to click to hit it.
    ReportObject line(LineData{});
    line.name = QStringLiteral("Line1");
    line.rectMm = QRectF(0, 6, 190, 0);
    data.objects.push_back(line);
    templ.bands.push_back(data);
    return templ;
}

// The property a panel field edits, as text; the value, when given, is written first.
// The page has band -1, a band object -1.
QString accessField(ReportTemplate& templ, int band, int object, const QByteArray& field,
                    const QString* value)
{
    // Writes first and reads afterwards, so with a value given the result is the text after the
    // change. With a null value the property is left as it is.
    const auto text = [&](QString& current) {
        if (value)
            current = *value;
        return current;
    };
    // Both directions use a point as the decimal separator, whatever the locale, so expected
    // values are written as "12.5" in the tables. QString::number gives six significant digits,
    // which keeps tiny floating-point residue out of the comparison: 12.5 read back from a spin
    // box is "12.5" again.
    const auto number = [&](double& current) {
        if (value)
            current = value->toDouble();
        return QString::number(current);
    };
    if (band < 0) {
        PageSettings& page = templ.page;
        // Pointers into the caller's page, so writing through the table changes the template
        // itself. The names are the object names of the panel's widgets. Width and height are the
        // stored ones, which are those on the panel as long as the page is upright.
        const std::pair<const char*, double*> fields[] = {
            {"pageWidth", &page.widthMm},   {"pageHeight", &page.heightMm},
            {"marginLeft", &page.leftMm},   {"marginTop", &page.topMm},
            {"marginRight", &page.rightMm}, {"marginBottom", &page.bottomMm},
        };
        for (const auto& [name, member] : fields)
            if (field == name)
                return number(*member);
        // An unknown name yields a message instead of a value. It matches no expected text, so a
        // mistyped field in a table fails its comparison with the name in the output; the same
        // goes for bands and objects below.
        return QStringLiteral("unknown page field %1").arg(field);
    }
    Band& b = templ.bands.at(band);
    if (object < 0) {
        if (field == "bandName")
            return text(b.name);
        if (field == "bandHeight")
            return number(b.heightMm);
        if (field == "bandDataSet")
            return text(b.dataSet);
        if (field == "bandCondition")
            return text(b.condition);
        return QStringLiteral("unknown band field %1").arg(field);
    }
    ReportObject& o = b.objects.at(object);
    QRectF& r = o.rectMm;
    // QRectF returns its edges by value, so the number is changed in a copy and handed back
    // through a setter. The setter decides what else moves: moveLeft keeps the width, so 12.5 on
    // the memo at 10,0 40×6 gives 12.5,0 40×6, where setLeft would have cut the width to 37.5.
    // setWidth and setHeight keep the top left corner.
    const auto edge = [&](double current, void (QRectF::*set)(qreal)) {
        const QString shown = number(current);
        (r.*set)(current);
        return shown;
    };
    if (field == "textEdit")
        return text(o.as<TextData>().text);
    if (field == "nameEdit")
        return text(o.name);
    if (field == "geomX")
        return edge(r.x(), &QRectF::moveLeft);
    if (field == "geomY")
        return edge(r.y(), &QRectF::moveTop);
    if (field == "geomWidth")
        return edge(r.width(), &QRectF::setWidth);
    if (field == "geomHeight")
        return edge(r.height(), &QRectF::setHeight);
    if (field == "displayFormat")
        return text(o.as<TextData>().displayFormat);
    if (field == "fontFamily")
        return text(o.font.family);
    if (field == "fontSize")
        return number(o.font.pointSize);
    if (field == "frameWidth")
        return number(o.frame.widthMm);
    if (field == "lineWidth")
        return number(o.as<LineData>().lineWidthMm);
    if (field == "categoryExpression")
        return text(o.as<CrossTabData>().tabulation.categoryExpression);
    if (field == "columnExpression")
        return text(o.as<CrossTabData>().columnExpression);
    if (field == "valueExpression")
        return text(o.as<CrossTabData>().tabulation.valueExpression);
    if (field == "mapLat")
        return text(o.as<MapData>().fields.lat);
    if (field == "mapSecondPath")
        return text(o.as<MapData>().fields.secondPath);
    return QStringLiteral("unknown object field %1").arg(field);
}

// Takes the template by value because accessField() needs one it may write to; the null value
// makes this a pure read, and the caller's template is untouched in any case.
QString fieldValue(ReportTemplate templ, int band, int object, const QByteArray& field)
{
    return accessField(templ, band, object, field, nullptr);
}

// A file that can't be opened and an empty one both give an empty array. The test with the missing
// file relies on that to show that opening a template didn't create it.
QByteArray readFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

// One instance serves all tests, while init() gives each test function and each table row a fresh
// window on a fresh fixture file. Helpers act on the window through its named actions, canvas and
// panel fields; tests then compare currentTemplate(), which is the edited data, and
// drawnTemplate(), which is what the canvas shows. Messages and save questions from the window
// arrive through callbacks and are collected in the members below.
class TestDesignerWindow : public QObject
{
    Q_OBJECT

private:
    // One directory for the whole run, so files written by an earlier test or row are still there
    // in the next. Tests either write over them or remove them first.
    QTemporaryDir m_dir;
    QString m_path;
    std::unique_ptr<DesignerWindow> m_window;
    QStringList m_errors;
    // Answers for the save question, used from the front. A test queues one for each question it
    // expects; with none left the answer is Cancel, and m_questions still counts the question.
    QList<QMessageBox::StandardButton> m_answers;
    int m_questions = 0;

    // Looked up on every call instead of being kept, since the window is replaced for each test
    // and once in the middle of one.
    DesignerCanvas* canvas() const { return m_window->findChild<DesignerCanvas*>("canvas"); }
    QPlainTextEdit* textEdit() const
    {
        return m_window->findChild<QWidget*>("propertyPanel")
            ->findChild<QPlainTextEdit*>("textEdit");
    }
    // QVERIFY2 returns from the function it stands in, so a failed check ends this helper and not
    // the test calling it. The enabled check matters because a disabled action ignores trigger(),
    // and the failure would show up later in a comparison that says nothing about the cause.
    void trigger(const char* action)
    {
        QAction* found = m_window->findChild<QAction*>(action);
        QVERIFY2(found, action);
        QVERIFY2(found->isEnabled(), action);
        found->trigger();
    }
    // Gives a reference into the window's template, not a copy. A test that compares with the
    // state before an edit copies the rectangle or the whole template first. A wrong index throws
    // through at().
    const ReportObject& objectAt(ObjectRef ref) const
    {
        return m_window->currentTemplate().bands.at(ref.band).objects.at(ref.object);
    }
    QWidget* panelField(const QByteArray& name) const
    {
        return m_window->findChild<QWidget*>("propertyPanel")->findChild<QWidget*>(name);
    }
    // Null while no window of the application is active, so tests that send keys to the focused
    // widget call activate() first.
    static QWidget* focused() { return QApplication::focusWidget(); }
    void activate()
    {
        m_window->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(m_window.get()));
    }
    // A click on the canvas at a point of the page, in millimetres.
    void clickCanvas(QPointF sceneMm, Qt::KeyboardModifiers modifiers = {})
    {
        DesignerCanvas* view = canvas();
        // Scrolling changes how page points map to pixels, so the point is made visible before
        // mapFromScene() is asked. The click goes to the viewport, which is the widget that
        // receives mouse input and whose coordinates mapFromScene() returns.
        view->ensureVisible(QRectF(sceneMm, QSizeF(1, 1)));
        QTest::mouseClick(view->viewport(), Qt::LeftButton, modifiers, view->mapFromScene(sceneMm));
    }
    // Selects what a property lives on the way a user does: a click on the object, on the
    // band's title strip or on the page's top margin.
    void clickTarget(int band, int object)
    {
        // The strip lies above the band's origin, so half its height upwards is its middle. An
        // object's rectangle is relative to the band and is normalized because a line may run to
        // the left or upwards; the fixture's line gives the point 95,6 of its band.
        if (band < 0)
            clickCanvas(QPointF(5, 5));
        else if (object < 0)
            clickCanvas(canvas()->bandOrigin(band) + QPointF(20, -DesignerCanvas::kStripMm / 2));
        else
            clickCanvas(canvas()->bandOrigin(band) +
                        objectAt({band, object}).rectMm.normalized().center());
    }
    // Scrolls the panel to the field and clicks into its middle.
    void clickInto(QWidget* field)
    {
        auto* scroll =
            qobject_cast<QScrollArea*>(m_window->findChild<QDockWidget*>("propertyDock")->widget());
        scroll->ensureWidgetVisible(field);
        // QTest delivers a click to exactly the widget it is given and doesn't look for a child
        // under the point. Compound fields such as spin boxes and text editors have an inner
        // widget in the middle, so that child is found and the point converted to its coordinates.
        const QPoint middle = field->rect().center();
        QWidget* target = field->childAt(middle) ? field->childAt(middle) : field;
        QTest::mouseClick(target, Qt::LeftButton, {}, target->mapFrom(field, middle));
        // Where the focus ends up depends on the kind of field: on the field itself, on an editor
        // inside it, or on a parent that takes the focus for it. Any of these counts; typing would
        // otherwise go to some other widget.
        QVERIFY2(focused() && (focused() == field || field->isAncestorOf(focused()) ||
                               focused()->isAncestorOf(field)),
                 field->objectName().toUtf8());
    }
    static void type(const QString& text) { typeIntoFocus(text); }
    // Replaces the field's content as a user does: select all, type, erase the last
    // character typed, paste.
    void retype(const QString& typed, const QString& pasted)
    {
        // With "129" typed, Backspace leaves "12", and pasting ".5" makes "12.5". That covers
        // three ways of changing a field in one go: key presses, erasing and a paste that arrives
        // as a whole. The pasted text replaces whatever the clipboard held.
        QTest::keyClick(focused(), Qt::Key_A, Qt::ControlModifier);
        type(typed);
        QTest::keyClick(focused(), Qt::Key_Backspace);
        QGuiApplication::clipboard()->setText(pasted);
        QTest::keyClick(focused(), Qt::Key_V, Qt::ControlModifier);
    }

private slots:
    void init()
    {
        QVERIFY(m_dir.isValid());
        m_path = m_dir.filePath(QStringLiteral("Pelorin.fr3"));
        // Written anew before every test and row, because earlier ones may have saved their
        // changes to the same path.
        saveTemplate(fixtureTemplate(), m_path);
        m_window = std::make_unique<DesignerWindow>(designerTestData());
        m_errors.clear();
        m_answers.clear();
        m_questions = 0;
        // The callbacks are set before the template is opened, so a message raised while loading
        // is collected too. Tests that expect a clean load check that m_errors is empty.
        m_window->setErrorReporter(
            [this](QWidget*, const QString& message) { m_errors << message; });
        // Takes the place of a user's answer. Counting before answering lets a test prove both
        // that a question was asked and that none was.
        m_window->setSaveQuestion([this](QWidget*) {
            ++m_questions;
            return m_answers.isEmpty() ? QMessageBox::Cancel : m_answers.takeFirst();
        });
        m_window->openTemplate(m_path);
    }
    // Gone before the next test starts, so a window left over from an earlier case can't be the
    // active one while the next case types.
    void cleanup() { m_window.reset(); }

    void opensTheFileAsATopLevelWindow()
    {
        QVERIFY(m_window->isVisible());
        QVERIFY(m_window->isWindow());
        QCOMPARE(m_window->windowModality(), Qt::NonModal);
        // windowTitle() returns the text as it was set, with the [*] placeholder still in it. Qt
        // shows an asterisk there while the window is flagged as modified.
        QCOMPARE(m_window->windowTitle(), QStringLiteral("Дизайнер отчета - Pelorin.fr3[*]"));
        QCOMPARE(m_window->currentTemplate(), loadTemplate(m_path));
        QVERIFY(!m_window->isModified());
        QVERIFY(m_errors.isEmpty());
        // References are {band, object}: the canvas must have an item for the memo in the data
        // band and one for the band itself, in addition to the template having been loaded.
        QVERIFY(canvas()->objectItem({1, 0}));
        QVERIFY(canvas()->bandItem(1));
    }

    void textEditedInPanelUndoesAndRedoes()
    {
        canvas()->selectObject({1, 0});
        QCOMPARE(textEdit()->toPlainText(), QStringLiteral("[DBDataset.\"StartTime\"]"));
        textEdit()->setFocus();
        // Selecting the object fills the editor; the cursor is then put at the end so that what
        // follows is appended. The first part comes as key presses and the second as one
        // insertion, and both must end up in the same undo step.
        textEdit()->moveCursor(QTextCursor::End);
        QTest::keyClicks(textEdit(), QStringLiteral(" - "));
        textEdit()->insertPlainText(QStringLiteral("[DBDataset.\"EndTime\"]"));
        const QString edited =
            QStringLiteral("[DBDataset.\"StartTime\"] - [DBDataset.\"EndTime\"]");
        QCOMPARE(objectAt({1, 0}).as<TextData>().text, edited);
        QVERIFY(m_window->isModified());
        QVERIFY(m_window->isWindowModified());

        // The typing is one step.
        trigger("actionUndo");
        QCOMPARE(objectAt({1, 0}).as<TextData>().text, QStringLiteral("[DBDataset.\"StartTime\"]"));
        QCOMPARE(textEdit()->toPlainText(), QStringLiteral("[DBDataset.\"StartTime\"]"));
        // Undoing the only change brings the template back to the saved state, so the window must
        // also count as unmodified again.
        QVERIFY(!m_window->isModified());
        trigger("actionRedo");
        QCOMPARE(objectAt({1, 0}).as<TextData>().text, edited);
    }

    void typingIntoAPropertyFieldKeepsEveryCharacter_data()
    {
        // An action that prepares the ground, or nothing. It runs with the row's band selected,
        // and an object it adds to the data band is the third one there, which is why those rows
        // use object 2. Object -1 means the band itself, and band -1 the page.
        QTest::addColumn<QByteArray>("setup");
        QTest::addColumn<int>("band");
        QTest::addColumn<int>("object");
        QTest::addColumn<QByteArray>("field");
        // The last character typed is erased with Backspace before the paste.
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("pasted");
        QTest::addColumn<QString>("expected");
        QTest::addColumn<int>("leaveKey");
        const QByteArray none;
        const QByteArray crossTab("actionAddCrossTab");
        const int enter = Qt::Key_Return;
        const int tab = Qt::Key_Tab;
        // Fixture: page header 8 mm {Title 0,0 100×6}; data band 6 mm {StartTimeMemo
        // 10,0 40×6; Line1}; a 190 mm wide printable area.
        QTest::newRow("text content")
            << none << 1 << 0 << QByteArray("textEdit") << QStringLiteral("Итогоx")
            << QStringLiteral(": [COUNT(MasterData1)]")
            << QStringLiteral("Итого: [COUNT(MasterData1)]") << tab;
        QTest::newRow("object name")
            << none << 1 << 0 << QByteArray("nameEdit") << QStringLiteral("StartMemx")
            << QStringLiteral("o2") << QStringLiteral("StartMemo2") << enter;
        QTest::newRow("object name, left by Tab")
            << none << 0 << 0 << QByteArray("nameEdit") << QStringLiteral("ABx")
            << QStringLiteral("C") << QStringLiteral("ABC") << tab;
        // The usual shape of the number rows: "129" typed, the 9 erased, ".5" pasted, 12.5
        // expected. A field that reformats its content while it is being typed would lose a digit
        // or put the cursor in the wrong place.
        QTest::newRow("left") << none << 1 << 0 << QByteArray("geomX") << QStringLiteral("129")
                              << QStringLiteral(".5") << QStringLiteral("12.5") << enter;
        // 19 mm is past the band's bottom while typing; the 1.5 typed in the end counts.
        QTest::newRow("top past the band while typing")
            << none << 0 << 0 << QByteArray("geomY") << QStringLiteral("19") << QStringLiteral(".5")
            << QStringLiteral("1.5") << enter;
        // 1000 mm is wider than the band while typing: the left edge must stay at 10.
        QTest::newRow("width past the band while typing")
            << none << 1 << 0 << QByteArray("geomWidth") << QStringLiteral("1000")
            << QStringLiteral(".5") << QStringLiteral("100.5") << tab;
        QTest::newRow("height") << none << 0 << 0 << QByteArray("geomHeight")
                                << QStringLiteral("45") << QStringLiteral(".5")
                                << QStringLiteral("4.5") << enter;
        QTest::newRow("display format")
            << none << 1 << 0 << QByteArray("displayFormat") << QStringLiteral("dd.MM.yyx")
            << QStringLiteral("yy hh:mm") << QStringLiteral("dd.MM.yyyy hh:mm") << enter;
        QTest::newRow("font family")
            << none << 1 << 0 << QByteArray("fontFamily") << QStringLiteral("Liberation Serix")
            << QStringLiteral("f") << QStringLiteral("Liberation Serif") << enter;
        QTest::newRow("font size")
            << none << 1 << 0 << QByteArray("fontSize") << QStringLiteral("129")
            << QStringLiteral(".5") << QStringLiteral("12.5") << tab;
        // Charts and cross-tabs print their texts in their own font.
        QTest::newRow("chart font size")
            << QByteArray("actionAddChart") << 1 << 2 << QByteArray("fontSize")
            << QStringLiteral("79") << QStringLiteral(".5") << QStringLiteral("7.5") << enter;
        QTest::newRow("cross-tab font size")
            << crossTab << 1 << 2 << QByteArray("fontSize") << QStringLiteral("103")
            << QStringLiteral(".5") << QStringLiteral("10.5") << tab;
        QTest::newRow("frame width")
            << none << 1 << 0 << QByteArray("frameWidth") << QStringLiteral("0.39")
            << QStringLiteral("5") << QStringLiteral("0.35") << enter;
        QTest::newRow("line width")
            << none << 1 << 1 << QByteArray("lineWidth") << QStringLiteral("0.59")
            << QStringLiteral("5") << QStringLiteral("0.55") << enter;
        QTest::newRow("cross-tab rows")
            << crossTab << 1 << 2 << QByteArray("categoryExpression")
            << QStringLiteral("DBDataset.\"ModelKx") << QStringLiteral("T\"")
            << QStringLiteral("DBDataset.\"ModelKT\"") << enter;
        QTest::newRow("cross-tab columns")
            << crossTab << 1 << 2 << QByteArray("columnExpression")
            << QStringLiteral("DBDataset.\"Group_NameVISx") << QStringLiteral("\"")
            << QStringLiteral("DBDataset.\"Group_NameVIS\"") << tab;
        QTest::newRow("cross-tab value")
            << crossTab << 1 << 2 << QByteArray("valueExpression")
            << QStringLiteral("DBDataset.\"DiffTimx") << QStringLiteral("e\"")
            << QStringLiteral("DBDataset.\"DiffTime\"") << enter;
        QTest::newRow("map latitude") << QByteArray("actionAddMap") << 1 << 2
                                      << QByteArray("mapLat") << QStringLiteral("StartLax")
                                      << QStringLiteral("t") << QStringLiteral("StartLat") << enter;
        QTest::newRow("map second track")
            << QByteArray("actionAddMap") << 1 << 2 << QByteArray("mapSecondPath")
            << QStringLiteral("OtherPatx") << QStringLiteral("h") << QStringLiteral("OtherPath")
            << tab;
        QTest::newRow("band name")
            << none << 1 << -1 << QByteArray("bandName") << QStringLiteral("Datx")
            << QStringLiteral("a1") << QStringLiteral("Data1") << enter;
        // The first digit alone asks for a height of 1 mm, less than the 6 mm memo in the band
        // needs. Since the whole template is compared afterwards, passing through that height must
        // leave no trace in the band's objects.
        QTest::newRow("band height")
            << none << 1 << -1 << QByteArray("bandHeight") << QStringLiteral("129")
            << QStringLiteral(".5") << QStringLiteral("12.5") << enter;
        QTest::newRow("band data set")
            << none << 1 << -1 << QByteArray("bandDataSet") << QStringLiteral("Rowx")
            << QStringLiteral("s") << QStringLiteral("Rows") << enter;
        // The click before the action is on the data band, which is band 1. The new group header
        // takes its place in front of it, so after the action band 1 is the header, and that is
        // the one the test edits.
        QTest::newRow("group condition")
            << QByteArray("actionAddBandGroupHeader") << 1 << -1 << QByteArray("bandCondition")
            << QStringLiteral("DBDataset.\"NumberKx") << QStringLiteral("T\"")
            << QStringLiteral("DBDataset.\"NumberKT\"") << tab;
        // Typing goes through 1, 19, 199 and 1999 mm before it settles at 199.5, so the page is
        // briefly narrower than its own margins and then far too wide. Neither may alter the
        // margins or the objects.
        QTest::newRow("page width")
            << none << -1 << -1 << QByteArray("pageWidth") << QStringLiteral("1999")
            << QStringLiteral(".5") << QStringLiteral("199.5") << enter;
        QTest::newRow("page height")
            << none << -1 << -1 << QByteArray("pageHeight") << QStringLiteral("1508")
            << QStringLiteral(".5") << QStringLiteral("150.5") << tab;
        QTest::newRow("left margin")
            << none << -1 << -1 << QByteArray("marginLeft") << QStringLiteral("129")
            << QStringLiteral(".5") << QStringLiteral("12.5") << enter;
        QTest::newRow("top margin")
            << none << -1 << -1 << QByteArray("marginTop") << QStringLiteral("81")
            << QStringLiteral(".5") << QStringLiteral("8.5") << enter;
        QTest::newRow("right margin")
            << none << -1 << -1 << QByteArray("marginRight") << QStringLiteral("73")
            << QStringLiteral(".5") << QStringLiteral("7.5") << tab;
        QTest::newRow("bottom margin")
            << none << -1 << -1 << QByteArray("marginBottom") << QStringLiteral("153")
            << QStringLiteral(".5") << QStringLiteral("15.5") << enter;
    }
    void typingIntoAPropertyFieldKeepsEveryCharacter()
    {
        QFETCH(QByteArray, setup);
        QFETCH(int, band);
        QFETCH(int, object);
        QFETCH(QByteArray, field);
        QFETCH(QString, typed);
        QFETCH(QString, pasted);
        QFETCH(QString, expected);
        QFETCH(int, leaveKey);
        activate();
        // The band is clicked first because the add action works on the current band. The template
        // is copied after this step, so a later undo has to stop at the added object or band and
        // not remove it.
        if (!setup.isEmpty()) {
            clickTarget(band, -1);
            trigger(setup.constData());
        }
        clickTarget(band, object);
        QWidget* edit = panelField(field);
        QVERIFY2(edit && edit->isVisible(), field.constData());
        // A spin box accepts the decimal point of its own locale, which may be a comma, so the
        // text to be typed is adapted. The expected value keeps its point, since accessField()
        // reads it independently of the locale.
        if (qobject_cast<QDoubleSpinBox*>(edit)) {
            typed.replace(QLatin1Char('.'), edit->locale().decimalPoint());
            pasted.replace(QLatin1Char('.'), edit->locale().decimalPoint());
        }
        ReportTemplate before = m_window->currentTemplate();
        ReportTemplate after = before;
        // The copy differs from the state before in this one property. Comparing whole templates
        // with it catches side effects as well, such as a left edge that moved because the width
        // was too large for a moment.
        accessField(after, band, object, field, &expected);

        clickInto(edit);
        retype(typed, pasted);
        // Still in the field: the template and the page follow every keystroke.
        QVERIFY(edit == focused() || edit->isAncestorOf(focused()));
        QCOMPARE(fieldValue(m_window->currentTemplate(), band, object, field), expected);
        QCOMPARE(m_window->currentTemplate(), after);
        QCOMPARE(fieldValue(canvas()->drawnTemplate(), band, object, field), expected);

        // Leaving the field must not change the value a second time or round it, hence the
        // repeated comparison. Tab has to move the focus elsewhere; for Enter no claim is made
        // about where the focus is.
        QTest::keyClick(focused(), Qt::Key(leaveKey));
        if (leaveKey == Qt::Key_Tab)
            QVERIFY(!(edit == focused() || edit->isAncestorOf(focused())));
        QCOMPARE(m_window->currentTemplate(), after);
        // The typing, the erasing and the paste are one step.
        trigger("actionUndo");
        QCOMPARE(m_window->currentTemplate(), before);
        // The page must follow the undo too. Comparing with the text read from the earlier copy
        // works for numbers and strings alike.
        QCOMPARE(fieldValue(canvas()->drawnTemplate(), band, object, field),
                 fieldValue(before, band, object, field));
        trigger("actionRedo");
        QCOMPARE(m_window->currentTemplate(), after);
    }

    void eachVisitToAFieldIsAStepOfItsOwn_data()
    {
        QTest::addColumn<QByteArray>("field");
        QTest::addColumn<QString>("first");
        QTest::addColumn<QString>("second");
        QTest::addColumn<int>("leaveKey");
        QTest::newRow("text, left by Tab") << QByteArray("textEdit") << QStringLiteral("One")
                                           << QStringLiteral("Two") << int(Qt::Key_Tab);
        QTest::newRow("name, Enter") << QByteArray("nameEdit") << QStringLiteral("One")
                                     << QStringLiteral("Two") << int(Qt::Key_Return);
        QTest::newRow("left, Enter") << QByteArray("geomX") << QStringLiteral("12")
                                     << QStringLiteral("21") << int(Qt::Key_Return);
    }
    // Typing inside one visit is merged into a step, but two visits must not be. With the left
    // edge at 10, the visits write 12 and then 21; one undo has to give 12. If the steps had been
    // merged it would give 10.
    void eachVisitToAFieldIsAStepOfItsOwn()
    {
        QFETCH(QByteArray, field);
        QFETCH(QString, first);
        QFETCH(QString, second);
        QFETCH(int, leaveKey);
        activate();
        clickTarget(1, 0);
        QWidget* edit = panelField(field);
        for (const QString& word : {first, second}) {
            // Clicked again for the second word, because Tab has left the field by then. After
            // Enter the click lands in the same field and still has to begin a new step.
            clickInto(edit);
            QTest::keyClick(focused(), Qt::Key_A, Qt::ControlModifier);
            type(word);
            QTest::keyClick(focused(), Qt::Key(leaveKey));
        }
        QCOMPARE(fieldValue(m_window->currentTemplate(), 1, 0, field), second);
        trigger("actionUndo");
        QCOMPARE(fieldValue(m_window->currentTemplate(), 1, 0, field), first);
    }

    void pageSizeShowsHowThePageLies_data()
    {
        QTest::addColumn<bool>("landscape");   // the page as opened
        QTest::addColumn<bool>("tick");        // a click on "Альбомная"
        QTest::addColumn<QByteArray>("field"); // typed into, if any
        QTest::addColumn<QString>("typed");
        // The template keeps the sheet as it is when upright, together with a landscape flag, and
        // the panel shows the page as it lies. The two columns differ exactly when the page ends
        // up landscape.
        QTest::addColumn<QSizeF>("shown");  // width and height in the panel
        QTest::addColumn<QSizeF>("stored"); // the sheet's width and height in the template
        // An A4 sheet of 210 × 297 mm.
        QTest::newRow("ticked: width and height change places")
            << false << true << QByteArray() << QString() << QSizeF(297, 210) << QSizeF(210, 297);
        QTest::newRow("unticked: upright again")
            << true << true << QByteArray() << QString() << QSizeF(210, 297) << QSizeF(210, 297);
        // On a landscape page the panel's width is the sheet's height. Typing 420 therefore
        // changes 210 × 297 into a stored 210 × 420, shown as 420 × 210.
        QTest::newRow("width typed on a landscape page")
            << true << false << QByteArray("pageWidth") << QStringLiteral("420") << QSizeF(420, 210)
            << QSizeF(210, 420);
        QTest::newRow("height typed on a landscape page")
            << true << false << QByteArray("pageHeight") << QStringLiteral("148")
            << QSizeF(297, 148) << QSizeF(148, 297);
        QTest::newRow("width typed on an upright page")
            << false << false << QByteArray("pageWidth") << QStringLiteral("148")
            << QSizeF(148, 297) << QSizeF(148, 297);
    }
    void pageSizeShowsHowThePageLies()
    {
        QFETCH(bool, landscape);
        QFETCH(bool, tick);
        QFETCH(QByteArray, field);
        QFETCH(QString, typed);
        QFETCH(QSizeF, shown);
        QFETCH(QSizeF, stored);
        ReportTemplate templ = fixtureTemplate();
        templ.page.landscape = landscape;
        // The page is prepared in the file and opened again in the window from init(). Nothing has
        // been edited yet, so reopening raises no question.
        saveTemplate(templ, m_path);
        m_window->openTemplate(m_path);
        activate();
        clickTarget(-1, -1);
        auto* width = qobject_cast<QDoubleSpinBox*>(panelField("pageWidth"));
        auto* height = qobject_cast<QDoubleSpinBox*>(panelField("pageHeight"));
        auto* lies = qobject_cast<QCheckBox*>(panelField("pageLandscape"));
        QVERIFY(width && height && lies && lies->isVisible());
        QCOMPARE(lies->isChecked(), landscape);
        QCOMPARE(QSizeF(width->value(), height->value()),
                 landscape ? QSizeF(297, 210) : QSizeF(210, 297));

        if (tick) {
            auto* scroll = qobject_cast<QScrollArea*>(
                m_window->findChild<QDockWidget*>("propertyDock")->widget());
            scroll->ensureWidgetVisible(lies);
            // A check box reacts to clicks on its indicator and label, not on the empty space
            // beside them, and in a panel it can be much wider than its text. The style is asked
            // where the indicator is, so the click hits on every platform.
            QStyleOptionButton option;
            option.initFrom(lies);
            const QRect box =
                lies->style()->subElementRect(QStyle::SE_CheckBoxIndicator, &option, lies);
            QTest::mouseClick(lies, Qt::LeftButton, {}, box.center());
            // Shows that the click arrived before the sizes are looked at; a click that missed
            // would otherwise look like a mistake in exchanging width and height.
            QCOMPARE(m_window->currentTemplate().page.landscape, !landscape);
        }
        if (!field.isEmpty()) {
            clickInto(panelField(field));
            QTest::keyClick(focused(), Qt::Key_A, Qt::ControlModifier);
            type(typed);
            QTest::keyClick(focused(), Qt::Key_Return);
        }
        QCOMPARE(QSizeF(width->value(), height->value()), shown);
        // The same page seen from both sides: the stored size is the upright sheet, and the layout
        // size, which takes the landscape flag into account, must agree with what the panel shows.
        const PageSettings& page = m_window->currentTemplate().page;
        QCOMPARE(QSizeF(page.widthMm, page.heightMm), stored);
        QCOMPARE(QSizeF(page.layoutWidthMm(), page.layoutHeightMm()), shown);
    }

    void redoHasBothShortcuts()
    {
        // Qt's standard redo key differs between platforms, so both combinations are checked by
        // name. Undo is compared with the standard key itself.
        const auto shortcuts = m_window->findChild<QAction*>("actionRedo")->shortcuts();
        QVERIFY(shortcuts.contains(QKeySequence(Qt::CTRL | Qt::Key_Y)));
        QVERIFY(shortcuts.contains(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Z)));
        QCOMPARE(m_window->findChild<QAction*>("actionUndo")->shortcut(), QKeySequence::Undo);
    }

    void savedFileReadsBackAsEdited()
    {
        canvas()->selectObject({0, 0});
        textEdit()->setPlainText(QStringLiteral("Мобильные КТ"));
        auto* panel = m_window->findChild<QWidget*>("propertyPanel");
        panel->findChild<QCheckBox*>("fontBold")->click();
        panel->findChild<QCheckBox*>("frameBottom")->click();
        trigger("actionSave");
        QVERIFY(m_errors.isEmpty());
        QVERIFY(!m_window->isModified());
        // Reading the file back and comparing it with the window's template shows that nothing was
        // lost in writing. The checks after it name the three edits, because two templates that
        // both lack an edit would be equal as well.
        const ReportTemplate reread = loadTemplate(m_path);
        QCOMPARE(reread, m_window->currentTemplate());
        QCOMPARE(reread.bands[0].objects[0].as<TextData>().text, QStringLiteral("Мобильные КТ"));
        QVERIFY(reread.bands[0].objects[0].font.bold);
        QVERIFY(reread.bands[0].objects[0].frame.bottom);
    }

    void saveKeepsTheShippedTemplatesBytes()
    {
        QFile shipped(QStringLiteral(MOBILEKT_FIXTURES "/../templates/Pelorin.fr3"));
        QVERIFY(shipped.open(QIODevice::ReadOnly));
        const QByteArray original = shipped.readAll();
        auto fileText = [this] {
            QFile file(m_path);
            return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
        };
        // QFile::copy() doesn't overwrite an existing file, and init() has already put the fixture
        // at this path.
        QFile::remove(m_path);
        QVERIFY(QFile::copy(shipped.fileName(), m_path));
        m_window->openTemplate(m_path);
        // Saving without any edit must give the same bytes, so whatever the template structure
        // doesn't hold itself has to survive loading and writing. The action has to be enabled for
        // an unmodified template, which trigger() checks.
        trigger("actionSave");
        QVERIFY(m_errors.isEmpty());
        QCOMPARE(fileText(), original);

        // Typing into the title changes its text and nothing else of the file.
        canvas()->selectObject({0, 0});
        textEdit()->setFocus();
        textEdit()->moveCursor(QTextCursor::End);
        QTest::keyClicks(textEdit(), QStringLiteral("!"));
        trigger("actionSave");
        QVERIFY(m_errors.isEmpty());
        // The expected file is the original with one exclamation mark added in the title's content
        // element. Both sides are decoded first, so that a failure prints readable text and not
        // escaped bytes.
        QCOMPARE(QString::fromUtf8(fileText()),
                 QString::fromUtf8(original).replace(
                     QStringLiteral("<content>ОТЧЕТ ПО МОБИЛЬНЫМ КТ</content>"),
                     QStringLiteral("<content>ОТЧЕТ ПО МОБИЛЬНЫМ КТ!</content>")));
    }

    void saveFailureIsReportedAndKeepsTheChanges()
    {
        // The template's directory is a file, so nothing can be written there.
        const QString blocker = m_dir.filePath(QStringLiteral("blocker"));
        QFile file(blocker);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.close();
        const QString path = blocker + QStringLiteral("/Pelorin.fr3");
        // No template can exist below a plain file, so this opens as a missing file: an empty
        // report and no message. The single message counted below therefore comes from saving. The
        // added band provides the change that must still be there afterwards.
        m_window->openTemplate(path);
        trigger("actionAddBandMasterData");
        trigger("actionSave");
        QCOMPARE(m_errors.size(), 1);
        QVERIFY(m_window->isModified());
        QCOMPARE(QFileInfo(blocker).size(), 0);
    }

    void addAndDeleteObject_data()
    {
        QTest::addColumn<QByteArray>("action");
        QTest::addColumn<ObjectKind>("kind");
        QTest::newRow("text") << QByteArray("actionAddText") << ObjectKind::Text;
        QTest::newRow("line") << QByteArray("actionAddLine") << ObjectKind::Line;
        QTest::newRow("rectangle") << QByteArray("actionAddRect") << ObjectKind::Rect;
        QTest::newRow("chart") << QByteArray("actionAddChart") << ObjectKind::Chart;
        QTest::newRow("cross-tab") << QByteArray("actionAddCrossTab") << ObjectKind::CrossTab;
        QTest::newRow("map") << QByteArray("actionAddMap") << ObjectKind::Map;
    }
    void addAndDeleteObject()
    {
        QFETCH(QByteArray, action);
        QFETCH(ObjectKind, kind);
        // The selected band decides where the object goes. The data band holds two objects, so the
        // new one is the third and has index 2.
        canvas()->selectBand(1);
        trigger(action.constData());
        const auto& objects = m_window->currentTemplate().bands[1].objects;
        QCOMPARE(objects.size(), size_t(3));
        QCOMPARE(objects.back().kind(), kind);
        // The additional parentheses are needed: commas inside braces would otherwise split the
        // expression into several macro arguments.
        QVERIFY((canvas()->selectedObjects() == std::vector<ObjectRef>{ObjectRef{1, 2}}));
        QVERIFY(canvas()->objectItem({1, 2}));

        // Works without another selection because adding an object leaves it selected. Undo must
        // then bring back an object of the same kind at the end of the list.
        trigger("actionDelete");
        QCOMPARE(m_window->currentTemplate().bands[1].objects.size(), size_t(2));
        QVERIFY(canvas()->selectedObjects().empty());
        trigger("actionUndo");
        QCOMPARE(m_window->currentTemplate().bands[1].objects.back().kind(), kind);
    }

    void addingAnObjectToAnEmptyReportAddsADataBand()
    {
        m_window->openTemplate(m_dir.filePath(QStringLiteral("missing.fr3")));
        // With no bands there is nothing to put the object in, so a data band is made for it. A
        // missing file is the way to an empty report here, as opening it is not an error.
        trigger("actionAddText");
        QCOMPARE(m_window->currentTemplate().bands.size(), size_t(1));
        QCOMPARE(m_window->currentTemplate().bands[0].kind, BandKind::MasterData);
        QCOMPARE(m_window->currentTemplate().bands[0].objects.size(), size_t(1));
        // Band and object came as one step.
        trigger("actionUndo");
        QVERIFY(m_window->currentTemplate().bands.empty());
    }

    void addAndDeleteBand_data()
    {
        QTest::addColumn<QByteArray>("action");
        QTest::addColumn<BandKind>("kind");
        // The place the new band must take next to the fixture's page header (0) and data band
        // (1). The kind decides it: a report title goes before both, column and group headers
        // between them, and footers and the summary after them.
        QTest::addColumn<int>("index");
        QTest::newRow("report title")
            << QByteArray("actionAddBandReportTitle") << BandKind::ReportTitle << 0;
        QTest::newRow("column header")
            << QByteArray("actionAddBandColumnHeader") << BandKind::ColumnHeader << 1;
        QTest::newRow("group header")
            << QByteArray("actionAddBandGroupHeader") << BandKind::GroupHeader << 1;
        QTest::newRow("group footer")
            << QByteArray("actionAddBandGroupFooter") << BandKind::GroupFooter << 2;
        QTest::newRow("summary") << QByteArray("actionAddBandReportSummary")
                                 << BandKind::ReportSummary << 2;
        QTest::newRow("page footer")
            << QByteArray("actionAddBandPageFooter") << BandKind::PageFooter << 2;
    }
    void addAndDeleteBand()
    {
        QFETCH(QByteArray, action);
        QFETCH(BandKind, kind);
        QFETCH(int, index);
        trigger(action.constData());
        const auto& bands = m_window->currentTemplate().bands;
        QCOMPARE(bands.size(), size_t(3));
        QCOMPARE(bands[index].kind, kind);
        // The new band becomes the current one, so deleting right afterwards removes it without a
        // click. The result is compared with the complete fixture, which shows that inserting and
        // deleting left the neighbouring bands alone.
        QCOMPARE(canvas()->currentBand(), index);

        trigger("actionDeleteBand");
        QCOMPARE(m_window->currentTemplate(), fixtureTemplate());
    }

    void bandFieldsEditedInPanel()
    {
        trigger("actionAddBandGroupHeader");
        auto* panel = m_window->findChild<QWidget*>("propertyPanel");
        auto* condition = panel->findChild<QLineEdit*>("bandCondition");
        // Asks whether the field would show once the panel does, so the answer depends on the
        // band's kind and not on scrolling or on the panel being hidden. The new group header is
        // current after the action, so these fields belong to band 1.
        QVERIFY(condition->isVisibleTo(panel));
        // A new group header may already carry a condition; selecting it first makes the typed
        // text replace it.
        condition->selectAll();
        QTest::keyClicks(condition, QStringLiteral("DBDataset.\"SernumVIS\""));
        QCOMPARE(m_window->currentTemplate().bands[1].condition,
                 QStringLiteral("DBDataset.\"SernumVIS\""));
        auto* height = panel->findChild<QDoubleSpinBox*>("bandHeight");
        height->setValue(15.0);
        QCOMPARE(m_window->currentTemplate().bands[1].heightMm, 15.0);
    }

    void closingWithUnsavedChanges_data()
    {
        QTest::addColumn<QMessageBox::StandardButton>("answer");
        QTest::addColumn<bool>("closed");
        QTest::addColumn<bool>("fileChanged");
        QTest::newRow("yes saves") << QMessageBox::Yes << true << true;
        QTest::newRow("no leaves the file") << QMessageBox::No << true << false;
        QTest::newRow("cancel keeps editing") << QMessageBox::Cancel << false << false;
    }
    void closingWithUnsavedChanges()
    {
        QFETCH(QMessageBox::StandardButton, answer);
        QFETCH(bool, closed);
        QFETCH(bool, fileChanged);
        const QByteArray before = readFile(m_path);
        canvas()->selectBand(1);
        trigger("actionDeleteBand");
        m_answers << answer;
        // close() returns whether the window accepted closing, so Cancel has to make it false.
        // After Yes or No the window counts as unmodified, even though No has written nothing to
        // the file.
        QCOMPARE(m_window->close(), closed);
        QCOMPARE(m_questions, 1);
        QCOMPARE(m_window->isVisible(), !closed);
        QCOMPARE(readFile(m_path) != before, fileChanged);
        // Deleting the data band leaves the page header alone, so a saved file has one band and an
        // untouched one still has two.
        QCOMPARE(loadTemplate(m_path).bands.size(), fileChanged ? size_t(1) : size_t(2));
        QCOMPARE(m_window->isModified(), !closed);
    }

    void closingUnchangedAsksNothing()
    {
        QVERIFY(m_window->close());
        QCOMPARE(m_questions, 0);
    }

    void reopeningWhileOpenReloadsTheFile()
    {
        ReportTemplate changed = fixtureTemplate();
        changed.bands.pop_back();
        saveTemplate(changed, m_path);
        m_window->openTemplate(m_path);
        // Nothing was edited in the window, so the changed file is loaded without a question. The
        // missing band item shows that the canvas was rebuilt as well as the template replaced.
        QCOMPARE(m_questions, 0);
        QCOMPARE(m_window->currentTemplate(), changed);
        QVERIFY(!canvas()->bandItem(1));

        // Unsaved edits: Cancel keeps them, No drops them for the file's content.
        trigger("actionAddBandReportTitle");
        // The added title makes two bands in the window against one in the file, so the count
        // tells whose content is showing. Both attempts to reopen ask, which makes two questions
        // in total.
        m_answers << QMessageBox::Cancel;
        m_window->openTemplate(m_path);
        QCOMPARE(m_window->currentTemplate().bands.size(), size_t(2));
        m_answers << QMessageBox::No;
        m_window->openTemplate(m_path);
        QCOMPARE(m_questions, 2);
        QCOMPARE(m_window->currentTemplate(), changed);
        QVERIFY(!m_window->isModified());
        QVERIFY(m_window->isVisible());
    }

    void unreadableFileOpensEmpty_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<bool>("reported");
        // A missing file is a new report and raises no message. Content that can't be read as a
        // template is reported by file name, whether it breaks off in the middle or is well-formed
        // XML of another kind. In all three cases the window opens with an empty report.
        QTest::newRow("missing") << QByteArray() << false;
        QTest::newRow("not XML") << QByteArray("<report><band kind=") << true;
        QTest::newRow("foreign XML") << QByteArray("<settings/>") << true;
    }
    void unreadableFileOpensEmpty()
    {
        QFETCH(QByteArray, content);
        QFETCH(bool, reported);
        const QString path = m_dir.filePath(QStringLiteral("broken.fr3"));
        // The directory is shared by the rows, so a file left by another row is removed; without
        // this the "missing" row would depend on the order. The inner block then closes the file,
        // so its content is on disk before the window reads it.
        QFile::remove(path);
        if (!content.isEmpty()) {
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(content);
        }
        m_window->openTemplate(path);
        QVERIFY(m_window->isVisible());
        QVERIFY(m_window->currentTemplate().bands.empty());
        QCOMPARE(m_window->currentTemplate().page, PageSettings{});
        QCOMPARE(m_errors.size(), reported ? 1 : 0);
        if (reported)
            QVERIFY2(m_errors.front().contains(QStringLiteral("broken.fr3")),
                     qPrintable(m_errors.front()));
        QVERIFY(!m_window->isModified());
        // Opening must not write anything: unreadable content stays as it was, and a missing file
        // stays missing.
        QCOMPARE(readFile(path), content);
    }

    void draggingAnObjectKeepsItInsideItsBand()
    {
        QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
        DesignerCanvas* view = canvas();
        const QRectF before = objectAt({1, 0}).rectMm;
        const QPointF origin = view->bandOrigin(1);
        const QPoint press = view->mapFromScene(origin + before.center());
        // Far to the right and down: the object stops at the band's right and bottom edges.
        const QPoint release = view->mapFromScene(origin + before.center() + QPointF(500, 40));
        QWidget* viewport = view->viewport();
        QTest::mousePress(viewport, Qt::LeftButton, {}, press);
        // A move event has no button of its own, so the first argument is NoButton and the held
        // left button goes into the second. Without the held button this would be plain hovering
        // and not a drag.
        QMouseEvent move(QEvent::MouseMove, release, viewport->mapToGlobal(release), Qt::NoButton,
                         Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(viewport, &move);
        QTest::mouseRelease(viewport, Qt::LeftButton, {}, release);
        // The memo is 40 mm wide in a 190 mm band, so its left edge can reach 150. It is as high
        // as the band, 6 mm, so it can't move down at all. The comparison waits, as the change may
        // arrive through the event loop.
        QTRY_COMPARE(objectAt({1, 0}).rectMm, QRectF(150, 0, 40, 6));
        QVERIFY((view->selectedObjects() == std::vector<ObjectRef>{ObjectRef{1, 0}}));
        trigger("actionUndo");
        QCOMPARE(objectAt({1, 0}).rectMm, before);
    }

    void draggingMovesAllSelectedObjectsTogether_data()
    {
        QTest::addColumn<QPointF>("dragMm");
        QTest::newRow("20 mm right") << QPointF(20, 0);
        // The title has 2 mm of room below it in its 8 mm band, but the memo has none. As the
        // group moves by one common offset, neither goes down.
        QTest::newRow("right and down, held at the band's bottom") << QPointF(15, 3);
        // The title's right edge reaches the band's at 90 mm: both stop there.
        QTest::newRow("far right stops as a block") << QPointF(500, 40);
    }
    void draggingMovesAllSelectedObjectsTogether()
    {
        QFETCH(QPointF, dragMm);
        QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
        DesignerCanvas* view = canvas();
        const ReportTemplate before = m_window->currentTemplate();
        const ObjectRef title{0, 0}, memo{1, 0};
        // Shift and Ctrl add to the selection.
        clickTarget(title.band, title.object);
        clickCanvas(view->bandOrigin(memo.band) + objectAt(memo).rectMm.center(),
                    Qt::ShiftModifier);
        // Two clicks on the fixture's line: the first adds it to the selection and the second
        // takes it out again, leaving the title and the memo.
        clickCanvas(view->bandOrigin(1) + QPointF(95, 6), Qt::ControlModifier);
        clickCanvas(view->bandOrigin(1) + QPointF(95, 6), Qt::ControlModifier);
        QVERIFY((view->selectedObjects() == std::vector<ObjectRef>{title, memo}));

        // Press on the memo and drag it in two moves with the button held.
        const QPointF start = view->bandOrigin(memo.band) + objectAt(memo).rectMm.center();
        const QPoint press = view->mapFromScene(start);
        const QPoint release = view->mapFromScene(start + dragMm);
        // Page points are rounded to whole pixels, so the real distance differs a little from the
        // one in the table. The expected offset is worked out from the pixels actually used.
        const QPointF moved = view->mapToScene(release) - view->mapToScene(press);
        // Title x 0..100 of 190, y 0..6 of 8; memo x 10..50 of 190, y 0..6 of 6.
        const QPointF offset(std::clamp(std::round(moved.x() * 10) / 10, 0.0, 90.0), 0.0);
        QWidget* viewport = view->viewport();
        QTest::mousePress(viewport, Qt::LeftButton, {}, press);
        // Two moves show that the offset is measured from the press. For 20 mm the moves stand at
        // 10 and 20; adding them up would shift the objects by 30.
        for (const QPoint& to : {(press + release) / 2, release}) {
            QMouseEvent move(QEvent::MouseMove, to, viewport->mapToGlobal(to), Qt::NoButton,
                             Qt::LeftButton, Qt::NoModifier);
            QApplication::sendEvent(viewport, &move);
        }
        ReportTemplate shifted = before;
        for (ObjectRef ref : {title, memo})
            shifted.bands[ref.band].objects[ref.object].rectMm.translate(offset);
        // The page shows the whole group moving before the button is let go.
        QCOMPARE(view->drawnTemplate(), shifted);
        QTest::mouseRelease(viewport, Qt::LeftButton, {}, release);
        QTRY_COMPARE(m_window->currentTemplate(), shifted);
        QVERIFY((view->selectedObjects() == std::vector<ObjectRef>{title, memo}));

        trigger("actionUndo");
        QCOMPARE(m_window->currentTemplate(), before);
        QCOMPARE(view->drawnTemplate(), before);
    }

    void arrowKeysNudgeAsOneStep()
    {
        canvas()->selectObject({1, 0});
        const QRectF before = objectAt({1, 0}).rectMm;
        for (int i = 0; i < 3; ++i)
            QTest::keyClick(canvas(), Qt::Key_Right);
        // The memo fills the height of its band, so this key press can't move it and the expected
        // shift is 3 mm to the right and nothing down. One undo then takes back the whole series
        // of key presses.
        QTest::keyClick(canvas(), Qt::Key_Down, Qt::ShiftModifier);
        QCOMPARE(objectAt({1, 0}).rectMm, before.translated(3, 0));
        trigger("actionUndo");
        QCOMPARE(objectAt({1, 0}).rectMm, before);
    }

    void draggingABandsBottomEdgeStopsAtItsObjects()
    {
        QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
        DesignerCanvas* view = canvas();
        // The page header holds a 6 mm high title: its 8 mm band can shrink to 6 mm only.
        const QPointF edge = view->bandOrigin(0) + QPointF(150, 8);
        const QPoint press = view->mapFromScene(edge);
        const QPoint release = view->mapFromScene(edge - QPointF(0, 5));
        QWidget* viewport = view->viewport();
        QTest::mousePress(viewport, Qt::LeftButton, {}, press);
        QMouseEvent move(QEvent::MouseMove, release, viewport->mapToGlobal(release), Qt::NoButton,
                         Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(viewport, &move);
        QTest::mouseRelease(viewport, Qt::LeftButton, {}, release);
        QTRY_COMPARE(m_window->currentTemplate().bands[0].heightMm, 6.0);
    }

    void droppedFieldLandsWhereItWasDropped()
    {
        QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
        DesignerCanvas* view = canvas();
        QMimeData data;
        data.setText(QStringLiteral("[DBDataset.\"NumberVIS\"]"));
        // A drop is preceded by a drag entering the widget, and the canvas may decide there
        // whether it accepts the data, so both events are sent in that order. They carry a pointer
        // to the mime data, which outlives them in the enclosing function.
        const auto drop = [&](QPointF scenePos) {
            const QPoint pos = view->mapFromScene(scenePos);
            QDragEnterEvent enter(pos, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
            QApplication::sendEvent(view->viewport(), &enter);
            QDropEvent dropEvent(pos, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
            QApplication::sendEvent(view->viewport(), &dropEvent);
        };
        // On the free part of a band: a new text object there.
        drop(view->bandOrigin(1) + QPointF(120, 1));
        QCOMPARE(m_window->currentTemplate().bands[1].objects.size(), size_t(3));
        const ReportObject& added = objectAt({1, 2});
        QCOMPARE(added.as<TextData>().text, QStringLiteral("[DBDataset.\"NumberVIS\"]"));
        QVERIFY2(std::abs(added.rectMm.x() - 120) < 1.0,
                 qPrintable(QString::number(added.rectMm.x())));
        // On a text object: appended to its text.
        drop(view->bandOrigin(1) + QPointF(20, 3));
        QCOMPARE(objectAt({1, 0}).as<TextData>().text,
                 QStringLiteral("[DBDataset.\"StartTime\"][DBDataset.\"NumberVIS\"]"));
    }

    void fieldListInsertsExpressions()
    {
        auto* list = m_window->findChild<QListWidget*>("fieldList");
        const auto items =
            list->findItems(QStringLiteral("[DBDataset.\"DiffTime\"]"), Qt::MatchExactly);
        QCOMPARE(items.size(), 1);
        QCOMPARE(list->count(), 17);

        // Into the selected text object...
        canvas()->selectObject({0, 0});
        // The signal is emitted directly, which tests what the window does with an activated item
        // and leaves out how it was activated. The last test of the file goes through real double
        // clicks.
        emit list->itemActivated(items.front());
        QCOMPARE(
            objectAt({0, 0}).as<TextData>().text,
            QStringLiteral("Отчет за период с [StartTime] по [EndTime][DBDataset.\"DiffTime\"]"));
        // ...or as a new text object of the selected band.
        canvas()->selectBand(1);
        emit list->itemActivated(items.front());
        QCOMPARE(m_window->currentTemplate().bands[1].objects.size(), size_t(3));
        QCOMPARE(objectAt({1, 2}).as<TextData>().text, QStringLiteral("[DBDataset.\"DiffTime\"]"));
    }

    void previewRunsOnSampleRows()
    {
        std::vector<PreparedPage> pages;
        // Receives the finished report in place of a preview on screen. The pages are copied
        // because the report is passed by reference and needn't live longer than the call.
        m_window->setPreviewPresenter(
            [&](QWidget*, const PreparedReport& prepared) { pages = prepared.pages; });
        trigger("actionPreview");
        QVERIFY(m_errors.isEmpty());
        QVERIFY(!pages.empty());
        QStringList texts;
        for (const PreparedPage& page : pages)
            for (const PreparedItem& item : page.items)
                texts << item.text;
        // Every sample row prints, and the variables are answered.
        QCOMPARE(
            texts.filter(QRegularExpression(QStringLiteral("^\\d\\d\\.\\d\\d\\.\\d{4} "))).size(),
            30);
        QVERIFY(!texts.filter(QStringLiteral("Отчет за период с 04.03.2024 8:00:00")).isEmpty());
    }

    // The designer knows only the data it is handed: another data set with other columns
    // fills the field list, the new bands and objects, the data set list and the preview.
    void showsTheDataSetItIsHanded()
    {
        DesignerData data;
        // Name, columns and rows, in that order. The names differ from the other tests' data
        // throughout, so any name built into the designer would show up in the checks.
        data.sample = {QStringLiteral("Orders"),
                       {QStringLiteral("Customer"), QStringLiteral("Amount")},
                       {{QStringLiteral("Bergmann"), 12}, {QStringLiteral("Ibarra"), 30}}};
        data.variables = {QStringLiteral("Shop")};
        // Called with a variable's name; it fills in the value for the one it knows and leaves the
        // value alone for others.
        data.values = [](const QString& name, QVariant& value) {
            if (name == QLatin1String("Shop"))
                value = QStringLiteral("Nord");
        };
        // Replaces the window made by init(). The callbacks belong to the window, so the error
        // reporter has to be set again. The file opened next doesn't exist, which gives an empty
        // report to build on.
        m_window = std::make_unique<DesignerWindow>(std::move(data));
        m_window->setErrorReporter(
            [this](QWidget*, const QString& message) { m_errors << message; });
        m_window->openTemplate(m_dir.filePath(QStringLiteral("orders.fr3")));

        auto* list = m_window->findChild<QListWidget*>("fieldList");
        QStringList fields;
        for (int i = 0; i < list->count(); ++i)
            fields << list->item(i)->text();
        // Columns come first and the variables after them. Just the first three entries are
        // compared, so the list may go on with others.
        QCOMPARE(fields.mid(0, 3),
                 (QStringList{QStringLiteral("[Orders.\"Customer\"]"),
                              QStringLiteral("[Orders.\"Amount\"]"), QStringLiteral("[Shop]")}));
        QVERIFY(fields.filter(QStringLiteral("DBDataset")).isEmpty());

        trigger("actionAddBandGroupHeader");
        trigger("actionAddBandMasterData");
        const auto& bands = m_window->currentTemplate().bands;
        // A new group header groups by the first column of the data set, and a new data band takes
        // the data set's name. The header stands at index 0 and the data band at 1.
        QCOMPARE(bands.at(0).condition, QStringLiteral("Orders.\"Customer\""));
        QCOMPARE(bands.at(1).dataSet, QStringLiteral("Orders"));
        auto* dataSets = panelField("bandDataSet");
        QVERIFY(dataSets);
        auto* combo = qobject_cast<QComboBox*>(dataSets);
        // The data set on offer is the second entry of the list; findText() gives -1 for a name
        // that isn't there.
        QCOMPARE(combo->findText(QStringLiteral("Orders")), 1);
        QCOMPARE(combo->findText(QStringLiteral("DBDataset")), -1);
        // The data band was added last and is current, so the cross-tab becomes its first object,
        // with the first column as rows and the second as columns. It is deleted afterwards so
        // that {1, 0} is free for the text made below.
        trigger("actionAddCrossTab");
        const auto& crossTab = objectAt({1, 0}).as<CrossTabData>();
        QCOMPARE(crossTab.tabulation.categoryExpression, QStringLiteral("Orders.\"Customer\""));
        QCOMPARE(crossTab.columnExpression, QStringLiteral("Orders.\"Amount\""));
        trigger("actionDelete");

        // A double click on a field inserts it into the data band, the next one into the
        // text it made.
        for (int item : {0, 2}) {
            list->scrollToItem(list->item(item));
            const QPoint center = list->visualItemRect(list->item(item)).center();
            QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, center);
            QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, center);
        }
        QCOMPARE(objectAt({1, 0}).as<TextData>().text,
                 QStringLiteral("[Orders.\"Customer\"][Shop]"));
        std::vector<PreparedPage> pages;
        m_window->setPreviewPresenter(
            [&](QWidget*, const PreparedReport& prepared) { pages = prepared.pages; });
        trigger("actionPreview");
        QVERIFY2(m_errors.isEmpty(), qPrintable(m_errors.join('\n')));
        QStringList texts;
        for (const PreparedPage& page : pages)
            for (const PreparedItem& item : page.items)
                texts << item.text;
        // Both expressions stand in one text object, so each of the two rows prints its customer
        // directly followed by the variable's value. That shows the preview using the data and the
        // callback handed in.
        QVERIFY(texts.contains(QStringLiteral("BergmannNord")));
        QVERIFY(texts.contains(QStringLiteral("IbarraNord")));
    }
};

// Provides main() with a QApplication, which the widgets need. The moc output is included below
// because the class is declared in this source file and not in a header.
QTEST_MAIN(TestDesignerWindow)
#include "tst_designerwindow.moc"
