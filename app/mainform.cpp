/*
 * Builds the main window in code and connects its controls to the catalogue, the two selection
 * lists, the settings and the report run. Button and menu handlers pass through guarded(), which
 * turns an exception into an error box. List clicks are mapped to model rows and handed to the
 * shared selection logic in m_lists. Loading waits for the first show event, and saving happens on
 * close, so a start that failed halfway is remembered and does not overwrite stored values. While
 * a run is going, closing the window or pressing Escape asks whether to abandon it.
 */
#include "mainform.h"

#include "aboutform.h"
#include "apperror.h"
#include "cataloguelist.h"
#include "checklistview.h"
#include "daynumber.h"
#include "designerwindow.h"
#include "digitsvalidator.h"
#include "elidedlabel.h"
#include "emblem.h"
#include "errormessage.h"
#include "filedialogdates.h"
#include "formhelpers.h"
#include "meetingreport.h"
#include "messageboxes.h"
#include "outputfile.h"
#include "periodpresets.h"
#include "previewdialog.h"
#include "programpaths.h"
#include "screenfit.h"
#include "sectiontyping.h"
#include "selectionlists.h"

#include <QAbstractProxyModel>
#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QCoreApplication>
#include <QDateEdit>
#include <QFileDialog>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QScopeGuard>
#include <QScreen>
#include <QScrollArea>
#include <QTimeEdit>

namespace {
// The size of the client area without the menu bar; the fixed positions in buildControls are laid
// out against it.
constexpr int kClientWidth = 608;
constexpr int kClientHeight = 703;

// The later families stand in where Tahoma is not installed.
QFont tahoma(int pixelSize, bool bold = false)
{
    return pixelFont({QStringLiteral("Tahoma"), QStringLiteral("Liberation Sans"),
                      QStringLiteral("DejaVu Sans")},
                     pixelSize, bold);
}
} // namespace

// The callback given to the selection lists looks up m_dialogs.message when it is called, not now.
// It therefore works although the dialogs are installed only in the body, and it follows a later
// replacement.
TMainForm::TMainForm(QWidget* parent)
    : QMainWindow(parent), m_programDir(QCoreApplication::applicationDirPath()),
      m_hrCheckPrompt(std::make_unique<MessageBoxHrCheckPrompt>(this)),
      m_lists(std::make_unique<SelectionLists>(
          m_catalogue, m_checkpoints, m_visitors,
          [this](const QString& text) { m_dialogs.message(text); }))
{
    setObjectName(QStringLiteral("MainForm"));
    setWindowTitle(QStringLiteral("Velmora - Kalvatrek: Отчет по мобильным контрольным точкам"));
    setWindowIcon(::windowIcon());
    // With CustomizeWindowHint only the listed title bar parts are asked for. The maximize button
    // is left out, which suits a window of fixed size.
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                   Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                   Qt::WindowCloseButtonHint);
    setFont(tahoma(11));
    installDefaultDialogs();
    DBDataset.userName = kResultDataSetName;

    buildControls();
    buildMenu();
    // The designed size: on a screen without room for it the window is made smaller, and its
    // controls scroll.
    setFixedSize(kClientWidth, kClientHeight + menuBar()->sizeHint().height());
    // Fitting comes before centring, because the centre is computed from the window's final size.
    fitToScreen(this);
    if (const QScreen* screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());
}

TMainForm::~TMainForm()
{
    // Done in the body, while the form's members still exist. Deleting a null pointer does
    // nothing, so a designer that was never opened needs no check.
    delete frxDesigner1.data();
}

