#include "designercanvas.h"
#include "designerwindow.h"
#include "templatefile.h"

#include <QAction>
#include <QCheckBox>
#include <QDoubleSpinBox>
#include <QFile>
#include <QLineEdit>
#include <QListWidget>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QTemporaryDir>
#include <QtTest>

using namespace report;
using report::designer::DesignerCanvas;
using report::designer::ObjectRef;

Q_DECLARE_METATYPE(report::BandKind)
Q_DECLARE_METATYPE(report::ObjectKind)

namespace {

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
    title.text = QStringLiteral("Отчет за период с [StartTime] по [EndTime]");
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
    start.text = QStringLiteral("[DBDataset.\"StartTime\"]");
    data.objects.push_back(start);
    ReportObject line;
    line.kind = ObjectKind::Line;
    line.name = QStringLiteral("Line1");
    line.rectMm = QRectF(0, 6, 190, 0);
    data.objects.push_back(line);
    templ.bands.push_back(data);
    return templ;
}

QByteArray readFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

class TestDesignerWindow : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir m_dir;
    QString m_path;
    std::unique_ptr<DesignerWindow> m_window;
    QStringList m_errors;
    QList<QMessageBox::StandardButton> m_answers;
    int m_questions = 0;

    DesignerCanvas* canvas() const { return m_window->findChild<DesignerCanvas*>("canvas"); }
    QPlainTextEdit* textEdit() const
    {
        return m_window->findChild<QWidget*>("propertyPanel")
            ->findChild<QPlainTextEdit*>("textEdit");
    }
    void trigger(const char* action)
    {
        QAction* found = m_window->findChild<QAction*>(action);
        QVERIFY2(found, action);
        QVERIFY2(found->isEnabled(), action);
        found->trigger();
    }
    const ReportObject& objectAt(ObjectRef ref) const
    {
        return m_window->currentTemplate().bands.at(ref.band).objects.at(ref.object);
    }

