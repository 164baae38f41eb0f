/*
 * Checks the about window: how a version string is shortened, what the labels say, and when its
 * two links and its keys act. The link tests hand the form a callback that collects addresses in a
 * list, so nothing is opened on the desktop. Where a real click or key press matters, the form is
 * shown and must be exposed before events are sent to it.
 */
#include "aboutform.h"
#include "versiontext.h"

#include <QLabel>
#include <QPushButton>
#include <QScopeGuard>
#include <QTest>

// Carried through the test table as int and switched on in linksOpenOnALeftClickOnly().
enum Gesture { LeftClick, RightClick, MiddleClick, PressedElsewhere, ReleasedElsewhere };

class AboutTest : public QObject
{
    Q_OBJECT
private slots:
    void versionNumbers_data()
    {
        QTest::addColumn<QString>("version");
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
        QTest::newRow("empty") << ""
                               << "0.0";
    }
    void versionNumbers()
    {
        QFETCH(QString, version);
        QFETCH(QString, expected);
        // Only the first two numbers survive and a missing one counts as 0: "4.12.7 build 9" gives
        // "4.12" and "3" gives "3.0".
        QCOMPARE(versionText(parseVersionNumbers(version)), expected);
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
        // The callback keeps a reference to the list, so the list is declared first and outlives
        // the form.
        TAboutForm form(nullptr, buildVersion(),
                        [&](const QString& address) { opened << address; });
        form.WebLabelClick();
        form.EM1LabelClick();
        QCOMPARE(opened, QStringList({form.webAddress(), form.mailAddress()}));
    }

    // A link opens on a left click released over it, and on nothing else.
    void linksOpenOnALeftClickOnly_data()
    {
        QTest::addColumn<bool>("mail");
        QTest::addColumn<int>("gesture");
        QTest::addColumn<bool>("opens");
        // Two links with five gestures each make ten rows, of which only the two left clicks open
        // something.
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
        TAboutForm form(nullptr, buildVersion(),
                        [&](const QString& address) { opened << address; });
        form.show();
        // The gestures below are aimed at widget coordinates, so the window has to be laid out and
        // on screen first.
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
            // The link gets a release whose press went to another label, so a handler acting on
            // the release alone would fail this row.
            QTest::mousePress(form.Label3, Qt::LeftButton);
            QTest::mouseRelease(link, Qt::LeftButton, {}, inside);
            break;
        case ReleasedElsewhere:
            QTest::mousePress(link, Qt::LeftButton, {}, inside);
            // The point lies 20 pixels past the right edge and 10 above the top, outside the label
            // that took the press.
            QTest::mouseRelease(link, Qt::LeftButton, {}, QPoint(link->width() + 20, -10));
            break;
        }
        // The whole list is compared, so a link that opens twice fails as well as one that does
        // not open.
        QCOMPARE(opened, opens ? QStringList({mail ? form.mailAddress() : form.webAddress()})
                               : QStringList());
    }

    void hoverLeavesTheLinkAsBefore()
    {
        TAboutForm form;
        // Taken before the pointer enters, as leaving has to bring back exactly this colour.
        const QColor before = form.WebLabel->palette().color(QPalette::WindowText);
        form.WebLabelMouseEnter(form.WebLabel);
        QVERIFY(form.WebLabel->palette().color(QPalette::WindowText) != before);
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
        // Escape must accept too, whereas a plain QDialog ends with Rejected on that key.
        QCOMPARE(form.result(), int(QDialog::Accepted));
    }
};

QTEST_MAIN(AboutTest)
#include "tst_about.moc"
