#pragma once

#include "checklistview.h"
#include "fakeautomation.h"
#include "mainform.h"

#include <QAbstractProxyModel>
#include <QApplication>
#include <QDir>
#include <QStyle>
#include <QStyleOptionViewItem>
#include <QTemporaryDir>
#include <QTest>
#include <memory>

// A main window on a fake dispatcher, in a program directory of its own, with every
// dialog answered and recorded instead of shown. Input goes in as a user gives it:
// mouse clicks at the places a user clicks, keys into the widget that has the focus.
struct WindowFixture
{
    QTemporaryDir programDir;
    std::unique_ptr<TMainForm> form;
    FakeAutomation* fake = nullptr;
    QStringList messages;
    QStringList stepFailures;
    QStringList errors;
    QString chosenFile;
    // The date the window's presets count from, when set.
    QDate today;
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
        form->setTodaySource([this] { return today.isValid() ? today : QDate::currentDate(); });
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
        form->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(form.get()));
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

    // Ticks a catalogue vehicle by a click on its check box.
    void check(int device) { clickCheckBox(form->cblCarsList, catalogueRow(device)); }

    static QStringList texts(const CheckListModel& model)
    {
        QStringList result;
        for (int i = 0; i < model.count(); ++i)
            result << (model.item(i).header ? QStringLiteral("#") : QString()) + model.item(i).text;
        return result;
    }

    // The view's index of a row of a list's items (the catalogue's rows as its model holds
    // them, whatever its filter shows); invalid when the row is not shown.
    static QModelIndex viewIndex(CheckListView* list, int row)
    {
        if (const auto* filter = qobject_cast<const QAbstractProxyModel*>(list->model()))
            return filter->mapFromSource(filter->sourceModel()->index(row, 0));
        return list->model()->index(row, 0);
    }

    // A click on the text of a row of a list.
    static void clickRow(CheckListView* list, int row)
    {
        const QModelIndex index = viewIndex(list, row);
        QVERIFY(index.isValid());
        list->scrollTo(index);
        const QRect rect = list->visualRect(index);
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, rect.center() + QPoint(30, 0));
    }

    // Where the view's style draws the check box of a row (a header row has none drawn,
    // but the place is the same).
    static QRect checkBoxRect(CheckListView* list, int row)
    {
        const QModelIndex index = viewIndex(list, row);
        list->scrollTo(index);
        QStyleOptionViewItem option;
        option.initFrom(list->viewport());
        option.rect = list->visualRect(index);
        option.font = list->font();
        option.fontMetrics = list->fontMetrics();
        option.features =
            QStyleOptionViewItem::HasCheckIndicator | QStyleOptionViewItem::HasDisplay;
        option.text = index.data().toString();
        option.checkState = Qt::Unchecked;
        return list->style()->subElementRect(QStyle::SE_ItemViewItemCheckIndicator, &option, list);
    }

    // A click on the check box of a row.
    static void clickCheckBox(CheckListView* list, int row)
    {
        QVERIFY(viewIndex(list, row).isValid());
        const QRect box = checkBoxRect(list, row);
        QVERIFY(list->visualRect(viewIndex(list, row)).contains(box));
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, box.center());
    }

    // A left click on a button.
    static void press(QWidget* button) { QTest::mouseClick(button, Qt::LeftButton); }

    // A click into a field, then the text typed into whatever widget has the focus.
    static void typeInto(QWidget* field, const QString& text)
    {
        QTest::mouseClick(field, Qt::LeftButton, {},
                          QPoint(field->width() - 4, field->height() / 2));
        QWidget* focused = QApplication::focusWidget();
        QVERIFY(focused);
        QTest::keyClicks(focused, text);
    }

    // A click into a line edit, its text selected with End and Shift+Home, then the text
    // typed over it.
    static void retype(QWidget* field, const QString& text)
    {
        QTest::mouseClick(field, Qt::LeftButton, {},
                          QPoint(field->width() - 4, field->height() / 2));
        QWidget* focused = QApplication::focusWidget();
        QCOMPARE(focused, field);
        QTest::keyClick(focused, Qt::Key_End);
        QTest::keyClick(focused, Qt::Key_Home, Qt::ShiftModifier);
        if (text.isEmpty())
            QTest::keyClick(focused, Qt::Key_Backspace);
        else
            QTest::keyClicks(focused, text);
    }
};
