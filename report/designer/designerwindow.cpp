// The designer's window: its docks, menus and tool bars, and the file, preview and insert
// actions. Slightly longer than our usual file because every menu and bar is put together
// here, in the order the user sees them.

#include "designerwindow.h"

#include "arrangetools.h"
#include "designercanvas.h"
#include "previewdialog.h"
#include "propertyfields.h"
#include "propertypanel.h"
#include "reportengine.h"
#include "screenfit.h"
#include "templatedocument.h"
#include "templatefile.h"

#include <QAction>
#include <QCloseEvent>
#include <QComboBox>
#include <QDockWidget>
#include <QDoubleSpinBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QListWidget>
#include <QMenu>
#include <QMenuBar>
#include <QMimeData>
#include <QScrollArea>
#include <QStatusBar>
#include <QToolBar>
#include <QToolButton>
#include <QUndoStack>
#include <tuple>

namespace report {

using designer::DesignerCanvas;
using designer::ObjectRef;
using designer::PropertyPanel;
using designer::TemplateDocument;

namespace {

const QString kTitle = QStringLiteral("Дизайнер отчета");

// The field list hands out the expression as plain text, so the page can take it.
class FieldList : public QListWidget
{
public:
    using QListWidget::QListWidget;

protected:
    // Carries the text of the first dragged item. For an empty list it returns null, and the view
    // then starts no drag. The caller takes ownership of the returned object.
    QMimeData* mimeData(const QList<QListWidgetItem*>& items) const override
    {
        if (items.isEmpty())
            return nullptr;
        auto* data = new QMimeData;
        data->setText(items.front()->text());
        return data;
    }
    QStringList mimeTypes() const override { return {QStringLiteral("text/plain")}; }
};

} // namespace

// The window's state and the actions behind its menus. Canvas, arrange tools and property panel
// work on the one document held here; updateActions() and updateTitle() bring the window back in
// step after a change.
struct DesignerWindow::Private
{
    DesignerWindow* q;
    // Fixed for the window's lifetime: the field list and the defaults for new objects are worked
    // out from it once, and preview() lends the sample rows to the report by address.
    const DesignerData data;
    // Empty until a template is opened or saved under a name; save() takes an empty path as the
    // sign to ask for one.
    QString path;
    // The template as last loaded or saved: what "don't save" returns to.
    ReportTemplate savedTemplate;
    TemplateDocument document;
    DesignerCanvas* canvas = nullptr;
    designer::ArrangeTools* tools = nullptr;
    PropertyPanel* panel = nullptr;
    QListWidget* fieldList = nullptr;
    // These four are kept as members because updateActions() switches them on and off as the
    // selection and the document change.
    QAction* deleteAction = nullptr;
    QAction* deleteBandAction = nullptr;
    QAction* moveBandUpAction = nullptr;
    QAction* moveBandDownAction = nullptr;

    // The three hooks are called without a test for empty, so each has to hold a function. The
    // constructor installs message box and dialog defaults.
    SaveQuestion saveQuestion;
    ErrorReporter errorReporter;
    PreviewPresenter previewPresenter;

    Private(DesignerWindow* window, DesignerData designerData)
        : q(window), data(std::move(designerData))
    {
        document.setNewObjectData(designer::newObjectData(data));
    }

    // Looks the reporter up at the time of the call, so one set later also serves the lambdas that
    // buildUi() has already handed out.
    void reportError(const QString& message) const { errorReporter(q, message); }

    // Creates an action owned by the window. Adding it to the window itself keeps its shortcut
    // working whether or not a menu or bar shows it.
    QAction* makeAction(const QString& name, const QString& text, QKeySequence shortcut = {})
    {
        auto* action = new QAction(text, q);
        action->setObjectName(name);
        if (!shortcut.isEmpty())
            action->setShortcut(shortcut);
        q->addAction(action);
        return action;
    }

