/*
 * Builds a fixed-size dialog from absolutely placed child widgets and turns two plain labels into
 * links. The constructor stores the opener and the version text, lays out the labels and installs
 * the dialog as event filter on both links. From then on eventFilter turns mouse events into hover
 * styling and clicks, and a click passes an address to the stored opener, by default
 * openWithDesktop. The version text is shared by the version label and the mail subject.
 */
#include "aboutform.h"

#include "formhelpers.h"
#include "screenfit.h"

#include <QEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPalette>
#include <QProcess>
#include <QPushButton>
#include <functional>

namespace {
// Serves as both the link's visible text and the address opened, so the two cannot differ.
const QString kWebAddress = QStringLiteral("https://velmora.ru/kalvatrek");
const QString kMailAddress = QStringLiteral("support@velmora.ru");

QFont sansSerif(int pixelSize, bool bold = false)
{
    return pixelFont({QStringLiteral("MS Sans Serif"), QStringLiteral("Liberation Sans"),
                      QStringLiteral("DejaVu Sans")},
                     pixelSize, bold);
}

QColor hotLight()
{
    return QColor(0x00, 0x66, 0xcc);
}
} // namespace

void TAboutForm::openWithDesktop(const QString& address)
{
    // The address travels as a single argument with no shell in between, so the spaces and quotes
    // of the mail subject need no escaping. The started process outlives the dialog.
    QProcess::startDetached(QStringLiteral("xdg-open"), {address});
}

TAboutForm::TAboutForm(QWidget* parent, const QString& version, AddressOpener openAddress)
    : QDialog(parent), m_openAddress(std::move(openAddress))
{
    setObjectName(QStringLiteral("AboutForm"));
    setWindowTitle(QStringLiteral("О программе"));
    setFixedSize(342, 242);
    setFont(pixelFont({QStringLiteral("Tahoma"), QStringLiteral("Liberation Sans"),
                       QStringLiteral("DejaVu Sans")},
                      11));

    // The leading :: is needed because the member versionText() hides the free function of that
    // name. This must precede the version label, which uses the result.
    m_versionText = ::versionText(parseVersionNumbers(version));

    auto* panel1 = new QWidget(this);
    panel1->setObjectName(QStringLiteral("Panel1"));
    panel1->setGeometry(0, 0, 342, 82);
    // A child widget does not paint its Window colour by default; without this the white set below
    // would not show.
    panel1->setAutoFillBackground(true);
    QPalette white = panel1->palette();
    white.setColor(QPalette::Window, Qt::white);
    panel1->setPalette(white);

    const auto label = placedLabel;
    ProductNameLabel = label(panel1, QStringLiteral("ProductNameLabel"),
                             QStringLiteral("Kalvatrek"), QRect(12, 4, 120, 36));
    ProductNameLabel->setFont(
        pixelFont({QStringLiteral("Impact"), QStringLiteral("Liberation Sans Narrow"),
                   QStringLiteral("Liberation Sans")},
                  29, true));
    VersionNumberLabel =
        label(panel1, QStringLiteral("VersionNumberLabel"),
              QStringLiteral("Отчет по мобильным контрольным точкам"), QRect(12, 40, 256, 13));
    VersionNumberLabel->setFont(sansSerif(11, true));
    VersionLabel = label(panel1, QStringLiteral("VersionLabel"),
                         QStringLiteral("Версия %1").arg(m_versionText), QRect(200, 40, 130, 13));
    VersionLabel->setFont(sansSerif(11, true));
    VersionLabel->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    // Right edge stays at 330; the label grows to the left.
    VersionLabel->adjustSize();
    // adjustSize keeps the left edge, so x is computed anew from the width: a 90 pixel wide label
    // moves to 240. The bold font must already be set, as it determines that width.
    VersionLabel->move(330 - VersionLabel->width(), 40);

    auto* panel = new QWidget(this);
    panel->setObjectName(QStringLiteral("Panel"));
    panel->setGeometry(0, 80, 342, 122);
    label(panel, QStringLiteral("PublisherLabel1"),
          QStringLiteral("Velmora — программы для диспетчерских служб"), QRect(8, 8, 326, 13));
    label(panel, QStringLiteral("PublisherLabel2"),
          QStringLiteral("© Velmora. Все права защищены."), QRect(8, 24, 326, 13));
    WebLabel = label(panel, QStringLiteral("WebLabel"), kWebAddress, QRect(8, 40, 200, 13));
    EM1Label = label(panel, QStringLiteral("EM1Label"), kMailAddress, QRect(44, 68, 160, 13));
    label(panel, QStringLiteral("Label2"), QStringLiteral("e-mail:"), QRect(8, 68, 36, 13));
    Label3 = label(panel, QStringLiteral("Label3"),
                   QStringLiteral("Внимание! Эта программа распространяется бесплатно."),
                   QRect(8, 96, 326, 13));
    for (QLabel* link : {WebLabel, EM1Label}) {
        link->setFont(sansSerif(11));
        QPalette palette = link->palette();
        palette.setColor(QPalette::WindowText, hotLight());
        link->setPalette(palette);
        link->setCursor(Qt::PointingHandCursor);
        link->installEventFilter(this);
    }

    OKButton = new QPushButton(QStringLiteral("OK"), this);
    OKButton->setObjectName(QStringLiteral("OKButton"));
    OKButton->setGeometry(250, 210, 80, 25);
    OKButton->setDefault(true);
    connect(OKButton, &QPushButton::clicked, this, &QDialog::accept);
    fitToScreen(this);
}

