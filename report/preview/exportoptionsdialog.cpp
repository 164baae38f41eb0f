/*
 * Turns the user's choice of pages and content into an ExportOptions. A typed range goes through
 * parsePageRange() twice: check() parses it after each edit or switch of the range button, to show
 * the error and to enable or disable OK, and options() parses it again for the page numbers. While
 * the range is chosen and does not parse, OK stays disabled. Page numbers count from 1 in ranges
 * and options, but the constructor's currentPage counts from 0.
 */
#include "exportoptionsdialog.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QVBoxLayout>
#include <algorithm>

namespace report {

std::optional<PageRange> parsePageRange(const QString& text, int pageCount)
{
    // The groups are the first page, the dash (hyphen, en dash or em dash) and the last page. Nine
    // digits at most keep toInt() within an int.
    static const QRegularExpression pattern(
        QStringLiteral("^\\s*(\\d{1,9})\\s*(?:([-\u2013\u2014])\\s*(\\d{0,9})\\s*)?$"));
    const QRegularExpressionMatch match = pattern.match(text);
    if (!match.hasMatch())
        return std::nullopt;
    PageRange range;
    range.first = match.captured(1).toInt();
    // Of 10 pages, "3" gives 3 to 3, "4-" gives 4 to 10 and "2-5" gives 2 to 5.
    if (match.captured(2).isEmpty())
        range.last = range.first;
    else if (match.captured(3).isEmpty())
        range.last = pageCount;
    else
        range.last = match.captured(3).toInt();
    // Checking last against pageCount also covers first: of 10 pages, "12" fails as last is 12,
    // and "12-" fails as last, 10, is below first.
    if (range.first < 1 || range.last < range.first || range.last > pageCount)
        return std::nullopt;
    return range;
}

// m_pageCount is declared before m_currentPage and so is set first; being at least 1, it keeps the
// clamp's bounds in order.
ExportOptionsDialog::ExportOptionsDialog(ExportFormat format, int pageCount, int currentPage,
                                         QWidget* parent)
    : QDialog(parent), m_pageCount(std::max(pageCount, 1)),
      m_currentPage(std::clamp(currentPage, 0, m_pageCount - 1))
{
    setObjectName(QStringLiteral("exportOptionsDialog"));
    setWindowTitle(QStringLiteral("Параметры экспорта: %1").arg(exportFormatInfo(format).title));

    auto* pages = new QGroupBox(QStringLiteral("Страницы"), this);
    auto* grid = new QGridLayout(pages);
    m_allPages = new QRadioButton(QStringLiteral("Все (%1)").arg(m_pageCount), pages);
    m_allPages->setObjectName(QStringLiteral("allPagesButton"));
    m_allPages->setChecked(true);
    m_currentPageButton =
        new QRadioButton(QStringLiteral("Текущая (%1)").arg(m_currentPage + 1), pages);
    m_currentPageButton->setObjectName(QStringLiteral("currentPageButton"));
    m_rangeButton = new QRadioButton(QStringLiteral("Номера:"), pages);
    m_rangeButton->setObjectName(QStringLiteral("rangeButton"));
    m_rangeEdit = new QLineEdit(pages);
    m_rangeEdit->setObjectName(QStringLiteral("rangeEdit"));
    m_rangeEdit->setPlaceholderText(QStringLiteral("например, 2-5"));
    m_rangeEdit->setToolTip(QStringLiteral("Одна страница (3), диапазон (2-5) или с "
                                           "указанной страницы до последней (4-)"));
    m_rangeError = new QLabel(pages);
    m_rangeError->setObjectName(QStringLiteral("rangeError"));
    m_rangeError->setStyleSheet(QStringLiteral("color: #b00000"));
    grid->addWidget(m_allPages, 0, 0, 1, 2);
    grid->addWidget(m_currentPageButton, 1, 0, 1, 2);
    grid->addWidget(m_rangeButton, 2, 0);
    grid->addWidget(m_rangeEdit, 2, 1);
    grid->addWidget(m_rangeError, 3, 0, 1, 2);

    m_dataOnly = new QCheckBox(
        QStringLiteral("Только данные (без колонтитулов и оформления страниц)"), this);
    m_dataOnly->setObjectName(QStringLiteral("dataOnlyBox"));
    m_dataOnly->setChecked(ExportOptions().dataOnly);
    m_dataOnly->setVisible(exportFormatInfo(format).dataOnlyApplies);

    m_buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    connect(m_buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(m_buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(pages);
    layout->addWidget(m_dataOnly);
    layout->addStretch(1);
    layout->addWidget(m_buttons);

    // Typing a range chooses it.
    connect(m_rangeEdit, &QLineEdit::textEdited, this, [this] {
        // toggled comes only when the button was off, so further typing needs its own check().
        m_rangeButton->setChecked(true);
        check();
    });
    connect(m_rangeButton, &QRadioButton::toggled, this, [this](bool on) {
        if (on)
            m_rangeEdit->setFocus();
        check();
    });
    check();
}

void ExportOptionsDialog::check()
{
    QString error;
    // A bad text left in the field does not block the other two choices.
    if (m_rangeButton->isChecked() && !parsePageRange(m_rangeEdit->text(), m_pageCount)) {
        error = m_rangeEdit->text().trimmed().isEmpty()
                    ? QStringLiteral("Укажите номера страниц.")
                    : QStringLiteral("Неверный диапазон: страницы с 1 по %1, например 2-%1.")
                          .arg(m_pageCount);
    }
    m_rangeError->setText(error);
    m_rangeError->setVisible(!error.isEmpty());
    m_buttons->button(QDialogButtonBox::Ok)->setEnabled(error.isEmpty());
}

ExportOptions ExportOptionsDialog::options() const
{
    // For all pages both page fields keep their defaults.
    ExportOptions options;
    if (m_currentPageButton->isChecked()) {
        options.firstPage = options.lastPage = m_currentPage + 1;
    } else if (m_rangeButton->isChecked()) {
        if (const auto range = parsePageRange(m_rangeEdit->text(), m_pageCount)) {
            options.firstPage = range->first;
            options.lastPage = range->last;
        }
    }
    // isHidden() tells whether the box itself was hidden for this format. isVisible() would be
    // false for every format once the dialog has closed, and the user's choice would be lost.
    options.dataOnly = !m_dataOnly->isHidden() ? m_dataOnly->isChecked() : ExportOptions().dataOnly;
    return options;
}

} // namespace report