private slots:
    void init()
    {
        QVERIFY(m_dir.isValid());
        m_path = m_dir.filePath(QStringLiteral("Pelorin.fr3"));
        saveTemplate(fixtureTemplate(), m_path);
        m_window = std::make_unique<DesignerWindow>();
        m_errors.clear();
        m_answers.clear();
        m_questions = 0;
        m_window->setErrorReporter(
            [this](QWidget*, const QString& message) { m_errors << message; });
        m_window->setSaveQuestion([this](QWidget*) {
            ++m_questions;
            return m_answers.isEmpty() ? QMessageBox::Cancel : m_answers.takeFirst();
        });
        m_window->openTemplate(m_path);
    }
    void cleanup() { m_window.reset(); }

    void opensTheFileAsATopLevelWindow()
    {
        QVERIFY(m_window->isVisible());
        QVERIFY(m_window->isWindow());
        QCOMPARE(m_window->windowModality(), Qt::NonModal);
        QCOMPARE(m_window->windowTitle(), QStringLiteral("Дизайнер отчета - Pelorin.fr3[*]"));
        QCOMPARE(m_window->currentTemplate(), loadTemplate(m_path));
        QVERIFY(!m_window->isModified());
        QVERIFY(m_errors.isEmpty());
        QVERIFY(canvas()->objectItem({1, 0}));
        QVERIFY(canvas()->bandItem(1));
    }

    void textEditedInPanelUndoesAndRedoes()
    {
        canvas()->selectObject({1, 0});
        QCOMPARE(textEdit()->toPlainText(), QStringLiteral("[DBDataset.\"StartTime\"]"));
        textEdit()->setFocus();
        textEdit()->moveCursor(QTextCursor::End);
        QTest::keyClicks(textEdit(), QStringLiteral(" - "));
        textEdit()->insertPlainText(QStringLiteral("[DBDataset.\"EndTime\"]"));
        const QString edited =
            QStringLiteral("[DBDataset.\"StartTime\"] - [DBDataset.\"EndTime\"]");
        QCOMPARE(objectAt({1, 0}).text, edited);
        QVERIFY(m_window->isModified());
        QVERIFY(m_window->isWindowModified());

        // The typing is one step.
        trigger("actionUndo");
        QCOMPARE(objectAt({1, 0}).text, QStringLiteral("[DBDataset.\"StartTime\"]"));
        QCOMPARE(textEdit()->toPlainText(), QStringLiteral("[DBDataset.\"StartTime\"]"));
        QVERIFY(!m_window->isModified());
        trigger("actionRedo");
        QCOMPARE(objectAt({1, 0}).text, edited);
    }

    void redoHasBothShortcuts()
    {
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
        const ReportTemplate reread = loadTemplate(m_path);
        QCOMPARE(reread, m_window->currentTemplate());
        QCOMPARE(reread.bands[0].objects[0].text, QStringLiteral("Мобильные КТ"));
        QVERIFY(reread.bands[0].objects[0].font.bold);
        QVERIFY(reread.bands[0].objects[0].frame.bottom);
    }

    void saveFailureIsReportedAndKeepsTheChanges()
    {
        // The template's directory is a file, so nothing can be written there.
        const QString blocker = m_dir.filePath(QStringLiteral("blocker"));
        QFile file(blocker);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.close();
        const QString path = blocker + QStringLiteral("/Pelorin.fr3");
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
    }
    void addAndDeleteObject()
    {
        QFETCH(QByteArray, action);
        QFETCH(ObjectKind, kind);
        canvas()->selectBand(1);
        trigger(action.constData());
        const auto& objects = m_window->currentTemplate().bands[1].objects;
        QCOMPARE(objects.size(), size_t(3));
        QCOMPARE(objects.back().kind, kind);
        QVERIFY((canvas()->selectedObjects() == std::vector<ObjectRef>{ObjectRef{1, 2}}));
        QVERIFY(canvas()->objectItem({1, 2}));

        trigger("actionDelete");
        QCOMPARE(m_window->currentTemplate().bands[1].objects.size(), size_t(2));
        QVERIFY(canvas()->selectedObjects().empty());
        trigger("actionUndo");
        QCOMPARE(m_window->currentTemplate().bands[1].objects.back().kind, kind);
    }

    void addingAnObjectToAnEmptyReportAddsADataBand()
    {
        m_window->openTemplate(m_dir.filePath(QStringLiteral("missing.fr3")));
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
        QCOMPARE(canvas()->currentBand(), index);

        trigger("actionDeleteBand");
        QCOMPARE(m_window->currentTemplate(), fixtureTemplate());
    }

    void bandFieldsEditedInPanel()
    {
        trigger("actionAddBandGroupHeader");
        auto* panel = m_window->findChild<QWidget*>("propertyPanel");
        auto* condition = panel->findChild<QLineEdit*>("bandCondition");
        QVERIFY(condition->isVisibleTo(panel));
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
        QCOMPARE(m_window->close(), closed);
        QCOMPARE(m_questions, 1);
        QCOMPARE(m_window->isVisible(), !closed);
        QCOMPARE(readFile(m_path) != before, fileChanged);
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
        QCOMPARE(m_questions, 0);
        QCOMPARE(m_window->currentTemplate(), changed);
        QVERIFY(!canvas()->bandItem(1));

        // Unsaved edits: Cancel keeps them, No drops them for the file's content.
        trigger("actionAddBandReportTitle");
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
        QTest::newRow("missing") << QByteArray() << false;
        QTest::newRow("not XML") << QByteArray("<report><band kind=") << true;
        QTest::newRow("foreign XML") << QByteArray("<settings/>") << true;
    }
    void unreadableFileOpensEmpty()
    {
        QFETCH(QByteArray, content);
        QFETCH(bool, reported);
        const QString path = m_dir.filePath(QStringLiteral("broken.fr3"));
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
        QMouseEvent move(QEvent::MouseMove, release, viewport->mapToGlobal(release), Qt::NoButton,
                         Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(viewport, &move);
        QTest::mouseRelease(viewport, Qt::LeftButton, {}, release);
        QTRY_COMPARE(objectAt({1, 0}).rectMm, QRectF(150, 0, 40, 6));
        QVERIFY((view->selectedObjects() == std::vector<ObjectRef>{ObjectRef{1, 0}}));
        trigger("actionUndo");
        QCOMPARE(objectAt({1, 0}).rectMm, before);
    }

    void arrowKeysNudgeAsOneStep()
    {
        canvas()->selectObject({1, 0});
        const QRectF before = objectAt({1, 0}).rectMm;
        for (int i = 0; i < 3; ++i)
            QTest::keyClick(canvas(), Qt::Key_Right);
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
        QCOMPARE(added.text, QStringLiteral("[DBDataset.\"NumberVIS\"]"));
        QVERIFY2(std::abs(added.rectMm.x() - 120) < 1.0,
                 qPrintable(QString::number(added.rectMm.x())));
        // On a text object: appended to its text.
        drop(view->bandOrigin(1) + QPointF(20, 3));
        QCOMPARE(objectAt({1, 0}).text,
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
        emit list->itemActivated(items.front());
        QCOMPARE(
            objectAt({0, 0}).text,
            QStringLiteral("Отчет за период с [StartTime] по [EndTime][DBDataset.\"DiffTime\"]"));
        // ...or as a new text object of the selected band.
        canvas()->selectBand(1);
        emit list->itemActivated(items.front());
        QCOMPARE(m_window->currentTemplate().bands[1].objects.size(), size_t(3));
        QCOMPARE(objectAt({1, 2}).text, QStringLiteral("[DBDataset.\"DiffTime\"]"));
    }

    void previewRunsOnSampleRows()
    {
        std::vector<PreparedPage> pages;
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
};

QTEST_MAIN(TestDesignerWindow)
#include "tst_designerwindow.moc"
