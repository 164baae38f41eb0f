#include "previewdialog.h"

#include "errormessage.h"
#include "exporter.h"
#include "pagepainter.h"
#include "pagewidget.h"

#include <QAction>
#include <QComboBox>
#include <QDateTime>
#include <QDir>
#include <QEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPageLayout>
#include <QPainter>
#include <QPrintDialog>
#include <QPrinter>
#include <QProcess>
#include <QProgressDialog>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSpinBox>
#include <QStandardPaths>
#include <QStyle>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>

namespace report {

namespace {

constexpr int kZoomPageWidth = 0;
constexpr int kZoomWholePage = 1;
const int kZoomPercents[] = {50, 75, 100, 150, 200};

} // namespace

struct PreviewDialog::Private
{
    PreparedReport report;
    int page = 0;
    int hitPage = -1;
    int hitItem = -1;
    QString lastSearch;

    QToolBar* toolBar = nullptr;
    QScrollArea* scrollArea = nullptr;
    PageWidget* pageWidget = nullptr;
    QComboBox* zoomBox = nullptr;
    QSpinBox* pageBox = nullptr;
    QLabel* pageCountLabel = nullptr;
    QLineEdit* searchEdit = nullptr;
    QLabel* statusLabel = nullptr;
    QAction* firstAction = nullptr;
    QAction* prevAction = nullptr;
    QAction* nextAction = nullptr;
    QAction* lastAction = nullptr;
};

PreviewDialog::PreviewDialog(const PreparedReport& report, QWidget* parent,
                             std::vector<ExtraExport> extraExports)
    : QDialog(parent), d(new Private)
{
    d->report = report;
    if (d->report.pages.empty())
        d->report.pages.emplace_back(); // an empty report still shows a blank sheet

    setObjectName(QStringLiteral("previewDialog"));
    setWindowTitle(QStringLiteral("Предварительный просмотр"));
    setModal(true);
    setWindowFlag(Qt::WindowMaximizeButtonHint, true);
    resize(1000, 760);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    d->toolBar = new QToolBar(this);
    d->toolBar->setObjectName(QStringLiteral("previewToolBar"));
    d->toolBar->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    layout->addWidget(d->toolBar);

    QAction* printAction = d->toolBar->addAction(style()->standardIcon(QStyle::SP_FileIcon),
                                                 QStringLiteral("Печать..."));
    printAction->setObjectName(QStringLiteral("printAction"));
    printAction->setShortcut(QKeySequence::Print);
    connect(printAction, &QAction::triggered, this, [this] {
        QPrinter printer(QPrinter::HighResolution);
        printer.setDocName(QStringLiteral("ОТЧЕТ ПО МОБИЛЬНЫМ КТ"));
        const PreparedPage& first = d->report.pages.front();
        const bool landscape = first.widthMm > first.heightMm;
        printer.setPageLayout(
            QPageLayout(QPageSize(QSizeF(std::min(first.widthMm, first.heightMm),
                                         std::max(first.widthMm, first.heightMm)),
                                  QPageSize::Millimeter),
                        landscape ? QPageLayout::Landscape : QPageLayout::Portrait, QMarginsF()));
        printer.setFullPage(true);
        QPrintDialog dialog(&printer, this);
        dialog.setWindowTitle(QStringLiteral("Печать"));
        dialog.setMinMax(1, pageCount());
        dialog.setOption(QAbstractPrintDialog::PrintPageRange, true);
        if (dialog.exec() != QDialog::Accepted)
            return;
        int from = printer.fromPage();
        int to = printer.toPage();
        if (from <= 0 || to <= 0) {
            from = 1;
            to = pageCount();
        }
        QPainter painter;
        if (!painter.begin(&printer)) {
            QMessageBox::critical(this, QStringLiteral("Печать"),
                                  QStringLiteral("Не удалось начать печать."));
            return;
        }
        const double pixelsPerMm = printer.resolution() / 25.4;
        for (int page = from; page <= std::min(to, pageCount()); ++page) {
            if (page > from)
                printer.newPage();
            paintPage(painter, d->report.pages[std::size_t(page - 1)], pixelsPerMm);
        }
        painter.end();
    });

    // Export: one entry per file format, then e-mail.
    auto* exportButton = new QToolButton(this);
    exportButton->setObjectName(QStringLiteral("exportButton"));
    exportButton->setText(QStringLiteral("Экспорт"));
    exportButton->setIcon(style()->standardIcon(QStyle::SP_DialogSaveButton));
    exportButton->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    exportButton->setPopupMode(QToolButton::InstantPopup);
    auto* exportMenu = new QMenu(exportButton);
    exportMenu->setObjectName(QStringLiteral("exportMenu"));
    for (const ExportFormatInfo& info : exportFormats()) {
        QAction* action = exportMenu->addAction(info.title);
        action->setObjectName(QStringLiteral("export_") + info.key);
        connect(action, &QAction::triggered, this, [this, info] {
            const QString path = askExportPath(info.title, info.extension);
            if (!path.isEmpty())
                runExport(info.format, path);
        });
    }
    for (ExtraExport& extra : extraExports) {
        QAction* action = exportMenu->addAction(extra.title);
        action->setObjectName(QStringLiteral("export_") + extra.extension);
        connect(action, &QAction::triggered, this, [this, extra = std::move(extra)] {
            const QString path = askExportPath(extra.title, extra.extension);
            if (path.isEmpty())
                return;
            try {
                extra.write(path);
            } catch (...) {
                QMessageBox::critical(
                    this, QStringLiteral("Экспорт"),
                    currentExceptionMessage(
                        QStringLiteral("Не удалось выполнить экспорт в \"%1\"").arg(path)));
                return;
            }
            d->statusLabel->setText(
                QStringLiteral("Отчет сохранен в %1").arg(QDir::toNativeSeparators(path)));
        });
    }
    exportMenu->addSeparator();
    QAction* emailAction = exportMenu->addAction(QStringLiteral("E-mail..."));
    emailAction->setObjectName(QStringLiteral("emailAction"));
    connect(emailAction, &QAction::triggered, this, [this] {
        const QString path = QDir(QStandardPaths::writableLocation(QStandardPaths::TempLocation))
                                 .filePath(QStringLiteral("Отчет по мобильным КТ %1.pdf")
                                               .arg(QDateTime::currentDateTime().toString(
                                                   QStringLiteral("yyyy-MM-dd hh-mm-ss"))));
        if (!runExport(ExportFormat::Pdf, path))
            return;
        if (!QProcess::startDetached(QStringLiteral("xdg-email"),
                                     {QStringLiteral("--attach"), path})) {
            QMessageBox::warning(this, QStringLiteral("E-mail"),
                                 QStringLiteral("Не удалось открыть почтовую программу "
                                                "(xdg-email).\nОтчет сохранен в файл:\n%1")
                                     .arg(QDir::toNativeSeparators(path)));
        }
    });
    exportButton->setMenu(exportMenu);
    d->toolBar->addWidget(exportButton);
    d->toolBar->addSeparator();

    d->zoomBox = new QComboBox(this);
    d->zoomBox->setObjectName(QStringLiteral("zoomBox"));
    d->zoomBox->addItem(QStringLiteral("По ширине страницы"));
    d->zoomBox->addItem(QStringLiteral("Страница целиком"));
    for (int percent : kZoomPercents)
        d->zoomBox->addItem(QStringLiteral("%1%").arg(percent));
    d->zoomBox->setToolTip(QStringLiteral("Масштаб"));
    d->toolBar->addWidget(d->zoomBox);
    connect(d->zoomBox, &QComboBox::currentIndexChanged, this, [this] { applyZoom(); });
    d->toolBar->addSeparator();

    auto addNavigation = [this](QStyle::StandardPixmap icon, const QString& text,
                                const QString& name, const QKeySequence& key, auto target) {
        QAction* action = d->toolBar->addAction(style()->standardIcon(icon), text);
        action->setObjectName(name);
        action->setShortcut(key);
        action->setToolTip(text);
        connect(action, &QAction::triggered, this, [this, target] { goToPage(target(this)); });
        // Icons only, so that the search box keeps its room on narrow screens.
        if (auto* button = qobject_cast<QToolButton*>(d->toolBar->widgetForAction(action)))
            button->setToolButtonStyle(Qt::ToolButtonIconOnly);
        return action;
    };
    d->firstAction = addNavigation(
        QStyle::SP_MediaSkipBackward, QStringLiteral("Первая"), QStringLiteral("firstPageAction"),
        QKeySequence(Qt::CTRL | Qt::Key_Home), [](PreviewDialog*) { return 0; });
    d->prevAction = addNavigation(QStyle::SP_MediaSeekBackward, QStringLiteral("Предыдущая"),
                                  QStringLiteral("prevPageAction"), QKeySequence(Qt::Key_PageUp),
                                  [](PreviewDialog* self) { return self->currentPage() - 1; });
    d->pageBox = new QSpinBox(this);
    d->pageBox->setObjectName(QStringLiteral("pageBox"));
    d->pageBox->setRange(1, pageCount());
    d->pageBox->setToolTip(QStringLiteral("Номер страницы"));
    d->toolBar->addWidget(d->pageBox);
    d->pageCountLabel = new QLabel(QStringLiteral(" из %1 ").arg(pageCount()), this);
    d->pageCountLabel->setObjectName(QStringLiteral("pageCountLabel"));
    d->toolBar->addWidget(d->pageCountLabel);
    connect(d->pageBox, &QSpinBox::valueChanged, this, [this](int value) { goToPage(value - 1); });
    d->nextAction = addNavigation(QStyle::SP_MediaSeekForward, QStringLiteral("Следующая"),
                                  QStringLiteral("nextPageAction"), QKeySequence(Qt::Key_PageDown),
                                  [](PreviewDialog* self) { return self->currentPage() + 1; });
    d->lastAction =
        addNavigation(QStyle::SP_MediaSkipForward, QStringLiteral("Последняя"),
                      QStringLiteral("lastPageAction"), QKeySequence(Qt::CTRL | Qt::Key_End),
                      [](PreviewDialog* self) { return self->pageCount() - 1; });
    d->toolBar->addSeparator();

    d->searchEdit = new QLineEdit(this);
    d->searchEdit->setObjectName(QStringLiteral("searchEdit"));
    d->searchEdit->setPlaceholderText(QStringLiteral("Текст для поиска"));
    d->searchEdit->setClearButtonEnabled(true);
    d->searchEdit->setMaximumWidth(220);
    d->toolBar->addWidget(d->searchEdit);
    auto* findButton = new QPushButton(QStringLiteral("Найти"), this);
    findButton->setObjectName(QStringLiteral("findButton"));
    findButton->setAutoDefault(false);
    d->toolBar->addWidget(findButton);
    connect(findButton, &QPushButton::clicked, this, [this] { findNext(d->searchEdit->text()); });
    connect(d->searchEdit, &QLineEdit::returnPressed, this,
            [this] { findNext(d->searchEdit->text()); });
    d->toolBar->addSeparator();

    QAction* closeAction = d->toolBar->addAction(
        style()->standardIcon(QStyle::SP_DialogCloseButton), QStringLiteral("Закрыть"));
    closeAction->setObjectName(QStringLiteral("closeAction"));
    connect(closeAction, &QAction::triggered, this, &QDialog::accept);

    d->scrollArea = new QScrollArea(this);
    d->scrollArea->setObjectName(QStringLiteral("pageScrollArea"));
    d->scrollArea->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    d->scrollArea->setBackgroundRole(QPalette::Dark);
    d->pageWidget = new PageWidget;
    d->scrollArea->setWidget(d->pageWidget);
    d->scrollArea->viewport()->installEventFilter(this);
    layout->addWidget(d->scrollArea, 1);

    d->statusLabel = new QLabel(this);
    d->statusLabel->setObjectName(QStringLiteral("statusLabel"));
    d->statusLabel->setContentsMargins(6, 3, 6, 3);
    layout->addWidget(d->statusLabel);

    goToPage(0);
    applyZoom();
}

PreviewDialog::~PreviewDialog()
{
    delete d;
}

int PreviewDialog::pageCount() const
{
    return int(d->report.pages.size());
}

int PreviewDialog::currentPage() const
{
    return d->page;
}

void PreviewDialog::goToPage(int index)
{
    index = std::clamp(index, 0, pageCount() - 1);
    const bool changed = index != d->page || !d->pageWidget->isVisible();
    d->page = index;
    d->pageWidget->setPage(&d->report.pages[std::size_t(index)]);
    if (d->hitPage == index && d->hitItem >= 0)
        d->pageWidget->setHighlight(
            d->report.pages[std::size_t(index)].items[std::size_t(d->hitItem)].rectMm);
    {
        const QSignalBlocker blocker(d->pageBox);
        d->pageBox->setValue(index + 1);
    }
    d->firstAction->setEnabled(index > 0);
    d->prevAction->setEnabled(index > 0);
    d->nextAction->setEnabled(index + 1 < pageCount());
    d->lastAction->setEnabled(index + 1 < pageCount());
    applyZoom();
    if (changed)
        d->scrollArea->verticalScrollBar()->setValue(0);
}

bool PreviewDialog::findNext(const QString& text)
{
    if (text.isEmpty())
        return false;
    if (text.compare(d->lastSearch, Qt::CaseInsensitive) != 0 || d->hitPage != d->page) {
        d->lastSearch = text;
        d->hitPage = d->page;
        d->hitItem = -1;
    }
    // Search forward from the last hit, wrapping round to it once.
    const int pages = pageCount();
    for (int step = 0; step <= pages; ++step) {
        const int page = (d->hitPage + step) % pages;
        const auto& items = d->report.pages[std::size_t(page)].items;
        const int from = step == 0 ? d->hitItem + 1 : 0;
        const int to = step == pages ? d->hitItem + 1 : int(items.size());
        for (int i = from; i < std::min(to, int(items.size())); ++i) {
            const PreparedItem& item = items[std::size_t(i)];
            if (item.kind == PreparedItem::Kind::Text &&
                item.text.contains(text, Qt::CaseInsensitive)) {
                d->hitPage = page;
                d->hitItem = i;
                goToPage(page);
                d->pageWidget->setHighlight(item.rectMm);
                const QRect hit = d->pageWidget->toWidget(item.rectMm);
                d->scrollArea->ensureVisible(hit.center().x(), hit.center().y(),
                                             hit.width() / 2 + 20, hit.height() / 2 + 40);
                d->statusLabel->setText(QStringLiteral("Найдено на странице %1").arg(page + 1));
                return true;
            }
        }
    }
    d->pageWidget->setHighlight(QRectF());
    d->hitItem = -1;
    d->statusLabel->setText(QStringLiteral("Текст «%1» не найден").arg(text));
    return false;
}

bool PreviewDialog::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == d->scrollArea->viewport() && event->type() == QEvent::Resize &&
        d->zoomBox->currentIndex() <= kZoomWholePage)
        applyZoom();
    return QDialog::eventFilter(watched, event);
}