// Fills the m_dialogs functions with real boxes. The rest of the form talks to the user through
// them, so replacing one function changes that kind of dialog everywhere it is used.
void TMainForm::installDefaultDialogs()
{
    m_dialogs.message = [this](const QString& text) { showPlainMessage(this, text); };
    m_dialogs.stepFailure = [this](const QString& text) {
        showPlainMessage(this, text, QStringLiteral("qqq"));
    };
    m_dialogs.error = [this](const QString& text) { showErrorBox(this, text); };
    m_dialogs.preview = [this](const report::PreparedReport& prepared) {
        // The map files are made from the run's data set, which outlives the dialog.
        registerMeetingMapWriters();
        // The dialog lives on the stack and exec() blocks until it is closed, so the references to
        // the report and the data set stay valid for its whole life.
        report::PreviewDialog preview(prepared, this, {}, &DBDataset);
        preview.exec();
    };
    // An empty string means that the user cancelled or that nothing was selected.
    m_dialogs.chooseFile = [](QFileDialog& dialog) {
        return dialog.exec() == QDialog::Accepted && !dialog.selectedFiles().isEmpty()
                   ? dialog.selectedFiles().constFirst()
                   : QString();
    };
}

// GroupBox4 must exist already, as it becomes the parent. The text is passed to the constructor,
// so it is in place when the validator reads it as the program's own text.
QLineEdit* TMainForm::makeParameterEdit(const QString& name, const QString& text, int maxLength)
{
    auto* edit = new QLineEdit(text, GroupBox4);
    edit->setObjectName(name);
    edit->setAlignment(Qt::AlignCenter);
    edit->setFont(tahoma(13));
    edit->setMaxLength(maxLength);
    // Drops are refused outright, and dragging is off so that a selection cannot be moved out with
    // the mouse.
    edit->setAcceptDrops(false);
    edit->setDragEnabled(false);
    // Pasted text too takes digits only.
    edit->setValidator(new AddedDigitsValidator(edit));
    // Key presses and middle clicks reach eventFilter() first, before the validator sees any
    // change.
    edit->installEventFilter(this);
    // A stored text longer than the limit raises it; it comes back as the user shortens it.
    connect(edit, &QLineEdit::textEdited, edit, [edit, maxLength] {
        // With a limit of 3 and a text of 5 characters the limit stays 5; deleting one makes it 4,
        // and it never goes below 3.
        edit->setMaxLength(qMax(maxLength, static_cast<int>(edit->text().size())));
    });
    return edit;
}