    void buildUi();
    void updateActions();
    int targetBand();
    void addObject(ObjectKind kind);
    void deleteSelection();
    void insertExpression(const QString& expression, ObjectRef target, int band,
                          std::optional<QPointF> positionMm);
    void preview();
    void saveAs();
};

// Called once, from the constructor. The order counts: tools and panel need the canvas, the menus
// take their actions from the tools, and the final updateActions() uses actions created along the
// way.
void DesignerWindow::Private::buildUi()
{
    canvas = new DesignerCanvas(&document, q);
    q->setCentralWidget(canvas);
    canvas->setFitWidth(true);
    tools = new designer::ArrangeTools(&document, canvas, q);
    // Gives the tools the same choice of band that addObject() makes.
    tools->fallbackBand = [this] { return targetBand(); };

    // The list starts with an empty entry; the sample's name follows if it has one. An unnamed
    // sample leaves the panel with the empty entry alone.
    QStringList dataSetNames{QString()};
    if (!data.sample.userName.isEmpty())
        dataSetNames << data.sample.userName;
    panel = new PropertyPanel(&document, canvas, dataSetNames);
    panel->reportError = [this](const QString& message) { reportError(message); };
    auto* scroll = new QScrollArea;
    scroll->setWidget(panel);
    // The panel follows the width of the scroll area. As there is no horizontal bar to reach
    // hidden parts, the minimum width limits how narrow the dock can get.
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setMinimumWidth(330);
    auto* panelDock = new QDockWidget(QStringLiteral("Свойства"), q);
    panelDock->setObjectName(QStringLiteral("propertyDock"));
    panelDock->setWidget(scroll);
    q->addDockWidget(Qt::RightDockWidgetArea, panelDock);

    fieldList = new FieldList;
    fieldList->setObjectName(QStringLiteral("fieldList"));
    fieldList->addItems(designer::fieldExpressions(data));
    fieldList->setDragEnabled(true);
    fieldList->setDragDropMode(QAbstractItemView::DragOnly);
    fieldList->setToolTip(
        QStringLiteral("Двойной щелчок или перетаскивание вставляет выражение в отчет"));
    auto* fieldDock = new QDockWidget(QStringLiteral("Данные"), q);
    fieldDock->setObjectName(QStringLiteral("fieldDock"));
    fieldDock->setWidget(fieldList);
    q->addDockWidget(Qt::LeftDockWidgetArea, fieldDock);

    // File.
    QMenu* fileMenu = q->menuBar()->addMenu(QStringLiteral("Файл"));
    QAction* saveAction =
        makeAction(QStringLiteral("actionSave"), QStringLiteral("Сохранить"), QKeySequence::Save);
    QAction* saveAsAction =
        makeAction(QStringLiteral("actionSaveAs"), QStringLiteral("Сохранить как..."));
    QAction* previewAction =
        makeAction(QStringLiteral("actionPreview"), QStringLiteral("Предварительный просмотр"),
                   QKeySequence(Qt::CTRL | Qt::Key_P));
    QAction* closeAction = makeAction(QStringLiteral("actionClose"), QStringLiteral("Закрыть"));
    fileMenu->addAction(saveAction);
    fileMenu->addAction(saveAsAction);
    fileMenu->addSeparator();
    fileMenu->addAction(previewAction);
    fileMenu->addSeparator();
    fileMenu->addAction(closeAction);
    connect(saveAction, &QAction::triggered, q, [this] { q->save(); });
    connect(saveAsAction, &QAction::triggered, q, [this] { saveAs(); });
    connect(previewAction, &QAction::triggered, q, [this] { preview(); });
    // Goes through close() so that closeEvent() can ask about unsaved changes first.
    connect(closeAction, &QAction::triggered, q, &QWidget::close);

    // Edit.
    QMenu* editMenu = q->menuBar()->addMenu(QStringLiteral("Правка"));
    QUndoStack* stack = document.undoStack();
    // The undo stack itself keeps the text and enabled state of these two actions current. They do
    // not come from makeAction(), so name, shortcut and membership in the window are set by hand.
    QAction* undoAction = stack->createUndoAction(q, QStringLiteral("Отменить"));
    undoAction->setObjectName(QStringLiteral("actionUndo"));
    undoAction->setShortcut(QKeySequence::Undo);
    QAction* redoAction = stack->createRedoAction(q, QStringLiteral("Повторить"));
    redoAction->setObjectName(QStringLiteral("actionRedo"));
    redoAction->setShortcuts(
        {QKeySequence(Qt::CTRL | Qt::Key_Y), QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Z)});
    q->addAction(undoAction);
    q->addAction(redoAction);
    deleteAction =
        makeAction(QStringLiteral("actionDelete"), QStringLiteral("Удалить"), QKeySequence::Delete);
    editMenu->addAction(undoAction);
    editMenu->addAction(redoAction);
    editMenu->addSeparator();
    editMenu->addAction(deleteAction);
    connect(deleteAction, &QAction::triggered, q, [this] { deleteSelection(); });
    editMenu->addSeparator();
    editMenu->addActions(tools->clipboardActions());
    editMenu->addSeparator();
    QMenu* arrangeMenu = editMenu->addMenu(QStringLiteral("Выравнивание"));
    // The split goes by position: indexes 0 to 5 stand above the separator, the rest below. A
    // change in the order or number of the tools' actions can move an action to the other side.
    arrangeMenu->addActions(tools->arrangeActions().mid(0, 6));
    arrangeMenu->addSeparator();
    arrangeMenu->addActions(tools->arrangeActions().mid(6));

