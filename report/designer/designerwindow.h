#pragma once

#include "designerdata.h"
#include "preparedreport.h"

#include <QMainWindow>
#include <QMessageBox>
#include <QString>
#include <functional>

namespace report {

struct ReportTemplate;

// The template designer: a non-modal top-level window with its own task-bar entry,
// editing the template stored at templatePath() on the rows and variables the program
// hands it.
class DesignerWindow : public QMainWindow
{
    Q_OBJECT
public:
    explicit DesignerWindow(DesignerData data = {}, QWidget* parent = nullptr);
    ~DesignerWindow() override;

    // Loads the file (a missing file opens an empty report) and shows the window.
    // Called again while open, it loads the file again into the open designer, asking
    // first about unsaved changes.
    void openTemplate(const QString& templatePath);
    QString templatePath() const;

    const ReportTemplate& currentTemplate() const;
    bool isModified() const;
    // Writes the template to templatePath(); a failure is reported and leaves the file as
    // it was. Returns whether the file was written.
    bool save();

    // The question about unsaved changes: Yes saves, No discards, Cancel keeps editing.
    using SaveQuestion = std::function<QMessageBox::StandardButton(QWidget* parent)>;
    void setSaveQuestion(SaveQuestion question);
    // Shows a failure (a malformed template, a file that cannot be written).
    using ErrorReporter = std::function<void(QWidget* parent, const QString& message)>;
    void setErrorReporter(ErrorReporter reporter);
    // Shows the template prepared on sample rows; the default opens the preview dialog.
    using PreviewPresenter = std::function<void(QWidget* parent, const PreparedReport& report)>;
    void setPreviewPresenter(PreviewPresenter presenter);

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    // Settles unsaved changes before they would be lost; false keeps the designer as it is.
    bool settleChanges();
    void load(const QString& path);
    void updateTitle();

    struct Private;
    Private* d;
};

} // namespace report
