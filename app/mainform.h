#pragma once

#include "carsparams.h"
#include "cataloguefilter.h"
#include "checklistmodel.h"
#include "dataset.h"
#include "kalvatrekautomation.h"
#include "preparedreport.h"
#include "runstop.h"
#include "selectionlistfile.h"
#include "settingsfile.h"

#include <QDate>
#include <QMainWindow>
#include <QPointer>
#include <functional>
#include <memory>
#include <vector>

class QAction;
class QComboBox;
class QDateEdit;
class QFileDialog;
class QFrame;
class QGroupBox;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QTimeEdit;
class CheckListView;
class SelectionLists;
class TAboutForm;
namespace report {
class DesignerWindow;
}

// The main window: the catalogue, the two selection lists, the period, the
// parameters and the progress panel. Its handlers hand over to the core libraries.
class TMainForm : public QMainWindow
{
    Q_OBJECT
public:
    // The dialogs the window shows, replaceable so tests can answer them.
    struct Dialogs
    {
        // A modal box with an empty title and a single OK button.
        std::function<void(const QString& text)> message;
        // The run's step failure box: caption "qqq", OK only.
        std::function<void(const QString& text)> stepFailure;
        // The application's standard error box.
        std::function<void(const QString& text)> error;
        // Returns the chosen file, or empty when cancelled.
        std::function<QString(QFileDialog& dialog)> chooseFile;
        // Shows a prepared report modally.
        std::function<void(const report::PreparedReport& prepared)> preview;
    };

    explicit TMainForm(QWidget* parent = nullptr);
    ~TMainForm() override;

    Dialogs& dialogs() { return m_dialogs; }
    // The local date the period presets count from; the system's date unless set.
    void setTodaySource(std::function<QDate()> today) { m_today = std::move(today); }
    // The dispatcher link; created on first use by LoadCarsList. Tests may inject one.
    void setAutomation(std::unique_ptr<IKalvatrekAutomation> automation);
    IKalvatrekAutomation* automation() const { return Automation.get(); }
    CheckListModel& catalogueModel() { return m_catalogue; }
    // The catalogue as cblCarsList shows it, narrowed by edFilter.
    CatalogueFilterModel& catalogueFilterModel() { return m_catalogueFilter; }
    CheckListModel& checkpointModel() { return m_checkpoints; }
    CheckListModel& visitorModel() { return m_visitors; }
    SelectionLists& selectionLists() { return *m_lists; }
    // The directory that holds Settings.xml, saves/ and templates/.
    QString programDir() const { return m_programDir; }
    void setProgramDir(const QString& dir) { m_programDir = dir; }

    // Handlers, by the names the window's users and maintainers know them.
    void FormShow();
    void FormCloseQuery(bool& canClose);
    // Lets digits and Backspace through; replaces anything else by the null character.
    static void txtRadiusKeyPress(QChar& key);
    void ExitClick();
    void N2Click();
    // The click on the item at row of list (any of the three; the row among all the list's
    // items, shown or not); a header click checks or unchecks its group.
    void cblClick(CheckListView* list, int row);
    void btnKTInClick();
    void btnKTOutClick();
    void btnVisitorsInClick();
    void btnVisitorsOutClick();
    void cmbPeriodTimeChange();
    void OpenFileClick();
    void SaveFileClick();
    void btnStartClick();
    void btnChangeClick();
    void GetReportValue(const QString& name, QVariant& value);

    void LoadCarsList();
    // 0 restores the settings and the default selection, 1 saves the settings.
    void ProcessSettings(int mode);
    void LoadSelection(const QString& fileName);
    // Saving throws AppError naming the file and the reason when it could not be written.
    void SaveSelection(const QString& fileName);

