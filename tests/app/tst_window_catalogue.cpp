// The catalogue's filter field and keyboard search, driven as a user does: typing into the
// focused field, clicks on check boxes at their own place, the buttons pressed.
#include "windowfixture.h"

#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

namespace {

// What the catalogue shows, row by row ("#" before a header).
QStringList shownTexts(CheckListView* list)
{
    QStringList texts;
    const QAbstractItemModel* model = list->model();
    for (int row = 0; row < model->rowCount(); ++row) {
        const QModelIndex index = model->index(row, 0);
        texts << (index.data(CheckListModel::HeaderRole).toBool() ? QStringLiteral("#")
                                                                  : QString()) +
                     index.data().toString();
    }
    return texts;
}

QList<int> checkedDevices(const CheckListModel& model)
{
    QList<int> devices;
    for (int i = 0; i < model.count(); ++i)
        if (!model.item(i).header && model.item(i).checked)
            devices << model.item(i).car->Device;
    return devices;
}

// Types text into a widget key by key, Cyrillic letters included (their keys are their
// capital letters' code points).
void typeText(QWidget* widget, const QString& text)
{
    for (const QChar letter : text)
        QTest::sendKeyEvent(QTest::Click, widget, Qt::Key(letter.toUpper().unicode()),
                            QString(letter), Qt::NoModifier);
}

// A click into the filter field, its text deleted and the new one typed.
void typeFilter(TMainForm& form, const QString& text)
{
    WindowFixture::retype(form.edFilter, QString());
    QCOMPARE(QApplication::focusWidget(), form.edFilter);
    typeText(form.edFilter, text);
    QCOMPARE(form.edFilter->text(), text);
}

// From the filter field into the catalogue with the Down key, then the text typed there.
void searchCatalogue(TMainForm& form, const QString& text)
{
    QTest::mouseClick(form.edFilter, Qt::LeftButton, {}, QPoint(10, form.edFilter->height() / 2));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Down);
    QCOMPARE(QApplication::focusWidget(), form.cblCarsList);
    typeText(form.cblCarsList, text);
}

} // namespace

