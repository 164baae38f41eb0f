#include "aboutform.h"
#include "versionresource.h"

#include <QLabel>
#include <QPushButton>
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
