#include "aboutform.h"
#include "versionresource.h"

#include <QLabel>
#include <QPushButton>
#include <QScopeGuard>
#include <QTest>

namespace {
VersionResource resourceWith(const QList<VersionResource::Translation>& translations,
                             const QMap<QString, QString>& fileVersions)
{
    VersionResource resource;
    for (const auto& translation : translations)
        resource.addTranslation(translation);
    for (auto it = fileVersions.cbegin(); it != fileVersions.cend(); ++it)
        resource.setString(it.key(), QStringLiteral("FileVersion"), it.value());
    return resource;
}
} // namespace

enum Gesture { LeftClick, RightClick, MiddleClick, PressedElsewhere, ReleasedElsewhere };

class AboutTest : public QObject
{
    Q_OBJECT
private slots:
    void versionNumbers_data()
    {
        QTest::addColumn<QString>("fileVersion");
        QTest::addColumn<QString>("expected");
        QTest::newRow("four numbers") << "1.0.0.0"
                                      << "1.0";
        QTest::newRow("two numbers") << "2.5"
                                     << "2.5";
        QTest::newRow("one number keeps the minor") << "3"
                                                    << "3.0";
        QTest::newRow("not a number keeps both") << "beta"
                                                 << "0.0";
        QTest::newRow("trailing text after the numbers") << "4.12.7 build 9"
                                                         << "4.12";
    }
    void versionNumbers()
    {
        QFETCH(QString, fileVersion);
        QFETCH(QString, expected);
        const auto resource = resourceWith({{0x0419, 0x04E3}}, {{"041904E3", fileVersion}});
        QCOMPARE(versionText(readVersionNumbers(resource)), expected);
    }

    void onlyTheFirstTranslationCounts()
    {
        const auto resource = resourceWith({{0x0409, 0x04B0}, {0x0419, 0x04E3}},
                                           {{"040904B0", "7.1.0.0"}, {"041904E3", "9.9.0.0"}});
        QCOMPARE(versionText(readVersionNumbers(resource)), QStringLiteral("7.1"));
    }

    void missingPiecesGiveZero_data()
    {
        QTest::addColumn<bool>("withTranslation");
        QTest::addColumn<bool>("withFileVersion");
        QTest::newRow("no version information") << false << false;
        QTest::newRow("no translation") << false << true;
        QTest::newRow("no FileVersion") << true << false;
    }
    void missingPiecesGiveZero()
    {
        QFETCH(bool, withTranslation);
        QFETCH(bool, withFileVersion);
        VersionResource resource;
        if (withTranslation)
            resource.addTranslation({0x0419, 0x04E3});
        if (withFileVersion)
            resource.setString("041904E3", "FileVersion", "5.6.0.0");
        QCOMPARE(versionText(readVersionNumbers(resource)), QStringLiteral("0.0"));
    }

    void compiledInVersionIsTheProjectVersion()
    {
        TAboutForm form;
        QCOMPARE(form.VersionLabel->text(), QStringLiteral("Версия 1.0"));
        QCOMPARE(form.mailAddress(),
                 QStringLiteral("mailto:support@velmora.ru?subject=\"Kalvatrek - Отчеты v1.0\""));
    }

    void linksHandTheAddressOver()
    {
        QStringList opened;
        const auto previous = openExternalAddress;
        openExternalAddress = [&](const QString& address) { opened << address; };
        TAboutForm form;
        form.WebLabelClick();
        form.EM1LabelClick();
        openExternalAddress = previous;
        QCOMPARE(opened, QStringList({form.webAddress(), form.mailAddress()}));
    }

    // A link opens on a left click released over it, and on nothing else.
    void linksOpenOnALeftClickOnly_data()
    {
        QTest::addColumn<bool>("mail");
        QTest::addColumn<int>("gesture");
        QTest::addColumn<bool>("opens");
        for (bool mail : {false, true}) {
            const char* link = mail ? "e-mail" : "web";
            QTest::addRow("%s: left click", link) << mail << int(LeftClick) << true;
            QTest::addRow("%s: right click", link) << mail << int(RightClick) << false;
            QTest::addRow("%s: middle click", link) << mail << int(MiddleClick) << false;
            QTest::addRow("%s: pressed elsewhere", link) << mail << int(PressedElsewhere) << false;
            QTest::addRow("%s: released elsewhere", link)
                << mail << int(ReleasedElsewhere) << false;
        }
    }
    void linksOpenOnALeftClickOnly()
    {
        QFETCH(bool, mail);
        QFETCH(int, gesture);
        QFETCH(bool, opens);
        QStringList opened;
        const auto previous = openExternalAddress;
        openExternalAddress = [&](const QString& address) { opened << address; };
        const auto restore = qScopeGuard([&] { openExternalAddress = previous; });
        TAboutForm form;
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        QLabel* link = mail ? form.EM1Label : form.WebLabel;
        const QPoint inside = link->rect().center();
        switch (gesture) {
        case LeftClick:
            QTest::mouseClick(link, Qt::LeftButton, {}, inside);
            break;
        case RightClick:
            QTest::mouseClick(link, Qt::RightButton, {}, inside);
            break;
        case MiddleClick:
            QTest::mouseClick(link, Qt::MiddleButton, {}, inside);
            break;
        case PressedElsewhere:
            QTest::mousePress(form.Label3, Qt::LeftButton);
            QTest::mouseRelease(link, Qt::LeftButton, {}, inside);
            break;
        case ReleasedElsewhere:
            QTest::mousePress(link, Qt::LeftButton, {}, inside);
            QTest::mouseRelease(link, Qt::LeftButton, {}, QPoint(link->width() + 20, -10));
            break;
        }
        QCOMPARE(opened, opens ? QStringList({mail ? form.mailAddress() : form.webAddress()})
                               : QStringList());
    }

    void hoverLeavesTheLinkAsBefore()
    {
        TAboutForm form;
        const QColor before = form.WebLabel->palette().color(QPalette::WindowText);
        form.WebLabelMouseEnter(form.WebLabel);
        QCOMPARE(form.WebLabel->palette().color(QPalette::WindowText), QColor(0, 0, 255));
        QVERIFY(form.WebLabel->font().underline());
        form.WebLabelMouseLeave(form.WebLabel);
        QCOMPARE(form.WebLabel->palette().color(QPalette::WindowText), before);
        QVERIFY(!form.WebLabel->font().underline());
    }

    void enterAndEscapeClose_data()
    {
        QTest::addColumn<int>("key");
        QTest::newRow("enter") << int(Qt::Key_Return);
        QTest::newRow("escape") << int(Qt::Key_Escape);
    }
    void enterAndEscapeClose()
    {
        QFETCH(int, key);
        TAboutForm form;
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        QTest::keyClick(&form, static_cast<Qt::Key>(key));
        QVERIFY(!form.isVisible());
        QCOMPARE(form.result(), int(QDialog::Accepted));
    }
};

QTEST_MAIN(AboutTest)
#include "tst_about.moc"
