// The window's handlers that hand over to the settings, the meeting run and the report.
#include "mainform.h"

#include "apperror.h"
#include "checklistview.h"
#include "datetimetext.h"
#include "daynumber.h"
#include "designerwindow.h"
#include "mapbackground.h"
#include "meetingreport.h"
#include "periodpresets.h"
#include "previewdialog.h"
#include "programpaths.h"
#include "reportengine.h"
#include "reportvariables.h"
#include "runpipeline.h"
#include "sampleresults.h"
#include "selectionlistfile.h"
#include "selectionlists.h"
#include "settingsfile.h"
#include "templatefile.h"

#include <QApplication>
#include <QComboBox>
#include <QCoreApplication>
#include <QDateEdit>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QProgressBar>
#include <QScopeGuard>
#include <QTimeEdit>
#include <new>
#include <utility>

namespace {

// The window's controls as the settings file restores them.
class WindowSettingsTarget : public SettingsTarget
{
public:
    explicit WindowSettingsTarget(TMainForm& form) : m_form(form) {}
    int periodIndex() const override { return m_form.cmbPeriodTime->currentIndex(); }
    void selectPeriodIndex(int index) override
    {
        const QSignalBlocker quiet(m_form.cmbPeriodTime);
        m_form.cmbPeriodTime->setCurrentIndex(index >= 0 && index < kPeriodPresetCount ? index
                                                                                       : -1);
    }
    void applyPeriodPreset() override { m_form.cmbPeriodTimeChange(); }
    void setPeriodBegin(const QDateTime& begin) override
    {
        showStoredDate(m_form.DateBegin, begin.date());
        m_form.TimeBegin->setTime(begin.time());
    }
    void setPeriodEnd(const QDateTime& end) override
    {
        showStoredDate(m_form.DateEnd, end.date());
        m_form.TimeEnd->setTime(end.time());
    }
    void setRadius(const QString& text) override { showStoredText(m_form.txtRadius, text); }
    void setRadiusPlus(const QString& text) override { showStoredText(m_form.txtRadiusPlus, text); }
    void setStepTime(const QString& text) override { showStoredText(m_form.txtStepTime, text); }
    void loadSelection(const QString& path) override { m_form.LoadSelection(path); }

private:
    // The length limit holds for typing only: a longer stored text is shown whole, and the
    // field takes no more characters until the user has shortened it below its limit.
    static void showStoredText(QLineEdit* edit, const QString& text)
    {
        edit->setMaxLength(qMax(edit->maxLength(), static_cast<int>(text.size())));
        edit->setText(text);
    }
    // The pickers' own lower bound (14.09.1752) would move an earlier stored date.
    static void showStoredDate(QDateEdit* edit, QDate date)
    {
        if (date < edit->minimumDate())
            edit->setMinimumDate(date);
        edit->setDate(date);
    }

    TMainForm& m_form;
};

// The run takes the checked vehicles of a list, in list order, as they are shown.
std::vector<RunVehicle> checkedVehicles(const CheckListModel& list)
{
    std::vector<RunVehicle> vehicles;
    for (int i = 0; i < list.count(); ++i) {
        const CheckListItem& item = list.item(i);
        if (!item.header && item.checked)
            vehicles.push_back({item.car, item.text});
    }
    return vehicles;
}

} // namespace

StoredSettings TMainForm::windowSettings() const
{
    StoredSettings settings;
    settings.dateTimeIndex = cmbPeriodTime->currentIndex();
    settings.begin = QDateTime(DateBegin->date(), TimeBegin->time(), Qt::UTC);
    settings.end = QDateTime(DateEnd->date(), TimeEnd->time(), Qt::UTC);
    settings.radius = txtRadius->text();
    settings.radiusPlus = txtRadiusPlus->text();
    settings.steptime = txtStepTime->text();
    return settings;
}