    // Objects.
    QMenu* insertMenu = q->menuBar()->addMenu(QStringLiteral("Вставка"));
    QToolBar* objectBar = q->addToolBar(QStringLiteral("Объекты"));
    objectBar->setObjectName(QStringLiteral("objectToolBar"));
    // Menu and bar share one action per object kind, so a new entry in objectKinds() appears in
    // both. The lambda captures a copy of the kind, not the loop's pointer.
    for (const ObjectKindInfo* info : objectKinds()) {
        const ObjectKind kind = info->kind;
        QAction* action = makeAction(QStringLiteral("actionAdd") + QLatin1String(info->actionKey),
                                     info->titleText());
        insertMenu->addAction(action);
        objectBar->addAction(action);
        connect(action, &QAction::triggered, q, [this, kind] { addObject(kind); });
    }

    // Bands.
    QMenu* bandMenu = q->menuBar()->addMenu(QStringLiteral("Бэнд"));
    QMenu* addBandMenu = bandMenu->addMenu(QStringLiteral("Добавить бэнд"));
    for (BandKind kind : designer::kAllBandKinds) {
        // A throwaway band, built against an empty template just for its generated name, from
        // which the action's object name is made.
        const Band sample = designer::makeBand({}, kind);
        // "MasterData1" → "actionAddBandMasterData".
        const QString key = sample.name.chopped(1);
        QAction* action =
            makeAction(QStringLiteral("actionAddBand") + key, designer::bandKindTitle(kind));
        addBandMenu->addAction(action);
        connect(action, &QAction::triggered, q,
                [this, kind] { canvas->selectBand(document.addBand(kind)); });
    }
    deleteBandAction =
        makeAction(QStringLiteral("actionDeleteBand"), QStringLiteral("Удалить бэнд"));
    moveBandUpAction =
        makeAction(QStringLiteral("actionMoveBandUp"), QStringLiteral("Переместить бэнд выше"));
    moveBandDownAction =
        makeAction(QStringLiteral("actionMoveBandDown"), QStringLiteral("Переместить бэнд ниже"));
    bandMenu->addAction(deleteBandAction);
    bandMenu->addAction(moveBandUpAction);
    bandMenu->addAction(moveBandDownAction);
    // The index is read before the selection is cleared, since clearing can change the current
    // band. Clearing comes before the removal so that the canvas does not keep a selection in a
    // band that is gone.
    connect(deleteBandAction, &QAction::triggered, q, [this] {
        const int band = canvas->currentBand();
        canvas->clearSelection();
        document.removeBand(band);
    });
    for (auto [action, delta] :
         {std::pair{moveBandUpAction, -1}, std::pair{moveBandDownAction, 1}}) {
        connect(action, &QAction::triggered, q, [this, delta] {
            const int band = canvas->currentBand();
            // The neighbour has to exist. With bands 0 to 2 and band 2 current, a delta of 1 asks
            // for band 3 and nothing happens; a delta of -1 moves the band to index 1, and the
            // selection follows it there.
            if (!document.band(band + delta))
                return;
            document.moveBand(band, delta);
            canvas->selectBand(band + delta);
        });
    }
    auto* bandButton = new QToolButton;
    bandButton->setText(QStringLiteral("Бэнд"));
    // The button opens the same submenu as the band menu, so the two offer the same list of kinds.
    bandButton->setMenu(addBandMenu);
    bandButton->setPopupMode(QToolButton::InstantPopup);
    objectBar->addSeparator();
    objectBar->addWidget(bandButton);