// The order matters: a group box is made before its children, and both selection boxes before
// their titles are passed to the catalogue. The local lambdas hold the wiring that similar
// controls share. Object names match the member names.
void TMainForm::buildControls()
{
    auto* scroller = new QScrollArea(this);
    scroller->setObjectName(QStringLiteral("ClientScroll"));
    scroller->setFrameShape(QFrame::NoFrame);
    auto* client = new QWidget(scroller);
    client->setObjectName(QStringLiteral("ClientArea"));
    // The fixed size keeps the layout intact: in a smaller window the scroll area shows scroll
    // bars and does not squeeze the controls.
    client->setFixedSize(kClientWidth, kClientHeight);
    scroller->setWidget(client);
    setCentralWidget(scroller);

    const auto label = placedLabel;
    // The handler is a member function pointer called through guarded(), so a button's handler may
    // throw freely.
    const auto button = [this](QWidget* parent, const QString& name, const QString& text,
                               const QRect& geometry, void (TMainForm::*handler)()) {
        auto* result = new QPushButton(text, parent);
        result->setObjectName(name);
        result->setGeometry(geometry);
        result->setAutoDefault(false);
        connect(result, &QPushButton::clicked, this,
                [this, handler] { guarded([&] { (this->*handler)(); }); });
        return result;
    };
    const auto checkList = [this](QWidget* parent, const QString& name, QAbstractItemModel& model,
                                  const QRect& geometry) {
        auto* list = new CheckListView(parent);
        list->setObjectName(name);
        list->setModel(&model);
        list->setGeometry(geometry);
        connect(list, &CheckListView::itemClicked, this, [this, list](const QModelIndex& index) {
            // The catalogue view shows a filtered model, while cblClick() expects a row of the
            // model beneath. If the filter leaves only catalogue row 7, the view reports row 0 and
            // the mapping gives 7. The other two lists have no proxy, and their rows are used as
            // they are.
            const auto* filter = qobject_cast<const QAbstractProxyModel*>(index.model());
            const int row = filter ? filter->mapToSource(index).row() : index.row();
            guarded([&] { cblClick(list, row); });
        });
        return list;
    };

    // Left column: the catalogue, with its filter above it, above the progress panel.
    edFilter = new QLineEdit(client);
    edFilter->setObjectName(QStringLiteral("edFilter"));
    edFilter->setPlaceholderText(QStringLiteral("Поиск: номер, модель или группа"));
    edFilter->setClearButtonEnabled(true);
    edFilter->setGeometry(8, 8, 250, 24);
    m_catalogueFilter.setSourceModel(&m_catalogue);
    // Lets the selection lists ask the filter whether a catalogue row is shown at that moment; the
    // answer is not stored, so it follows the filter text.
    m_lists->setCatalogueShown([this](int row) { return m_catalogueFilter.isShown(row); });
    cblCarsList =
        checkList(client, QStringLiteral("cblCarsList"), m_catalogueFilter, QRect(8, 36, 250, 500));
    connect(edFilter, &QLineEdit::textChanged, this,
            [this](const QString& text) { m_catalogueFilter.setFilterText(text); });
    // Down or Enter in the filter goes on to the list.
    edFilter->installEventFilter(this);

    GroupBox5 = new QGroupBox(QStringLiteral("Прогресс выполнения"), client);
    GroupBox5->setObjectName(QStringLiteral("GroupBox5"));
    GroupBox5->setGeometry(8, 544, 250, 151);
    Label5 = label(GroupBox5, QStringLiteral("Label5"), QStringLiteral("Текущее действие:"),
                   QRect(8, 18, 234, 16));
    // The value labels cut a long text at its end and show it whole as their tooltip.
    const auto valueLabel = [](QWidget* parent, const QString& name, const QRect& geometry) {
        auto* result = new ElidedLabel(parent);
        result->setObjectName(name);
        result->setGeometry(geometry);
        return result;
    };
    lblMessage = valueLabel(GroupBox5, QStringLiteral("lblMessage"), QRect(8, 36, 234, 16));
    lblMessage->setText(QStringLiteral("Ожидание"));
    lblMessage->setAlignment(Qt::AlignCenter);
    Bevel1 = new QFrame(GroupBox5);
    Bevel1->setObjectName(QStringLiteral("Bevel1"));
    Bevel1->setFrameShape(QFrame::HLine);
    Bevel1->setFrameShadow(QFrame::Sunken);
    Bevel1->setGeometry(8, 56, 234, 4);
    Label8 = label(GroupBox5, QStringLiteral("Label8"), QStringLiteral("Текущее ТК:"),
                   QRect(8, 66, 120, 16));
    lblTK = valueLabel(GroupBox5, QStringLiteral("lblTK"), QRect(128, 66, 114, 16));
    Label9 = label(GroupBox5, QStringLiteral("Label9"), QStringLiteral("Текущий посетитель:"),
                   QRect(8, 88, 120, 16));
    lblVisitor = valueLabel(GroupBox5, QStringLiteral("lblVisitor"), QRect(128, 88, 114, 16));
    ProgressBar1 = new QProgressBar(GroupBox5);
    ProgressBar1->setObjectName(QStringLiteral("ProgressBar1"));
    ProgressBar1->setGeometry(8, 116, 234, 20);
    ProgressBar1->setTextVisible(false);
    // Called only now because it writes to the labels and the bar created above.
    resetProgressPanel();

    // Right column, top to bottom.
    const int x = 266;
    const int width = kClientWidth - x - 8;
    Label7 = label(client, QStringLiteral("Label7"), QStringLiteral("ОТЧЕТ ПО МОБИЛЬНЫМ КТ"),
                   QRect(x, 8, width, 30));
    Label7->setFont(pixelFont(
        {QStringLiteral("Arial"), QStringLiteral("Liberation Sans"), QStringLiteral("DejaVu Sans")},
        20, true));
    Label7->setAlignment(Qt::AlignCenter);

    GroupBox1 = new QGroupBox(QStringLiteral("Выбор периода"), client);
    GroupBox1->setObjectName(QStringLiteral("GroupBox1"));
    GroupBox1->setGeometry(x, 44, width, 112);
    cmbPeriodTime = new QComboBox(GroupBox1);
    cmbPeriodTime->setObjectName(QStringLiteral("cmbPeriodTime"));
    cmbPeriodTime->setEditable(false);
    cmbPeriodTime->addItems(periodPresetNames());
    cmbPeriodTime->setCurrentIndex(0);
    cmbPeriodTime->setGeometry(10, 20, width - 20, 24);
    // activated comes from the user's choice only, also when the same entry is picked again.
    // Setting the index from code does not run the handler.
    connect(cmbPeriodTime, &QComboBox::activated, this,
            [this] { guarded([&] { cmbPeriodTimeChange(); }); });

    const auto dateEdit = [&](const QString& name, int top) {
        auto* edit = new QDateEdit(QDate::currentDate(), GroupBox1);
        edit->setObjectName(name);
        edit->setCalendarPopup(true);
        edit->setDisplayFormat(QStringLiteral("dd.MM.yyyy"));
        edit->setGeometry(34, top, 150, 24);
        typeOverSections(edit);
        return edit;
    };
    const auto timeEdit = [&](const QString& name, int top) {
        auto* edit = new QTimeEdit(QTime(0, 0), GroupBox1);
        edit->setObjectName(name);
        edit->setDisplayFormat(QStringLiteral("H:mm"));
        // The date field ends at 34 + 150 = 184, so this one starts 8 further on. Its width of 334
        // - 202 = 132 ends it at 324, 10 short of the box's edge.
        edit->setGeometry(192, top, width - 202, 24);
        typeOverSections(edit);
        return edit;
    };
    Label2 = label(GroupBox1, QStringLiteral("Label2"), QStringLiteral("с"), QRect(14, 52, 18, 24));
    DateBegin = dateEdit(QStringLiteral("DateBegin"), 52);
    TimeBegin = timeEdit(QStringLiteral("TimeBegin"), 52);
    Label3 =
        label(GroupBox1, QStringLiteral("Label3"), QStringLiteral("по"), QRect(14, 82, 18, 24));
    DateEnd = dateEdit(QStringLiteral("DateEnd"), 82);
    TimeEnd = timeEdit(QStringLiteral("TimeEnd"), 82);

    // Builds one selection box with its two buttons and its list. The list and button pointers are
    // taken by reference, so the form's members are filled in here; they must not be used before
    // the call.
    const auto selectionBox = [&](const QString& boxName, const QString& caption, int top,
                                  const QString& listName, CheckListModel& model,
                                  CheckListView*& list, QPushButton*& in, const QString& inName,
                                  void (TMainForm::*inHandler)(), QPushButton*& out,
                                  const QString& outName, void (TMainForm::*outHandler)()) {
        auto* box = new QGroupBox(caption, client);
        box->setObjectName(boxName);
        box->setGeometry(x, top, width, 148);
        in = button(box, inName, QStringLiteral(">>"), QRect(8, 30, 36, 28), inHandler);
        out = button(box, outName, QStringLiteral("<<"), QRect(8, 66, 36, 28), outHandler);
        list = checkList(box, listName, model, QRect(50, 20, width - 58, 120));
        return box;
    };
    GroupBox3 = selectionBox(QStringLiteral("GroupBox3"), QStringLiteral("Контрольные точки"), 162,
                             QStringLiteral("cblKT"), m_checkpoints, cblKT, btnKTIn,
                             QStringLiteral("btnKTIn"), &TMainForm::btnKTInClick, btnKTOut,
                             QStringLiteral("btnKTOut"), &TMainForm::btnKTOutClick);
    GroupBox2 = selectionBox(QStringLiteral("GroupBox2"), QStringLiteral("Посетители"), 316,
                             QStringLiteral("cblVisitors"), m_visitors, cblVisitors, btnVisitorsIn,
                             QStringLiteral("btnVisitorsIn"), &TMainForm::btnVisitorsInClick,
                             btnVisitorsOut, QStringLiteral("btnVisitorsOut"),
                             &TMainForm::btnVisitorsOutClick);
    // The titles are what the catalogue gets as the names of the holders, so a changed caption
    // changes them too.
    m_catalogue.markVehiclesHeldBy(m_checkpoints, GroupBox3->title());
    m_catalogue.markVehiclesHeldBy(m_visitors, GroupBox2->title());

    GroupBox4 = new QGroupBox(QStringLiteral("Параметры расчета"), client);
    GroupBox4->setObjectName(QStringLiteral("GroupBox4"));
    GroupBox4->setGeometry(x, 470, width, 104);
    // 334 - 70 = 264, so a field 60 wide ends at 324. The labels start at 10 and are 250 wide,
    // which leaves 4 before the field.
    const int editX = width - 70;
    Label1 = label(GroupBox4, QStringLiteral("Label1"), QStringLiteral("Радиус КТ, м:"),
                   QRect(10, 20, editX - 14, 22));
    // The text given here is the value shown until settings are applied on the first show; the
    // last argument is the usual length limit.
    txtRadius = makeParameterEdit(QStringLiteral("txtRadius"), QStringLiteral("100"), 5);
    txtRadius->setGeometry(editX, 18, 60, 24);
    Label4 =
        label(GroupBox4, QStringLiteral("Label4"),
              QStringLiteral("Удержание контрольной точки, м:"), QRect(10, 48, editX - 14, 22));
    txtRadiusPlus = makeParameterEdit(QStringLiteral("txtRadiusPlus"), QStringLiteral("20"), 3);
    txtRadiusPlus->setGeometry(editX, 46, 60, 24);
    Label6 = label(GroupBox4, QStringLiteral("Label6"), QStringLiteral("Приращение времени, с:"),
                   QRect(10, 76, editX - 14, 22));
    txtStepTime = makeParameterEdit(QStringLiteral("txtStepTime"), QStringLiteral("10"), 3);
    txtStepTime->setGeometry(editX, 74, 60, 24);

    // Each button is 334 / 2 - 4 = 163 wide: this one covers 266 to 429 and the next starts at
    // 437, a gap of 8.
    btnStart = button(client, QStringLiteral("btnStart"), QStringLiteral("Сформировать"),
                      QRect(x, 582, width / 2 - 4, 32), &TMainForm::btnStartClick);
    btnChange =
        button(client, QStringLiteral("btnChange"), QStringLiteral("Редакт. шаблон"),
               QRect(x + width / 2 + 4, 582, width / 2 - 4, 32), &TMainForm::btnChangeClick);
    btnStart->setFont(tahoma(13, true));
    btnChange->setFont(tahoma(13, true));

    Image1 = new QLabel(client);
    Image1->setObjectName(QStringLiteral("Image1"));
    Image1->setGeometry(kClientWidth - 8 - 80, 620, 80, 78);
    Image1->setPixmap(drawEmblem(QSize(78, 78)));
    Image1->setAlignment(Qt::AlignRight | Qt::AlignBottom);

    // Both dialogs are made once, with the form as parent, and kept, so they can be shown
    // repeatedly.
    const auto fileDialog = [this](const QString& name, QFileDialog::AcceptMode mode) {
        auto* dialog = new QFileDialog(this);
        dialog->setObjectName(name);
        dialog->setNameFilter(QStringLiteral("Файлы XML(*.xml)"));
        dialog->setDefaultSuffix(QStringLiteral("xml"));
        dialog->setAcceptMode(mode);
        dialog->setSizeGripEnabled(true);
        showDatesInDefaultLocale(dialog);
        return dialog;
    };
    OpenDialog1 = fileDialog(QStringLiteral("OpenDialog1"), QFileDialog::AcceptOpen);
    OpenDialog1->setFileMode(QFileDialog::ExistingFile);
    OpenDialog1->setOption(QFileDialog::ReadOnly, false);
    SaveDialog1 = fileDialog(QStringLiteral("SaveDialog1"), QFileDialog::AcceptSave);
    SaveDialog1->setFileMode(QFileDialog::AnyFile);
    // With this option the dialog returns the name of an existing file without asking about it.
    SaveDialog1->setOption(QFileDialog::DontConfirmOverwrite, true);
}