QString TAboutForm::webAddress() const
{
    return kWebAddress;
}

QString TAboutForm::mailAddress() const
{
    // Both placeholders are filled in one pass, so a percent sign inside either value is not taken
    // for a placeholder.
    return QStringLiteral("mailto:%1?subject=\"Kalvatrek - Отчеты v%2\"")
        .arg(kMailAddress, m_versionText);
}

void TAboutForm::WebLabelMouseEnter(QLabel* sender)
{
    QPalette palette = sender->palette();
    palette.setColor(QPalette::WindowText, QColor(0, 0, 255));
    sender->setPalette(palette);
    QFont font = sender->font();
    font.setUnderline(true);
    sender->setFont(font);
}

// Returns to the colour the constructor gave the links, so both places must keep using hotLight().
void TAboutForm::WebLabelMouseLeave(QLabel* sender)
{
    QPalette palette = sender->palette();
    palette.setColor(QPalette::WindowText, hotLight());
    sender->setPalette(palette);
    QFont font = sender->font();
    font.setUnderline(false);
    sender->setFont(font);
}

void TAboutForm::WebLabelClick()
{
    m_openAddress(webAddress());
}

void TAboutForm::EM1LabelClick()
{
    m_openAddress(mailAddress());
}

bool TAboutForm::eventFilter(QObject* watched, QEvent* event)
{
    auto* link = qobject_cast<QLabel*>(watched);
    if (watched != WebLabel && watched != EM1Label)
        return QDialog::eventFilter(watched, event);
    switch (event->type()) {
    case QEvent::Enter:
        // Only WebLabel changes on hover; EM1Label keeps its look.
        if (link == WebLabel)
            WebLabelMouseEnter(WebLabel);
        break;
    case QEvent::Leave:
        if (link == WebLabel)
            WebLabelMouseLeave(WebLabel);
        break;
    case QEvent::MouseButtonPress:
        if (static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton)
            m_pressedLink = link;
        break;
    case QEvent::MouseButtonRelease: {
        // A click: a left press on the link and its release over the same link.
        const auto* mouse = static_cast<QMouseEvent*>(event);
        // Leaving before m_pressedLink is cleared means that releasing another button does not
        // cancel a left press in progress.
        if (mouse->button() != Qt::LeftButton)
            break;
        // Qt delivers the release to the label that took the press, even when the pointer has left
        // it, hence the test of the position. On a label 160 wide, a release at x = 170 is no
        // click.
        const bool clicked =
            m_pressedLink == link && link->rect().contains(mouse->position().toPoint());
        // Cleared before the opener runs, so events handled meanwhile find no pending press.
        m_pressedLink = nullptr;
        if (clicked && link == WebLabel)
            WebLabelClick();
        else if (clicked)
            EM1LabelClick();
        break;
    }
    default:
        break;
    }
    // Link events end up here as well instead of returning true, so the labels still get their
    // normal handling.
    return QDialog::eventFilter(watched, event);
}