    // View.
    QMenu* viewMenu = q->menuBar()->addMenu(QStringLiteral("Вид"));
    QAction* zoomIn = makeAction(QStringLiteral("actionZoomIn"), QStringLiteral("Увеличить"),
                                 QKeySequence::ZoomIn);
    QAction* zoomOut = makeAction(QStringLiteral("actionZoomOut"), QStringLiteral("Уменьшить"),
                                  QKeySequence::ZoomOut);
    QAction* zoomReset = makeAction(QStringLiteral("actionZoomReset"), QStringLiteral("100%"));
    QAction* zoomFit =
        makeAction(QStringLiteral("actionZoomFitWidth"), QStringLiteral("По ширине"));
    viewMenu->addAction(zoomIn);
    viewMenu->addAction(zoomOut);
    viewMenu->addAction(zoomReset);
    viewMenu->addAction(zoomFit);
    connect(zoomFit, &QAction::triggered, q, [this] { canvas->setFitWidth(true); });
    viewMenu->addSeparator();
    viewMenu->addActions(tools->gridActions());
    viewMenu->addSeparator();
    viewMenu->addAction(panelDock->toggleViewAction());
    viewMenu->addAction(fieldDock->toggleViewAction());
    // The two factors are reciprocal, 1.25 × 0.8 = 1, so a step in followed by a step out leads
    // from 1.0 to 1.25 and back to 1.0.
    connect(zoomIn, &QAction::triggered, q, [this] { canvas->setZoom(canvas->zoom() * 1.25); });
    connect(zoomOut, &QAction::triggered, q, [this] { canvas->setZoom(canvas->zoom() * 0.8); });
    connect(zoomReset, &QAction::triggered, q, [this] { canvas->setZoom(1.0); });

    QToolBar* fileBar = new QToolBar(QStringLiteral("Файл"), q);
    fileBar->setObjectName(QStringLiteral("fileToolBar"));
    q->addToolBar(Qt::TopToolBarArea, fileBar);
    // The object bar was created earlier, along with the insert menu, so the file bar has to be
    // moved in front of it.
    q->insertToolBar(objectBar, fileBar);
    fileBar->addAction(saveAction);
    fileBar->addAction(previewAction);
    fileBar->addSeparator();
    // The menu's undo and redo name the step; the bar's buttons keep a short fixed text, so
    // that the bar does not reflow as the name grows, and show the name as their tip.
    for (auto [action, name, text] :
         {std::tuple{undoAction, "undoButton", QStringLiteral("Отменить")},
          std::tuple{redoAction, "redoButton", QStringLiteral("Повторить")}}) {
        auto* button = new QToolButton;
        button->setObjectName(QString::fromLatin1(name));
        button->setText(text);
        // Copies the action's state to the button, once now and again whenever the action changes.
        // The button is the connection's context object, so the connection ends with it.
        const auto follow = [button, action] {
            button->setEnabled(action->isEnabled());
            button->setToolTip(action->text());
        };
        follow();
        connect(action, &QAction::changed, button, follow);
        connect(button, &QToolButton::clicked, action, &QAction::trigger);
        fileBar->addWidget(button);
    }
    fileBar->addAction(deleteAction);

    // Starts a second row of bars below the file and object bars.
    q->addToolBarBreak();
    QToolBar* arrangeBar = q->addToolBar(QStringLiteral("Расположение"));
    arrangeBar->setObjectName(QStringLiteral("arrangeToolBar"));
    arrangeBar->addActions(tools->clipboardActions());
    arrangeBar->addSeparator();
    arrangeBar->addActions(tools->arrangeActions());
    QToolBar* viewBar = q->addToolBar(QStringLiteral("Вид"));
    viewBar->setObjectName(QStringLiteral("viewToolBar"));
    viewBar->addWidget(tools->makeZoomBox());
    viewBar->addSeparator();
    viewBar->addActions(tools->gridActions());
    viewBar->addWidget(tools->makeGridStepBox());