void TMainForm::ProcessSettings(int mode)
{
    const QString path = settingsFilePath(m_programDir);
    if (mode == 1) {
        QString failure;
        if (!writeSettingsFile(path, windowSettings(), &failure) && !failure.isEmpty())
            throw AppError(failure);
        return;
    }
    WindowSettingsTarget target(*this);
    restoreSettings(path, defaultSelectionPath(m_programDir), target);
}

void TMainForm::LoadSelection(const QString& fileName)
{
    ::LoadSelection(fileName, *m_lists);
}

void TMainForm::SaveSelection(const QString& fileName)
{
    QString failure;
    if (!::SaveSelection(fileName, m_checkpoints, m_visitors, &failure) && !failure.isEmpty())
        throw AppError(failure);
}

void TMainForm::cmbPeriodTimeChange()
{
    TimeBegin->setTime(QTime(0, 0));
    TimeEnd->setTime(QTime(0, 0));
    const auto dates = presetPeriod(cmbPeriodTime->currentIndex(), m_today());
    if (!dates)
        return;
    DateBegin->setDate(dates->begin);
    DateEnd->setDate(dates->end);
}

void TMainForm::OpenFileClick()
{
    OpenDialog1->setDirectory(savesDirPath(m_programDir));
    const QString chosen = m_dialogs.chooseFile(*OpenDialog1);
    if (!chosen.isEmpty())
        LoadSelection(chosen);
}

void TMainForm::SaveFileClick()
{
    SaveDialog1->setDirectory(savesDirPath(m_programDir));
    const QString chosen = m_dialogs.chooseFile(*SaveDialog1);
    if (!chosen.isEmpty())
        SaveSelection(withXmlExtension(chosen));
}