void TMainForm::buildMenu()
{
    QMenu* fileMenu = menuBar()->addMenu(QStringLiteral("Файл"));
    File = fileMenu->menuAction();
    File->setObjectName(QStringLiteral("File"));
    const auto item = [this](QMenu* menu, const QString& name, const QString& caption,
                             const QKeySequence& shortcut, void (TMainForm::*handler)()) {
        QAction* action = menu->addAction(caption);
        action->setObjectName(name);
        // An empty sequence, as Exit passes, leaves the action without a shortcut.
        action->setShortcut(shortcut);
        connect(action, &QAction::triggered, this,
                [this, handler] { guarded([&] { (this->*handler)(); }); });
        return action;
    };
    OpenFile = item(fileMenu, QStringLiteral("OpenFile"), QStringLiteral("Открыть..."),
                    QKeySequence(QStringLiteral("Ctrl+O")), &TMainForm::OpenFileClick);
    SaveFile = item(fileMenu, QStringLiteral("SaveFile"), QStringLiteral("Сохранить..."),
                    QKeySequence(QStringLiteral("Ctrl+S")), &TMainForm::SaveFileClick);
    N1 = fileMenu->addAction(QStringLiteral("------------------"));
    N1->setObjectName(QStringLiteral("N1"));
    // This entry is only a drawn line of dashes; disabled, it cannot be chosen.
    N1->setEnabled(false);
    Exit = item(fileMenu, QStringLiteral("Exit"), QStringLiteral("Выход"), QKeySequence(),
                &TMainForm::ExitClick);
    N2 = menuBar()->addAction(QStringLiteral("О программе"));
    N2->setObjectName(QStringLiteral("N2"));
    connect(N2, &QAction::triggered, this, [this] { guarded([&] { N2Click(); }); });
}