    // With exactly one object selected the expression is meant for it; with none or several, the
    // invalid reference asks for a new text object. Band -1 leaves the choice of band to
    // targetBand().
    connect(fieldList, &QListWidget::itemActivated, q, [this](QListWidgetItem* item) {
        const auto& selected = canvas->selectedObjects();
        const ObjectRef target = selected.size() == 1 ? selected.front() : ObjectRef{};
        insertExpression(item->text(), target, -1, std::nullopt);
    });
    // The drop position is passed on only when no object was hit. A drop on an object that is not
    // text still adds a text object, in the band of the drop but without that position.
    connect(canvas, &DesignerCanvas::expressionDropped, q,
            [this](const QString& expression, ObjectRef target, int band, QPointF positionMm) {
                insertExpression(expression, target, band,
                                 target.isValid() ? std::nullopt
                                                  : std::optional<QPointF>(positionMm));
            });
    // Both signals are needed: the selection decides which band is current, while a change of the
    // document can add or remove the neighbours that moving a band depends on.
    connect(canvas, &DesignerCanvas::selectionChanged, q, [this] { updateActions(); });
    connect(&document, &TemplateDocument::changed, q, [this] { updateActions(); });
    // The stack turns clean or unclean as edits are made, undone or saved, and the title's
    // modified mark follows from that.
    connect(stack, &QUndoStack::cleanChanged, q, [this] { q->updateTitle(); });
    q->resizeDocks({fieldDock, panelDock}, {220, 360}, Qt::Horizontal);
    q->statusBar();
    updateActions();
}

// With three bands and band 0 current, moving up is off and moving down is on. Deleting is on for
// selected objects or a current band, the same two cases that deleteSelection() handles.
void DesignerWindow::Private::updateActions()
{
    const int band = canvas->currentBand();
    const bool hasBand = document.band(band) != nullptr;
    deleteAction->setEnabled(!canvas->selectedObjects().empty() || hasBand);
    deleteBandAction->setEnabled(hasBand);
    moveBandUpAction->setEnabled(hasBand && band > 0);
    moveBandDownAction->setEnabled(hasBand && document.band(band + 1));
}

// Chooses the band for a new object: the current one, else the first master data band, else band
// 0. Returns -1 for a template without bands, and addObject() and insertExpression() then add a
// band.
int DesignerWindow::Private::targetBand()
{
    if (document.band(canvas->currentBand()))
        return canvas->currentBand();
    const auto& bands = document.reportTemplate().bands;
    for (int i = 0; i < int(bands.size()); ++i)
        if (bands[i].kind == BandKind::MasterData)
            return i;
    return bands.empty() ? -1 : 0;
}

void DesignerWindow::Private::addObject(ObjectKind kind)
{
    QImage picture;
    if (kind == ObjectKind::Picture) {
        // The picture is asked for before the undo macro begins, so cancelling the choice leaves
        // no empty step on the stack.
        picture = designer::askForPicture(q, QStringLiteral("Рисунок из файла"),
                                          [this](const QString& message) { reportError(message); });
        if (picture.isNull())
            return;
    }
    // The macro joins a band that may have to be added and the new object into one undo step. Each
    // path from here on has to reach endMacro().
    QUndoStack* stack = document.undoStack();
    stack->beginMacro(QStringLiteral("Добавить: %1").arg(designer::objectKindTitle(kind)));
    int band = targetBand();
    if (band < 0)
        band = document.addBand(BandKind::MasterData);
    // The template is read again here, after the band may have been added, so that the index is
    // valid in its list of bands.
    ReportObject object =
        designer::makeObject(document.reportTemplate(), kind, document.reportTemplate().bands[band],
                             std::nullopt, document.newObjectData());
    if (!picture.isNull()) {
        // The pixel size serves merely as a ratio: a picture of 400 by 200 pixels in a box of 40
        // by 30 mm gives an object of 40 by 20 mm.
        object.as<PictureData>().picture = picture;
        // Keep the picture's proportions within the default width.
        object.rectMm.setSize(
            QSizeF(picture.size()).scaled(object.rectMm.size(), Qt::KeepAspectRatio));
    }
    const ObjectRef added = document.addObject(band, object);
    stack->endMacro();
    canvas->selectObject(added);
}

void DesignerWindow::Private::deleteSelection()
{
    // This has to be a copy: selecting the band below changes the canvas's own selection, while
    // removeObjects() still needs the old one.
    const auto selected = canvas->selectedObjects();
    if (!selected.empty()) {
        const int band = selected.front().band;
        // Selects the band that held the first object before the objects go, so the canvas does
        // not refer to removed objects and a band stays current.
        canvas->selectBand(band);
        document.removeObjects(selected);
        return;
    }
    // Without selected objects, the current band itself is deleted.
    const int band = canvas->currentBand();
    if (document.band(band)) {
        canvas->clearSelection();
        document.removeBand(band);
    }
}

