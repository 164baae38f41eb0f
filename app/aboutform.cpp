#include "aboutform.h"

#include "formhelpers.h"

#include <QEvent>
#include <QLabel>
#include <QPalette>
#include <QProcess>
#include <QPushButton>
#include <functional>

namespace {
const QString kWebAddress = QStringLiteral("https://velmora.ru/kalvatrek");
const QString kMailAddress = QStringLiteral("support@velmora.ru");

QFont sansSerif(int pixelSize, bool bold = false)
{
    return pixelFont({QStringLiteral("MS Sans Serif"), QStringLiteral("DejaVu Sans")}, pixelSize,
                     bold);
}

QColor hotLight()
{
    return QColor(0x00, 0x66, 0xcc);
}
} // namespace

// xdg-open receives the address exactly as built, without percent-encoding.
std::function<void(const QString&)> openExternalAddress = [](const QString& address) {
    QProcess::startDetached(QStringLiteral("xdg-open"), {address});
};

TAboutForm::TAboutForm(QWidget* parent, const VersionResource& resource) : QDialog(parent)
{
    setObjectName(QStringLiteral("AboutForm"));
    setWindowTitle(QStringLiteral("О программе"));
    setFixedSize(342, 242);
    QFont base;
    base.setFamilies({QStringLiteral("Tahoma"), QStringLiteral("DejaVu Sans")});
    base.setPixelSize(11);
    setFont(base);

    m_versionText = ::versionText(readVersionNumbers(resource));

    auto* panel1 = new QWidget(this);
    panel1->setObjectName(QStringLiteral("Panel1"));
    panel1->setGeometry(0, 0, 342, 82);
    panel1->setAutoFillBackground(true);
    QPalette white = panel1->palette();
    white.setColor(QPalette::Window, Qt::white);
    panel1->setPalette(white);

    const auto label = placedLabel;
    ProductNameLabel = label(panel1, QStringLiteral("ProductNameLabel"),
                             QStringLiteral("Kalvatrek"), QRect(12, 4, 180, 36));
    QFont impact;
    impact.setFamilies({QStringLiteral("Impact"), QStringLiteral("DejaVu Sans Condensed")});
    impact.setPixelSize(29);
    impact.setBold(true);
    ProductNameLabel->setFont(impact);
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
    label(panel, QStringLiteral("Label2"), QStringLiteral("e-mail:"), QRect(8, 68, 34, 13));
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
}

QString TAboutForm::webAddress() const
{
    return kWebAddress;
}

QString TAboutForm::mailAddress() const
{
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
    openExternalAddress(webAddress());
}

void TAboutForm::EM1LabelClick()
{
    openExternalAddress(mailAddress());
}

bool TAboutForm::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == WebLabel) {
        if (event->type() == QEvent::Enter)
            WebLabelMouseEnter(WebLabel);
        else if (event->type() == QEvent::Leave)
            WebLabelMouseLeave(WebLabel);
        else if (event->type() == QEvent::MouseButtonRelease)
            WebLabelClick();
    } else if (watched == EM1Label && event->type() == QEvent::MouseButtonRelease) {
        EM1LabelClick();
    }
    return QDialog::eventFilter(watched, event);
}