void TMainForm::btnStartClick()
{
    if (SelectionLists::CountCheckedCars(m_checkpoints) == 0 ||
        SelectionLists::CountCheckedCars(m_visitors) == 0) {
        m_dialogs.message(QStringLiteral("Не выбраны ТС для расчета"));
        return;
    }
    if (!Automation)
        throw AppError(QStringLiteral("Нет связи с диспетчером: каталог ТС не загружен"));

    // However the run ends, the progress panel is idle afterwards and the controls are back
    // as they were, the focus too.
    const QPointer<QWidget> focused = QApplication::focusWidget();
    const auto idleAfterwards = qScopeGuard([this, focused] {
        resetProgressPanel();
        enableRunControls(true);
        if (focused)
            focused->setFocus();
    });

    RunInput input;
    input.checkpoints = checkedVehicles(m_checkpoints);
    input.visitors = checkedVehicles(m_visitors);
    input.beginDay = periodBegin();
    input.endDay = periodEnd();
    input.radiusText = txtRadius->text();
    input.radiusPlusText = txtRadiusPlus->text();
    input.stepText = txtStepTime->text();
    m_runStop.clear();
    input.stop = &m_runStop;

    // The run calls back a few dozen times a second at most: the window repaints, so it is
    // never drawn blank or reported as hung, and takes Esc and the close, which ask whether
    // to abandon the run; the controls that would start or change one are disabled.
    enableRunControls(false);
    const auto letPaintThrough = [] { QCoreApplication::processEvents(); };
    RunHooks hooks;
    hooks.fetchStarted = [&](const QString& message) {
        lblMessage->setText(message);
        lblMessage->repaint();
    };
    hooks.whileWaiting = letPaintThrough;
    hooks.tripHandOverFailed = [this](const RunVehicle&, const TripHandOverFailure& failure) {
        m_dialogs.message(failure.tripsNum);
    };
    hooks.gridLaidOut = [this](int count) { ProgressBar1->setRange(0, count); };
    // Labels for each pair would repaint millions of times: the first, the last, and one
    // whenever the window repaints anyway.
    QElapsedTimer sincePairShown;
    hooks.pairStarted = [&](const RunVehicle& kt, const RunVehicle& vis, int pairNumber,
                            int pairTotal) {
        if (pairNumber != 1 && pairNumber != pairTotal && sincePairShown.isValid() &&
            sincePairShown.elapsed() < 40)
            return;
        sincePairShown.start();
        lblTK->setText(kt.text);
        lblTK->repaint();
        lblVisitor->setText(vis.text);
        lblVisitor->repaint();
        lblMessage->setText(QStringLiteral("Расчет данных (%1/%2)").arg(pairNumber).arg(pairTotal));
        lblMessage->repaint();
    };
    // The end of every pair reports too: events are let through every 40 ms at most.
    QElapsedTimer sincePainted;
    hooks.gridProgress = [&](int gridIndex) {
        ProgressBar1->setValue(gridIndex);
        if (sincePainted.isValid() && sincePainted.elapsed() < 40)
            return;
        sincePainted.start();
        letPaintThrough();
    };
    hooks.rowWriteFailed = [this](const QString& message) { m_dialogs.stepFailure(message); };

    // The template's maps and the preview's map files draw the track pieces.
    input.keepPaths = true;
    // The rows live as long as the preview, however the report ends.
    const auto dropRows = qScopeGuard([this] { DBDataset.rows.clear(); });
    try {
        ResultRows rows;
        {
            // A close that abandons the run comes once the run has unwound.
            m_running = true;
            const auto finished = qScopeGuard([this] {
                m_running = false;
                if (std::exchange(m_closeAfterRun, false))
                    QMetaObject::invokeMethod(this, &QWidget::close, Qt::QueuedConnection);
            });
            rows = runMeetingReport(*Automation, input, hooks);
        }

        appendPlaceFields(rows, input.formats);
        auto sheet = meetingDataSheet(rows);
        DBDataset = meetingDataSet(std::move(rows));
        report::Report runReport;
        useMapBackground(settingsFilePath(m_programDir));
        try {
            const report::PrepareResult prepared = prepareMeetingReport(
                runReport, DBDataset, reportTemplatePath(m_programDir),
                [this](const QString& name, QVariant& value) { GetReportValue(name, value); },
                reportParameters(input), std::move(sheet));
            if (prepared)
                m_dialogs.preview(runReport.prepared());
            else
                m_dialogs.error(QStringLiteral("Отчет не построен по шаблону:\n") +
                                prepared.message());
        } catch (const report::TemplateError& error) {
            m_dialogs.error(error.message());
        }
    } catch (const RunAbandoned&) {
        // Abandoned at the user's word: nothing to show, nothing to report.
    } catch (const std::bad_alloc&) {
        throw OutOfMemoryError(QStringLiteral("построения отчета"));
    }
}

void TMainForm::GetReportValue(const QString& name, QVariant& value)
{
    try {
        ReportParameters parameters;
        parameters.periodStart = periodBegin();
        parameters.periodEnd = periodEnd();
        parameters.radius = txtRadius->text();
        parameters.hold = txtRadiusPlus->text();
        parameters.step = txtStepTime->text();
        reportVariable(name, parameters, value);
    } catch (...) {
        // The value stays as it was.
    }
}

void TMainForm::btnChangeClick()
{
    if (!frxDesigner1) {
        // The designer works on made-up rows of the result table and a made-up period.
        SampleResults sample = sampleResults();
        appendPlaceFields(sample.rows);
        report::DesignerData data;
        data.sample = meetingDataSet(std::move(sample.rows));
        data.variables = reportVariableNames();
        data.values = [start = sample.periodStart, end = sample.periodEnd](const QString& name,
                                                                           QVariant& value) {
            // The parameters' defaults, as a fresh window shows them.
            reportVariable(name,
                           ReportParameters{start, end, QStringLiteral("100"), QStringLiteral("20"),
                                            QStringLiteral("10"), 0},
                           value);
        };
        data.groupColumn = sample.groupColumn;
        data.categoryColumn = sample.categoryColumn;
        data.crossColumn = sample.crossColumn;
        frxDesigner1 = new report::DesignerWindow(std::move(data));
        frxDesigner1->setAttribute(Qt::WA_DeleteOnClose);
    }
    frxDesigner1->openTemplate(reportTemplatePath(m_programDir));
}