// Appends the expression to the target if that is a text object; otherwise adds a new text object
// holding it. In the first case band and position play no part.
void DesignerWindow::Private::insertExpression(const QString& expression, ObjectRef target,
                                               int band, std::optional<QPointF> positionMm)
{
    if (const ReportObject* object = document.object(target);
        object && object->kind() == ObjectKind::Text) {
        // The edit is made on a copy and handed back through setObject(), so that the document
        // carries out the change under the given step name.
        ReportObject changed = *object;
        changed.as<TextData>().text += expression;
        document.setObject(target, changed,
                           QStringLiteral("%1: вставить %2").arg(object->name, expression));
        canvas->selectObject(target);
        return;
    }
    QUndoStack* stack = document.undoStack();
    stack->beginMacro(QStringLiteral("Вставить %1").arg(expression));
    // A band given by a drop is kept if it exists. Otherwise, as with the -1 from the field list,
    // targetBand() decides, and a template without bands gets a master data band within the same
    // undo step.
    if (!document.band(band))
        band = targetBand();
    if (band < 0)
        band = document.addBand(BandKind::MasterData);
    ReportObject object = designer::makeObject(document.reportTemplate(), ObjectKind::Text,
                                               document.reportTemplate().bands[band], positionMm,
                                               document.newObjectData());
    object.as<TextData>().text = expression;
    const ObjectRef added = document.addObject(band, object);
    stack->endMacro();
    canvas->selectObject(added);
}

// Runs the template as it stands in the designer, unsaved edits included, on the sample rows.
void DesignerWindow::Private::preview()
{
    Report report;
    report.setReportTemplate(document.reportTemplate());
    report.addDataSet(&data.sample);
    if (data.values)
        report.setValueHandler(data.values);
    // Preparation can fail in two ways, by a false result with a message or by a thrown AppError.
    // Both are reported, and the presenter is then not called.
    try {
        const PrepareResult prepared = report.prepareReport();
        if (!prepared) {
            reportError(QStringLiteral("Отчет не построен по шаблону:\n") + prepared.message());
            return;
        }
    } catch (const AppError& error) {
        reportError(error.message());
        return;
    }
    // The report is local to this method, so a presenter may use the reference only during the
    // call and has to copy what it wants to keep.
    previewPresenter(q, report.prepared());
}

void DesignerWindow::Private::saveAs()
{
    const QString file =
        QFileDialog::getSaveFileName(q, QStringLiteral("Сохранить шаблон как"), path,
                                     QStringLiteral("Шаблоны отчетов (*.fr3);;Все файлы (*)"));
    if (file.isEmpty())
        return;
    const QString previous = path;
    // save() writes to the current path, so the new one is set first and put back if writing
    // fails. As it is not empty here, save() does not call saveAs() again.
    path = file;
    if (!q->save())
        path = previous;
    q->updateTitle();
}

DesignerWindow::DesignerWindow(DesignerData data, QWidget* parent)
    : QMainWindow(parent), d(new Private(this, std::move(data)))
{
    setObjectName(QStringLiteral("DesignerWindow"));
    // A window of its own beside the main window: its own task-bar entry, never modal, and
    // closing the main window still ends the program.
    setWindowFlag(Qt::Window);
    setWindowModality(Qt::NonModal);
    setAttribute(Qt::WA_QuitOnClose, false);
    // The defaults are in place before buildUi() connects anything that could call them; the
    // setters can replace them later.
    d->saveQuestion = [](QWidget* parentWidget) {
        return QMessageBox::question(
            parentWidget, kTitle, QStringLiteral("Сохранить изменения в шаблоне?"),
            QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel, QMessageBox::Yes);
    };
    d->errorReporter = [](QWidget* parentWidget, const QString& message) {
        QMessageBox::critical(parentWidget, kTitle, message);
    };
    d->previewPresenter = [](QWidget* parentWidget, const PreparedReport& prepared) {
        // exec() returns once the dialog is closed, so the prepared report outlives the dialog
        // that shows it.
        PreviewDialog dialog(prepared, parentWidget);
        dialog.exec();
    };
    d->buildUi();
    openWithinScreen(this, QSize(1200, 850));
    updateTitle();
}

