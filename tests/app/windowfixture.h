#pragma once

#include "checklistview.h"
#include "fakeautomation.h"
#include "mainform.h"

#include <QDir>
#include <QTemporaryDir>
#include <QTest>
#include <memory>

// A main window on a fake dispatcher, in a program directory of its own, with every
// dialog answered and recorded instead of shown.
struct WindowFixture
{
    QTemporaryDir programDir;
    std::unique_ptr<TMainForm> form;
    FakeAutomation* fake = nullptr;
    QStringList messages;
    QStringList stepFailures;
    QStringList errors;
    QString chosenFile;
    std::vector<report::PreparedReport> previews;

    static std::vector<FakeAutomation::Group> demoGroups()
    {
        return {{"Патруль", "p.grp", {{101, "УАЗ", "А001АА", {}}, {102, "", "", {}}}},
                {"Автобусы",
                 "b.grp",
                 {{201, "ЛиАЗ", "В200ВВ", {}}, {202, "ПАЗ", "", {}}, {101, "УАЗ", "А001АА", {}}}},
                {"Автобусы", "b2.grp", {{301, "МАЗ", "С300СС", {}}}}};
    }

    explicit WindowFixture(std::vector<FakeAutomation::Group> groups = demoGroups(),
                           bool makeSaves = true)
    {
        if (makeSaves)
            QDir(programDir.path()).mkpath(QStringLiteral("saves"));
        QDir(programDir.path()).mkpath(QStringLiteral("templates"));
        open(std::move(groups));
    }

    void open(std::vector<FakeAutomation::Group> groups)
    {
        form = std::make_unique<TMainForm>();
        form->setProgramDir(programDir.path());
        auto automation = std::make_unique<FakeAutomation>();
        automation->groups = std::move(groups);
        fake = automation.get();
        form->setAutomation(std::move(automation));
        auto& dialogs = form->dialogs();
        dialogs.message = [this](const QString& text) { messages << text; };
        dialogs.stepFailure = [this](const QString& text) { stepFailures << text; };
        dialogs.error = [this](const QString& text) { errors << text; };
        dialogs.chooseFile = [this](QFileDialog&) { return chosenFile; };
        dialogs.preview = [this](const report::PreparedReport& prepared) {
            previews.push_back(prepared);
        };
    }

    void show()
    {
        form->show();
        QVERIFY(QTest::qWaitForWindowExposed(form.get()));
    }

    // Closes and opens the window again on the same program directory and fleet.
    void restart()
    {
        auto groups = fake->groups;
        form->close();
        open(std::move(groups));
        show();
    }

    // Index of the first catalogue vehicle with this device.
    int catalogueRow(int device) const
    {
        const CheckListModel& model = form->catalogueModel();
        for (int i = 0; i < model.count(); ++i)
            if (!model.item(i).header && model.item(i).car->Device == device)
                return i;
        return -1;
    }

    void check(int device) { form->catalogueModel().setChecked(catalogueRow(device), true); }

    static QStringList texts(const CheckListModel& model)
    {
        QStringList result;
        for (int i = 0; i < model.count(); ++i)
            result << (model.item(i).header ? QStringLiteral("#") : QString()) + model.item(i).text;
        return result;
    }

    // A click on a row of a list, as the user makes it.
    static void clickRow(CheckListView* list, int row)
    {
        const QRect rect = list->visualRect(list->model()->index(row, 0));
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, rect.center() + QPoint(30, 0));
    }
};