// Runs a handler and reports whatever it throws. Handlers are called from Qt's signals and events,
// and an exception must not travel through Qt's event loop. The caller is not told of a failure;
// showEvent() uses a flag of its own to find out.
void TMainForm::guarded(const std::function<void()>& handler)
{
    try {
        handler();
    } catch (...) {
        m_dialogs.error(currentExceptionMessage());
    }
}

// Takes ownership. To be used for the first load it must be set before the window is first shown,
// because LoadCarsList() creates the default object when none is there.
void TMainForm::setAutomation(std::unique_ptr<IKalvatrekAutomation> automation)
{
    Automation = std::move(automation);
}

void TMainForm::showEvent(QShowEvent* event)
{
    QMainWindow::showEvent(event);
    // Show events come again when a hidden window reappears. The flag is set before FormShow()
    // runs, so the start is attempted once even if it fails.
    if (m_shown)
        return;
    m_shown = true;
    bool applied = false;
    guarded([&] {
        FormShow();
        // Reached only if FormShow() did not throw. Otherwise the values on screen are recorded
        // below, as the baseline against which FormCloseQuery() finds the user's own changes.
        applied = true;
    });
    if (!applied)
        m_unappliedStart =
            StartState{windowSettings(), selectionDevices(m_checkpoints, m_visitors)};
}