DesignerWindow::~DesignerWindow()
{
    delete d;
}

void DesignerWindow::openTemplate(const QString& templatePath)
{
    // A hidden window is not asked about: closing it has already settled its changes. If the user
    // cancels, the open template stays and the window comes to the front.
    if (isVisible() && !settleChanges()) {
        raise();
        activateWindow();
        return;
    }
    // The failure is kept until the window is shown, so the message appears over a visible
    // designer that holds an empty template.
    QString failure;
    TemplateText file;
    try {
        file = readTemplateFile(templatePath);
    } catch (const AppError& error) {
        failure = error.message();
        file = TemplateText{};
    }
    d->path = templatePath;
    // Copied before the template is moved into the document below. The selection is cleared in
    // between, as it refers to objects of the old template.
    d->savedTemplate = file.templ;
    d->canvas->clearSelection();
    d->document.reset(std::move(file.templ));
    d->document.setSavedText(std::move(file.text));
    updateTitle();
    // show() alone would leave a minimized window minimized.
    if (isMinimized())
        showNormal();
    else
        show();
    raise();
    activateWindow();
    if (!failure.isEmpty())
        d->reportError(failure);
}

QString DesignerWindow::templatePath() const
{
    return d->path;
}

const ReportTemplate& DesignerWindow::currentTemplate() const
{
    return d->document.reportTemplate();
}

bool DesignerWindow::isModified() const
{
    return d->document.isModified();
}

bool DesignerWindow::save()
{
    // saveAs() asks for a name and calls save() again with it. It returns nothing, so success is
    // read from the state: a cancelled dialog leaves the path empty, a failed write leaves the
    // document modified.
    if (d->path.isEmpty()) {
        d->saveAs();
        return !d->path.isEmpty() && !isModified();
    }
    try {
        // The text of the last load or save goes in, and the returned text replaces it. If
        // saveTemplate() throws, the assignment does not happen, and the saved template and the
        // clean mark stay as they were too.
        d->document.setSavedText(
            saveTemplate(d->document.reportTemplate(), d->path, d->document.savedText()));
    } catch (const AppError& error) {
        d->reportError(QStringLiteral("Шаблон не сохранен.\n%1").arg(error.message()));
        return false;
    }
    d->savedTemplate = d->document.reportTemplate();
    d->document.markSaved();
    statusBar()->showMessage(QStringLiteral("Шаблон сохранен: %1").arg(d->path), 5000);
    return true;
}

void DesignerWindow::setSaveQuestion(SaveQuestion question)
{
    d->saveQuestion = std::move(question);
}

void DesignerWindow::setErrorReporter(ErrorReporter reporter)
{
    d->errorReporter = std::move(reporter);
}

void DesignerWindow::setPreviewPresenter(PreviewPresenter presenter)
{
    d->previewPresenter = std::move(presenter);
}

// Returns true when the caller may go on to replace or close the template.
bool DesignerWindow::settleChanges()
{
    if (!isModified())
        return true;
    switch (d->saveQuestion(this)) {
    case QMessageBox::Yes:
        // A failed or cancelled save counts as "not settled", so the edits are not lost with the
        // window.
        return save();
    case QMessageBox::No:
        // The file stays as it was; the designer forgets the edits.
        d->canvas->clearSelection();
        d->document.reset(d->savedTemplate);
        return true;
    // Cancel, and whatever else a replaced question may return, keeps the edits.
    default:
        return false;
    }
}

void DesignerWindow::closeEvent(QCloseEvent* event)
{
    if (settleChanges())
        event->accept();
    else
        event->ignore();
}

void DesignerWindow::updateTitle()
{
    const QString file = QFileInfo(d->path).fileName();
    // Qt shows the [*] mark as an asterisk while the window is flagged modified, and hides it
    // otherwise. Both values go into one arg() call, so a percent sign followed by a digit in the
    // file name is not taken for a placeholder.
    setWindowTitle(file.isEmpty() ? kTitle + QStringLiteral("[*]")
                                  : QStringLiteral("%1 - %2[*]").arg(kTitle, file));
    setWindowModified(isModified());
}

} // namespace report