    // Runs a handler; an exception that escapes it is shown in the error box.
    void guarded(const std::function<void()>& handler);

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void buildControls();
    void buildMenu();
    void installDefaultDialogs();
    QLineEdit* makeParameterEdit(const QString& name, const QString& text, int maxLength);
    double periodBegin() const;
    double periodEnd() const;
    void resetProgressPanel();
    // Asks whether to abandon the running report; Yes requests the run's stop. False when
    // the question is already open or the stop already asked for.
    bool askToAbandonRun(bool closing);
    // The controls that start or change a run are disabled while one runs; the progress
    // panel stays as it is, and the menu's "Выход" leads to the question.
    void enableRunControls(bool enabled);
    // The period and parameters as the settings file stores them.
    StoredSettings windowSettings() const;

public:
    // Controls, named as the window's users and maintainers know them.
    QLabel* Label7 = nullptr;
    CheckListView* cblCarsList = nullptr;
    // Narrows the catalogue by number, model or group.
    QLineEdit* edFilter = nullptr;
    QGroupBox* GroupBox1 = nullptr;
    QComboBox* cmbPeriodTime = nullptr;
    QLabel* Label2 = nullptr;
    QLabel* Label3 = nullptr;
    QDateEdit* DateBegin = nullptr;
    QDateEdit* DateEnd = nullptr;
    QTimeEdit* TimeBegin = nullptr;
    QTimeEdit* TimeEnd = nullptr;
    QGroupBox* GroupBox3 = nullptr;
    CheckListView* cblKT = nullptr;
    QPushButton* btnKTIn = nullptr;
    QPushButton* btnKTOut = nullptr;
    QGroupBox* GroupBox2 = nullptr;
    CheckListView* cblVisitors = nullptr;
    QPushButton* btnVisitorsIn = nullptr;
    QPushButton* btnVisitorsOut = nullptr;
    QGroupBox* GroupBox4 = nullptr;
    QLabel* Label1 = nullptr;
    QLineEdit* txtRadius = nullptr;
    QLabel* Label4 = nullptr;
    QLineEdit* txtRadiusPlus = nullptr;
    QLabel* Label6 = nullptr;
    QLineEdit* txtStepTime = nullptr;
    QPushButton* btnStart = nullptr;
    QPushButton* btnChange = nullptr;
    QGroupBox* GroupBox5 = nullptr;
    QLabel* Label5 = nullptr;
    QLabel* lblMessage = nullptr;
    QFrame* Bevel1 = nullptr;
    QLabel* Label8 = nullptr;
    QLabel* lblTK = nullptr;
    QLabel* Label9 = nullptr;
    QLabel* lblVisitor = nullptr;
    QProgressBar* ProgressBar1 = nullptr;
    QLabel* Image1 = nullptr;
    QAction* File = nullptr;
    QAction* OpenFile = nullptr;
    QAction* SaveFile = nullptr;
    QAction* N1 = nullptr;
    QAction* Exit = nullptr;
    QAction* N2 = nullptr;
    QFileDialog* OpenDialog1 = nullptr;
    QFileDialog* SaveDialog1 = nullptr;
    // The run's data set (kResultDataSetName) and the template designer.
    report::DataSet DBDataset;
    QPointer<report::DesignerWindow> frxDesigner1;
    QPointer<TAboutForm> AboutForm;

private:
    Dialogs m_dialogs;
    std::function<QDate()> m_today = &QDate::currentDate;
    QString m_programDir;
    std::unique_ptr<IKalvatrekAutomation> Automation;
    std::unique_ptr<HrCheckPrompt> m_hrCheckPrompt;
    std::vector<std::unique_ptr<TCarsParams>> m_records;
    CheckListModel m_catalogue;
    CheckListModel m_checkpoints;
    CheckListModel m_visitors;
    CatalogueFilterModel m_catalogueFilter;
    std::unique_ptr<SelectionLists> m_lists;
    bool m_shown = false;
    bool m_running = false;
    bool m_closeAfterRun = false;
    bool m_askingToAbandon = false;
    RunStop m_runStop;
    // What the window showed after a start that could not apply the stored settings and
    // selection (the dispatcher failed): the close rewrites a file only when the user has
    // changed what it holds since.
    struct StartState
    {
        StoredSettings settings;
        SelectionDevices selection;
    };
    std::optional<StartState> m_unappliedStart;
};