// Today's dates go in first, so that settings applied afterwards can replace them. If loading the
// vehicles throws, the settings are not applied and showEvent() treats the start as failed.
void TMainForm::FormShow()
{
    const QDate today = m_today();
    DateBegin->setDate(today);
    DateEnd->setDate(today);
    LoadCarsList();
    ProcessSettings(0);
}

// Keeps an automation object that is already there. The leading :: on the call below picks the
// free function; without it the name would mean this method, which takes no arguments.
void TMainForm::LoadCarsList()
{
    if (!Automation)
        Automation = std::make_unique<TKalvatrekAutomation>(
            *m_hrCheckPrompt, TKalvatrekAutomation::besideExecutable());
    ::LoadCarsList(*Automation, m_catalogue, m_records);
}

void TMainForm::closeEvent(QCloseEvent* event)
{
    // A run is abandoned before the window closes; one the user lets go on keeps it open.
    if (m_running) {
        // Once a stop is requested, closing again asks nothing and just marks the window to close
        // after the run. The event is ignored in either case, since the run is still on the stack.
        if (m_runStop.requested() || askToAbandonRun(true))
            m_closeAfterRun = true;
        event->ignore();
        return;
    }
    // The designer settles its unsaved changes first, before anything is saved; Cancel
    // there keeps both windows open.
    if (frxDesigner1 && frxDesigner1->isVisible() && !frxDesigner1->close()) {
        event->ignore();
        return;
    }
    bool canClose = true;
    guarded([&] { FormCloseQuery(canClose); });
    if (canClose)
        event->accept();
    else
        event->ignore();
}

