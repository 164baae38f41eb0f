#pragma once

#include <QMainWindow>
#include <QString>

namespace report {

// The template designer: a non-modal top-level window with its own task-bar entry,
// editing the template stored at templatePath().
class DesignerWindow : public QMainWindow
{
    Q_OBJECT
public:
    explicit DesignerWindow(QWidget* parent = nullptr);
    ~DesignerWindow() override;

    // Loads the file (a missing file opens an empty report) and shows the window.
    // Called again while open, it loads the file again into the open designer.
    void openTemplate(const QString& templatePath);
    QString templatePath() const;

private:
    struct Private;
    Private* d;
};

} // namespace report
