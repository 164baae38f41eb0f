#pragma once

#include "versiontext.h"

#include <QDialog>
#include <functional>

class QLabel;
class QPushButton;

// The About dialog: product, report name, version and the publisher's links.
class TAboutForm : public QDialog
{
    Q_OBJECT
public:
    // Hands an address to whatever opens it (the desktop's default handler by default).
    using AddressOpener = std::function<void(const QString& address)>;

    // version is a version text such as the build's ("1.0.0"); the dialog shows major.minor.
    explicit TAboutForm(QWidget* parent = nullptr, const QString& version = buildVersion(),
                        AddressOpener openAddress = openWithDesktop);
    // xdg-open receives the address exactly as built, without percent-encoding.
    static void openWithDesktop(const QString& address);

    QString versionText() const { return m_versionText; }
    QString webAddress() const;
    // The mailto: address handed to the desktop, subject included, not percent-encoded.
    QString mailAddress() const;

    void WebLabelMouseEnter(QLabel* sender);
    void WebLabelMouseLeave(QLabel* sender);
    void WebLabelClick();
    void EM1LabelClick();

    QLabel* ProductNameLabel = nullptr;
    QLabel* VersionNumberLabel = nullptr;
    QLabel* VersionLabel = nullptr;
    QLabel* WebLabel = nullptr;
    QLabel* EM1Label = nullptr;
    QLabel* Label3 = nullptr;
    QPushButton* OKButton = nullptr;

protected:
    // Esc presses the OK button too: the dialog always closes with the result OK.
    void reject() override { accept(); }
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QString m_versionText;
    AddressOpener m_openAddress;
    // The link that took the last left press, until its release.
    QLabel* m_pressedLink = nullptr;
};