void TMainForm::keyPressEvent(QKeyEvent* event)
{
    // Escape has this meaning only during a run; otherwise it goes on to the base class.
    if (m_running && event->key() == Qt::Key_Escape) {
        askToAbandonRun(false);
        event->accept();
        return;
    }
    QMainWindow::keyPressEvent(event);
}

// Returns true only if the user agrees in this very call. A question already open or a stop
// already requested gives false without a second box.
bool TMainForm::askToAbandonRun(bool closing)
{
    if (m_askingToAbandon || m_runStop.requested())
        return false;
    m_askingToAbandon = true;
    // box->exec() runs its own event loop, so another Escape or close can arrive while the box is
    // open; the flag turns those away. The guard clears it on every way out, an exception
    // included.
    const auto asked = qScopeGuard([this] { m_askingToAbandon = false; });
    const auto box = yesNoQuestionBox(
        this, closing ? QStringLiteral("Прервать построение отчёта и закрыть программу?")
                      : QStringLiteral("Прервать построение отчёта?"));
    box->setObjectName(QStringLiteral("AbandonRunQuestion"));
    if (box->exec() != QMessageBox::Yes)
        return false;
    // This only sets the request; the run itself has to notice it and stop.
    m_runStop.request();
    return true;
}

void TMainForm::enableRunControls(bool enabled)
{
    // The casts give the list one common element type, which the loop needs. The filter field and
    // the Exit entry are not in these lists, so a close can still be asked for during a run.
    for (QWidget* control : {static_cast<QWidget*>(cblCarsList), static_cast<QWidget*>(GroupBox1),
                             static_cast<QWidget*>(GroupBox3), static_cast<QWidget*>(GroupBox2),
                             static_cast<QWidget*>(GroupBox4), static_cast<QWidget*>(btnStart),
                             static_cast<QWidget*>(btnChange)})
        control->setEnabled(enabled);
    for (QAction* action : {OpenFile, SaveFile, N2})
        action->setEnabled(enabled);
}

void TMainForm::FormCloseQuery(bool& /*canClose*/)
{
    // A file that could not be saved is reported, in one box for both; the close goes on.
    QStringList failures;
    // Collects a failure and carries on, so a settings file that cannot be written does not keep
    // the selection from being saved.
    const auto save = [&](const std::function<void()>& write) {
        try {
            write();
        } catch (...) {
            failures << currentExceptionMessage();
        }
    };
    // Never replace stored values by defaults the start showed in their place: after such a
    // start only what the user changed is written.
    save([&] {
        if (!m_unappliedStart) {
            ProcessSettings(1);
            return;
        }
        QString failure;
        // False with an empty failure text is not treated as an error; only a reported reason is
        // thrown, to be gathered by save().
        if (!updateSettingsFile(settingsFilePath(m_programDir),
                                changedValues(m_unappliedStart->settings, windowSettings()),
                                &failure) &&
            !failure.isEmpty())
            throw AppError(failure);
    });
    // After a normal start the selection is written each time. After a failed one it is written
    // only if it differs from what the start left, so an untouched list does not replace the
    // stored one.
    if (!m_unappliedStart ||
        m_unappliedStart->selection != selectionDevices(m_checkpoints, m_visitors))
        save([&] { SaveSelection(defaultSelectionPath(m_programDir)); });
    if (!failures.isEmpty())
        m_dialogs.error(failures.join(QLatin1Char('\n')));
}

// Refuses a key by setting it to the null character, which eventFilter() then checks. Digits and
// code 8, the backspace, pass: '7' stays as it is and 'a' becomes null.
void TMainForm::txtRadiusKeyPress(QChar& key)
{
    const ushort code = key.unicode();
    if (!((code >= '0' && code <= '9') || code == 8))
        key = QChar(0);
}