class WindowCatalogueTest : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase()
    {
        // Keys typed together count as one search however slowly a loaded machine sends them.
        QApplication::setKeyboardInputInterval(60000);
    }

    void theFieldFitsAboveTheCatalogue()
    {
        WindowFixture window;
        window.show();
        TMainForm& form = *window.form;
        QCOMPARE(form.edFilter->placeholderText(),
                 QStringLiteral("Поиск: номер, модель или группа"));
        QVERIFY(form.edFilter->isVisible());
        const QRect field = form.edFilter->geometry();
        for (QWidget* other :
             {static_cast<QWidget*>(form.cblCarsList), static_cast<QWidget*>(form.GroupBox5),
              static_cast<QWidget*>(form.GroupBox1), static_cast<QWidget*>(form.Label7)}) {
            QCOMPARE(other->parentWidget(), form.edFilter->parentWidget());
            QVERIFY2(!field.intersects(other->geometry()), qPrintable(other->objectName()));
        }
        QVERIFY(form.cblCarsList->geometry().top() > field.bottom());
        QVERIFY(form.cblCarsList->geometry().bottom() < form.GroupBox5->geometry().top());
        QCOMPARE(form.GroupBox5->geometry(), QRect(8, 544, 250, 151));
    }

    void filterNarrowsTheCatalogue_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QStringList>("shown");
        QTest::newRow("number, other case") << "в200" << QStringList{"#Автобусы", "ЛиАЗ - В200ВВ"};
        QTest::newRow("model, under two groups")
            << "уаз" << QStringList{"#Патруль", "УАЗ - А001АА", "#Автобусы", "УАЗ - А001АА"};
        QTest::newRow("model, part of the word")
            << "аз" << QStringList{"#Патруль", "УАЗ - А001АА", "#Автобусы", "ЛиАЗ - В200ВВ",
                                   "ПАЗ",      "УАЗ - А001АА", "#Автобусы", "МАЗ - С300СС"};
        QTest::newRow("group: every block of that name, whole")
            << "АВТОБ" << QStringList{"#Автобусы",    "ЛиАЗ - В200ВВ", "ПАЗ",
                                      "УАЗ - А001АА", "#Автобусы",     "МАЗ - С300СС"};
        QTest::newRow("device as shown") << "00102" << QStringList{"#Патруль", "00102"};
        QTest::newRow("nothing matches") << "Икарус" << QStringList{};
    }
    void filterNarrowsTheCatalogue()
    {
        QFETCH(QString, typed);
        QFETCH(QStringList, shown);
        WindowFixture window;
        window.show();
        TMainForm& form = *window.form;
        const QStringList everything = shownTexts(form.cblCarsList);
        QCOMPARE(everything.size(), form.catalogueModel().count());
        typeFilter(form, typed);
        QCOMPARE(shownTexts(form.cblCarsList), shown);
        typeFilter(form, QString());
        QCOMPARE(shownTexts(form.cblCarsList), everything);
    }

    // A tick on a vehicle the filter hides stays; ">>" moves the ticked vehicles shown.
    void ticksSurviveTheFilter()
    {
        WindowFixture window;
        window.show();
        TMainForm& form = *window.form;
        window.check(201);
        typeFilter(form, QStringLiteral("паз"));
        QCOMPARE(shownTexts(form.cblCarsList), QStringList({"#Автобусы", "ПАЗ"}));
        window.check(202);
        WindowFixture::press(form.btnKTIn);
        QCOMPARE(WindowFixture::texts(form.checkpointModel()), QStringList({"#Автобусы", "ПАЗ"}));
        QVERIFY(window.messages.isEmpty());
        QCOMPARE(checkedDevices(form.catalogueModel()), QList<int>{201});

        // Nothing ticked among the vehicles shown: nothing to add, the hidden tick untouched.
        typeFilter(form, QStringLiteral("маз"));
        WindowFixture::press(form.btnVisitorsIn);
        QCOMPARE(window.messages, QStringList{"Не выбрано ни одного ТС для добавления"});
        QCOMPARE(form.visitorModel().count(), 0);

        typeFilter(form, QString());
        QCOMPARE(shownTexts(form.cblCarsList).size(), form.catalogueModel().count());
        QCOMPARE(checkedDevices(form.catalogueModel()), QList<int>{201});
        WindowFixture::press(form.btnVisitorsIn);
        QCOMPARE(WindowFixture::texts(form.visitorModel()),
                 QStringList({"#Автобусы", "ЛиАЗ - В200ВВ"}));
        QCOMPARE(checkedDevices(form.catalogueModel()), QList<int>{});
    }

    // A click on a header ticks the vehicles of its block that are shown.
    void headerClickTicksWhatIsShown()
    {
        WindowFixture window;
        window.show();
        TMainForm& form = *window.form;
        typeFilter(form, QStringLiteral("А001"));
        WindowFixture::clickRow(form.cblCarsList, 3); // the first Автобусы header
        QCOMPARE(checkedDevices(form.catalogueModel()), QList<int>{101});
        WindowFixture::press(form.btnKTIn);
        QCOMPARE(WindowFixture::texts(form.checkpointModel()),
                 QStringList({"#Автобусы", "УАЗ - А001АА"}));
        // Both items of the vehicle read as held; the others of the group were never ticked.
        typeFilter(form, QString());
        QCOMPARE(checkedDevices(form.catalogueModel()), QList<int>{});
        QCOMPARE(form.catalogueModel().index(1).data(CheckListModel::HeldByRole).toString(),
                 QStringLiteral("Контрольные точки"));
    }

    // Typing in the catalogue goes to the first item after the current one whose model or
    // number starts with the text; nothing gets ticked.
    void keyboardSearch_data()
    {
        QTest::addColumn<QString>("filter");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<int>("catalogueRow");
        QTest::newRow("number, other case") << ""
                                            << "в200" << 4;
        QTest::newRow("model") << ""
                               << "паз" << 5;
        QTest::newRow("model, first after the current item") << ""
                                                             << "уаз" << 1;
        QTest::newRow("number of the last vehicle") << ""
                                                    << "С300" << 8;
        QTest::newRow("device as shown") << ""
                                         << "001" << 2;
        QTest::newRow("among the rows shown") << "автоб"
                                              << "уаз" << 6;
        QTest::newRow("no match: stays") << ""
                                         << "икарус" << 0;
    }
    void keyboardSearch()
    {
        QFETCH(QString, filter);
        QFETCH(QString, typed);
        QFETCH(int, catalogueRow);
        WindowFixture window;
        window.show();
        TMainForm& form = *window.form;
        typeFilter(form, filter);
        searchCatalogue(form, typed);
        const QModelIndex current = form.cblCarsList->currentIndex();
        QVERIFY(current.isValid());
        QCOMPARE(form.catalogueFilterModel().mapToSource(current).row(), catalogueRow);
        QVERIFY(form.cblCarsList->selectionModel()->isSelected(current));
        QCOMPARE(checkedDevices(form.catalogueModel()), QList<int>{});
    }

    // The same letter typed again goes on to the next item it starts.
    void sameLetterCycles()
    {
        WindowFixture window;
        window.show();
        TMainForm& form = *window.form;
        searchCatalogue(form, QStringLiteral("у"));
        QCOMPARE(form.cblCarsList->currentIndex().row(), 1);
        typeText(form.cblCarsList, QStringLiteral("у"));
        QCOMPARE(form.cblCarsList->currentIndex().row(), 6);
        typeText(form.cblCarsList, QStringLiteral("у"));
        QCOMPARE(form.cblCarsList->currentIndex().row(), 1);
    }
};

QTEST_MAIN(WindowCatalogueTest)
#include "tst_window_catalogue.moc"
