// What every window shares: the program's icon and Qt's own Russian texts.
#include "aboutform.h"
#include "application.h"
#include "designerwindow.h"
#include "emblem.h"
#include "previewdialog.h"
#include "windowfixture.h"

#include <QDialogButtonBox>
#include <QFile>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>

namespace {
QImage iconImage(const QIcon& icon)
{
    return icon.pixmap(QSize(32, 32)).toImage().convertToFormat(QImage::Format_ARGB32);
}

QString withoutMnemonic(QString text)
{
    return text.remove(QLatin1Char('&'));
}

enum class Window { Main, About, Preview, Designer };
} // namespace

class ApplicationTest : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase() { QVERIFY(prepareApplication(*qApp)); }

    void everyWindowCarriesTheProgramIcon_data()
    {
        QTest::addColumn<Window>("window");
        QTest::newRow("main window") << Window::Main;
        QTest::newRow("about") << Window::About;
        QTest::newRow("preview") << Window::Preview;
        QTest::newRow("designer") << Window::Designer;
    }
    void everyWindowCarriesTheProgramIcon()
    {
        QFETCH(Window, window);
        std::unique_ptr<QWidget> widget;
        switch (window) {
        case Window::Main:
            widget = std::make_unique<TMainForm>();
            break;
        case Window::About:
            widget = std::make_unique<TAboutForm>();
            break;
        case Window::Preview:
            widget = std::make_unique<report::PreviewDialog>(report::PreparedReport{});
            break;
        case Window::Designer:
            widget = std::make_unique<report::DesignerWindow>();
            break;
        }
        QVERIFY(!widget->windowIcon().isNull());
        QCOMPARE(iconImage(widget->windowIcon()), iconImage(windowIcon()));
    }

    void standardButtonsSpeakRussian_data()
    {
        QTest::addColumn<int>("button");
        QTest::addColumn<QString>("text");
        QTest::newRow("Yes") << int(QDialogButtonBox::Yes) << "Да";
        QTest::newRow("No") << int(QDialogButtonBox::No) << "Нет";
        QTest::newRow("Cancel") << int(QDialogButtonBox::Cancel) << "Отмена";
        QTest::newRow("Open") << int(QDialogButtonBox::Open) << "Открыть";
        QTest::newRow("Save") << int(QDialogButtonBox::Save) << "Сохранить";
    }
    void standardButtonsSpeakRussian()
    {
        QFETCH(int, button);
        QFETCH(QString, text);
        QDialogButtonBox box(static_cast<QDialogButtonBox::StandardButton>(button));
        QCOMPARE(withoutMnemonic(box.buttons().constFirst()->text()), text);
    }

    void theDispatcherQuestionAndTheEditMenuSpeakRussian()
    {
        QMessageBox box(QMessageBox::Critical, QStringLiteral("HRCHECK: "), QStringLiteral("x"),
                        QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel);
        QCOMPARE(withoutMnemonic(box.button(QMessageBox::Cancel)->text()),
                 QStringLiteral("Отмена"));
        QLineEdit edit;
        std::unique_ptr<QMenu> menu(edit.createStandardContextMenu());
        QStringList texts;
        for (QAction* action : menu->actions())
            if (!action->isSeparator())
                texts << withoutMnemonic(action->text()).section(QLatin1Char('\t'), 0, 0);
        QVERIFY2(texts.contains(QStringLiteral("Вставить")), qPrintable(texts.join(" | ")));
        QVERIFY2(texts.contains(QStringLiteral("Копировать")), qPrintable(texts.join(" | ")));
    }

    void titlesAreLeftAsTheWindowsSetThem()
    {
        // A display name would be appended to every title by the window system's platform.
        QCOMPARE(QGuiApplication::applicationDisplayName(), QCoreApplication::applicationName());
    }

    void theBuildLaysOutADesktopEntryAndIcons()
    {
        const QString share = QStringLiteral(MOBILEKT_PROGRAM_DIR "/share/");
        QFile entry(share + "applications/mobilekt.desktop");
        QVERIFY(entry.open(QIODevice::ReadOnly));
        const QString text = QString::fromUtf8(entry.readAll());
        QVERIFY(text.contains(QStringLiteral("Icon=mobilekt\n")));
        QVERIFY(text.contains(QStringLiteral("Exec=" MOBILEKT_PROGRAM_DIR "/mobilekt\n")));
        for (int side : {16, 32, 48, 256}) {
            const QImage icon(share +
                              QStringLiteral("icons/hicolor/%1x%1/apps/mobilekt.png").arg(side));
            QCOMPARE(icon.size(), QSize(side, side));
        }
    }
};

QTEST_MAIN(ApplicationTest)
#include "tst_application.moc"