// Returning true swallows the event; false lets the field handle it. Fields other than the filter
// and the three parameters are left to the base class.
bool TMainForm::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == edFilter && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key != Qt::Key_Down && key != Qt::Key_Return && key != Qt::Key_Enter)
            return false;
        // The current item, or the first one, selected.
        QModelIndex target = cblCarsList->currentIndex();
        // With no rows left by the filter, index(0, 0) is invalid as well; the selection is then
        // left alone but the focus still moves.
        if (!target.isValid())
            target = m_catalogueFilter.index(0, 0);
        if (target.isValid())
            cblCarsList->selectionModel()->setCurrentIndex(target,
                                                           QItemSelectionModel::ClearAndSelect);
        cblCarsList->setFocus(Qt::OtherFocusReason);
        return true;
    }
    const bool parameterEdit =
        watched == txtRadius || watched == txtRadiusPlus || watched == txtStepTime;
    if (!parameterEdit)
        return QMainWindow::eventFilter(watched, event);
    switch (event->type()) {
    case QEvent::KeyPress: {
        auto* keyEvent = static_cast<QKeyEvent*>(event);
        // Swallowed here, before the single-character test, so that neither shortcut reaches the
        // field.
        if (keyEvent->matches(QKeySequence::Paste) || keyEvent->matches(QKeySequence::Cut))
            return true;
        const QString text = keyEvent->text();
        const int code = keyEvent->key();
        // Arrow keys have an empty text and pass. Delete and Tab can carry a one-character control
        // text, which the digit test would refuse, so they are named explicitly.
        if (text.size() != 1 || code == Qt::Key_Delete || code == Qt::Key_Tab ||
            code == Qt::Key_Backtab)
            return false; // navigation and editing keys type no character
        QChar key = text.at(0);
        txtRadiusKeyPress(key);
        return key.isNull();
    }
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonPress:
        // A middle click would paste the X11 selection.
        return static_cast<QMouseEvent*>(event)->button() == Qt::MiddleButton;
    default:
        return false;
    }
}

void TMainForm::ExitClick()
{
    // Goes through closeEvent(), so the questions about a run and the designer, and the saving,
    // apply here as well.
    close();
}

void TMainForm::N2Click()
{
    auto* dialog = new TAboutForm(this);
    AboutForm = dialog;
    // exec() returns only when the dialog is closed, so it can be deleted straight after.
    dialog->exec();
    delete dialog;
}

// The list decides which model the row belongs to; any list that is neither of the two compared
// counts as the visitors. The row must already be a row of that model, not of the filter.
void TMainForm::cblClick(CheckListView* list, int row)
{
    CheckListModel& model = list == cblCarsList ? m_catalogue
                            : list == cblKT     ? m_checkpoints
                                                : m_visitors;
    m_lists->cblClick(model, row);
}

void TMainForm::btnKTInClick()
{
    // Both pairs of buttons use the same two operations; only the target model passed to them
    // differs.
    m_lists->AddCheckedCars(m_checkpoints);
}
void TMainForm::btnKTOutClick()
{
    m_lists->RemoveCheckedCars(m_checkpoints);
}
void TMainForm::btnVisitorsInClick()
{
    m_lists->AddCheckedCars(m_visitors);
}
void TMainForm::btnVisitorsOutClick()
{
    m_lists->RemoveCheckedCars(m_visitors);
}

// Date and time come from two separate fields and are joined here into one number. periodEnd()
// does the same, so the two results are on one scale.
double TMainForm::periodBegin() const
{
    return daynumber::fromDateAndTime(DateBegin->date(), TimeBegin->time());
}

double TMainForm::periodEnd() const
{
    return daynumber::fromDateAndTime(DateEnd->date(), TimeEnd->time());
}

void TMainForm::resetProgressPanel()
{
    lblMessage->setText(QStringLiteral("Ожидание"));
    lblTK->clear();
    lblVisitor->clear();
    // An empty bar: a run over a grid without times leaves the range 0..0, which draws busy.
    ProgressBar1->setRange(0, 100);
    // Set after the range, because the bar ignores a value that lies outside its current limits.
    ProgressBar1->setValue(0);
}