void PreviewDialog::applyZoom()
{
    const PreparedPage& page = d->report.pages[std::size_t(d->page)];
    const QSize view = d->scrollArea->viewport()->size() - QSize(24, 24);
    const int index = d->zoomBox->currentIndex();
    double pixelsPerMm = logicalDpiX() / 25.4;
    if (index == kZoomPageWidth) {
        pixelsPerMm = view.width() / page.widthMm;
    } else if (index == kZoomWholePage) {
        pixelsPerMm = std::min(view.width() / page.widthMm, view.height() / page.heightMm);
    } else if (index >= 2) {
        pixelsPerMm *= kZoomPercents[index - 2] / 100.0;
    }
    d->pageWidget->setPixelsPerMm(pixelsPerMm);
}

QString PreviewDialog::askExportPath(const QString& title, const QString& extension)
{
    QString path = QFileDialog::getSaveFileName(
        this, QStringLiteral("Экспорт"),
        QDir::home().filePath(QStringLiteral("Отчет по мобильным КТ.") + extension), title);
    if (!path.isEmpty() && QFileInfo(path).suffix().isEmpty())
        path += QLatin1Char('.') + extension;
    return path;
}

bool PreviewDialog::runExport(ExportFormat format, const QString& path)
{
    QProgressDialog progress(QStringLiteral("Экспорт отчета..."), QString(), 0, pageCount(), this);
    progress.setWindowTitle(QStringLiteral("Экспорт"));
    progress.setWindowModality(Qt::WindowModal);
    progress.setMinimumDuration(400);
    progress.setCancelButton(nullptr);
    try {
        exportReport(d->report, format, path, [&progress](int done, int total) {
            progress.setMaximum(std::max(total, 1));
            progress.setValue(std::min(done, std::max(total, 1)));
        });
    } catch (...) {
        progress.reset();
        QMessageBox::critical(
            this, QStringLiteral("Экспорт"),
            currentExceptionMessage(
                QStringLiteral("Не удалось выполнить экспорт в \"%1\"").arg(path)));
        return false;
    }
    progress.setValue(progress.maximum());
    d->statusLabel->setText(
        QStringLiteral("Отчет сохранен в %1").arg(QDir::toNativeSeparators(path)));
    return true;
}

} // namespace report
