// The preview dialog: its toolbar (print, export, zoom, page navigation, search) and the
// page view it drives, with the current page following the scroll and zoom kept around a
// point. Longer than our usual file because each toolbar action's handler sits beside the
// view state it changes.

#include "previewdialog.h"

#include "errormessage.h"
#include "exporter.h"
#include "exportoptionsdialog.h"
#include "pagepainter.h"
#include "pagewidget.h"
#include "screenfit.h"
#include "sidepanel.h"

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
#include <QPointer>
#include <QPrintDialog>
#include <QPrinter>
#include <QProcess>
#include <QProgressDialog>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSpinBox>
#include <QSplitter>
#include <QStandardPaths>
#include <QStyle>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>
#include <QWheelEvent>

namespace report {

namespace {

// Indexes of the first two entries of the zoom box. The percentages follow them, so
// kZoomPercents[i] is entry i + 2.
constexpr int kZoomPageWidth = 0;
constexpr int kZoomWholePage = 1;
// Must stay in ascending order: zoomBy() takes the first larger or the last smaller value it
// meets.
const int kZoomPercents[] = {25, 50, 75, 100, 125, 150, 200, 300, 400};
constexpr int kSidePanelWidthPx = 220;
constexpr int kPageTopGapPx = 10; // grey kept above a page or an outline entry scrolled to
const QSize kWishedSize(1000, 760);

} // namespace

struct PreviewDialog::Private
{
    PreparedReport report;
    int page = 0;
    // Above 0 while the dialog itself scrolls: the current page then stays as set.
    int quietScroll = 0;
    // Above 0 while scrolling to an outline entry: the entry clicked stays marked.
    int placing = 0;
    int wheelZoomAngle = 0; // Ctrl+wheel eighths of a degree not yet turned into a step
    // The greatest width and the greatest height, possibly from different pages. Fitting to it
    // keeps one scale for the whole report, whatever page is current.
    QSizeF largestPageMm;
    // Where find() goes on from: the last hit, or a place just outside the page's items when a
    // search starts afresh.
    int hitPage = -1;
    int hitItem = -1;
    QString lastSearch;

    QToolBar* toolBar = nullptr;
    QScrollArea* scrollArea = nullptr;
    PageWidget* pageWidget = nullptr;
    SidePanel* sidePanel = nullptr;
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

// Works on its own copy of the report. The data set is only pointed to by the export handlers, so
// it must live as long as they can be triggered; when it is null the Geo formats are left out of
// the menu.
PreviewDialog::PreviewDialog(const PreparedReport& report, QWidget* parent,
                             std::vector<ExtraExport> extraExports, const DataSet* dataSet)
    : QDialog(parent), d(new Private)
{
    d->report = report;
    // At least one page is also what pages.front() in printing and the clamps to pageCount() - 1
    // rely on.
    if (d->report.pages.empty())
        d->report.pages.emplace_back(); // an empty report still shows a blank sheet
    for (const PreparedPage& page : d->report.pages)
        d->largestPageMm = d->largestPageMm.expandedTo(QSizeF(page.widthMm, page.heightMm));

    setObjectName(QStringLiteral("previewDialog"));
    setWindowTitle(QStringLiteral("Предварительный просмотр"));
    setModal(true);
    setWindowFlag(Qt::WindowMaximizeButtonHint, true);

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
        // The paper size is given upright, short side first, and the orientation turns it: a page
        // of 297 x 210 mm becomes 210 x 297 mm paper in landscape.
        printer.setPageLayout(
            QPageLayout(QPageSize(QSizeF(std::min(first.widthMm, first.heightMm),
                                         std::max(first.widthMm, first.heightMm)),
                                  QPageSize::Millimeter),
                        landscape ? QPageLayout::Landscape : QPageLayout::Portrait, QMarginsF()));
        // Puts the painter's origin at the corner of the paper, where the items' millimetres are
        // measured from, instead of at the corner of the printable area.
        printer.setFullPage(true);
        QPrintDialog dialog(&printer, this);
        dialog.setWindowTitle(QStringLiteral("Печать"));
        dialog.setMinMax(1, pageCount());
        dialog.setOption(QAbstractPrintDialog::PrintPageRange, true);
        if (dialog.exec() != QDialog::Accepted)
            return;
        int from = printer.fromPage();
        int to = printer.toPage();
        // Both are 0 when no range was picked, which means the whole report.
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
        // Dots per inch to dots per millimetre: 1200 dpi gives about 47.2.
        const double pixelsPerMm = printer.resolution() / 25.4;
        for (int page = from; page <= std::min(to, pageCount()); ++page) {
            // begin() has already opened the first sheet; a newPage() before it would print a
            // blank one.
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
        bool asksOptions = true;
        switch (info.kind) {
        case ExportKind::Geo:
            // Made from the data set, not the pages: nothing to ask beside the file.
            if (!dataSet)
                continue;
            asksOptions = false;
            break;
        case ExportKind::Page:
        case ExportKind::Table:
        case ExportKind::Picture:
            break;
        }
        QAction* action = exportMenu->addAction(info.title);
        action->setObjectName(QStringLiteral("export_") + info.key);
        // The handler runs long after this loop has ended, so it takes copies instead of the
        // loop's reference.
        const ExportFormat format = info.format;
        const QString title = info.title;
        const QString extension = info.extension;
        connect(action, &QAction::triggered, this,
                [this, format, title, extension, asksOptions, dataSet] {
                    // The file is asked for first, then the options; cancelling either one leaves
                    // before anything is exported.
                    const QString path = askExportPath(title, extension);
                    if (path.isEmpty())
                        return;
                    ExportOptions chosen;
                    chosen.dataSet = dataSet;
                    if (asksOptions) {
                        ExportOptionsDialog options(format, pageCount(), currentPage(), this);
                        if (options.exec() != QDialog::Accepted)
                            return;
                        chosen = options.options();
                        // options() builds a fresh ExportOptions that knows nothing of the data
                        // set, so the pointer has to be set again.
                        chosen.dataSet = dataSet;
                    }
                    runExport(format, path, chosen);
                });
    }
    for (ExtraExport& extra : extraExports) {
        QAction* action = exportMenu->addAction(extra.title);
        action->setObjectName(QStringLiteral("export_") + extra.extension);
        // Moves the entry into its handler, which owns it from then on. The title and extension
        // for the menu are read above, before the move, and extraExports is the constructor's own
        // copy.
        connect(action, &QAction::triggered, this, [this, extra = std::move(extra)] {
            const QString path = askExportPath(extra.title, extra.extension);
            if (path.isEmpty())
                return;
            // write() may throw anything, and an exception must not leave a slot and pass through
            // Qt's event loop.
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
        // The time in the name keeps reports mailed at different seconds from overwriting each
        // other. Nothing here removes the file afterwards: the mail program may still have to read
        // it, and the failure message points the user to it.
        const QString path = QDir(QStandardPaths::writableLocation(QStandardPaths::TempLocation))
                                 .filePath(QStringLiteral("Отчет по мобильным КТ %1.pdf")
                                               .arg(QDateTime::currentDateTime().toString(
                                                   QStringLiteral("yyyy-MM-dd hh-mm-ss"))));
        if (runExport(ExportFormat::Pdf, path))
            mailReport(path);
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
    // Connected only after the entries are in: adding the first one changes the index, and
    // applyZoom() needs the scroll area and page widget, which do not exist yet.
    connect(d->zoomBox, &QComboBox::currentIndexChanged, this, [this] { applyZoom(); });
    d->toolBar->addSeparator();

    // The target is a function called when the action is triggered, so that "previous" and "next"
    // count from the page current at that moment. It may return -1 or pageCount(), as goToPage()
    // clamps.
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
    // Set before valueChanged is connected below: the range lifts the box's initial 0 to 1, which
    // would otherwise call goToPage() before there is a view to scroll.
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
    d->searchEdit->setToolTip(
        QStringLiteral("Текст для поиска (Ctrl+F); F3 - следующий, Shift+F3 - предыдущий"));
    d->searchEdit->setClearButtonEnabled(true);
    d->searchEdit->setMaximumWidth(220);
    d->toolBar->addWidget(d->searchEdit);
    auto* findButton = new QPushButton(QStringLiteral("Найти"), this);
    findButton->setObjectName(QStringLiteral("findButton"));
    // An auto-default button would be clicked by Enter in the search field too. Together with
    // returnPressed that would search twice and skip a hit.
    findButton->setAutoDefault(false);
    d->toolBar->addWidget(findButton);
    connect(findButton, &QPushButton::clicked, this, [this] { findNext(d->searchEdit->text()); });
    connect(d->searchEdit, &QLineEdit::returnPressed, this,
            [this] { findNext(d->searchEdit->text()); });
    // These actions belong to the dialog itself, so their shortcuts work without a button on the
    // toolbar.
    auto addKey = [this](const QString& name, const QKeySequence& key, auto act) {
        auto* action = new QAction(this);
        action->setObjectName(name);
        action->setShortcut(key);
        addAction(action);
        connect(action, &QAction::triggered, this, act);
    };
    addKey(QStringLiteral("findAction"), QKeySequence(Qt::CTRL | Qt::Key_F), [this] {
        d->searchEdit->setFocus(Qt::ShortcutFocusReason);
        d->searchEdit->selectAll();
    });
    addKey(QStringLiteral("findNextAction"), QKeySequence(Qt::Key_F3),
           [this] { findNext(d->searchEdit->text()); });
    addKey(QStringLiteral("findPreviousAction"), QKeySequence(Qt::SHIFT | Qt::Key_F3),
           [this] { findPrevious(d->searchEdit->text()); });
    d->toolBar->addSeparator();

    QAction* closeAction = d->toolBar->addAction(
        style()->standardIcon(QStyle::SP_DialogCloseButton), QStringLiteral("Закрыть"));
    closeAction->setObjectName(QStringLiteral("closeAction"));
    connect(closeAction, &QAction::triggered, this, &QDialog::accept);

    auto* splitter = new QSplitter(Qt::Horizontal, this);
    splitter->setObjectName(QStringLiteral("previewSplitter"));
    splitter->setChildrenCollapsible(true);
    layout->addWidget(splitter, 1);

    d->sidePanel = new SidePanel(d->report, splitter);
    connect(d->sidePanel, &SidePanel::pageChosen, this, &PreviewDialog::goToPage);
    connect(d->sidePanel, &SidePanel::placeChosen, this, &PreviewDialog::scrollToPosition);

    d->scrollArea = new QScrollArea(splitter);
    d->scrollArea->setObjectName(QStringLiteral("pageScrollArea"));
    d->scrollArea->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    d->scrollArea->setBackgroundRole(QPalette::Dark);
    d->pageWidget = new PageWidget;
    // The widget keeps a pointer to this vector, so the pages have to be complete by now.
    d->pageWidget->setPages(&d->report.pages);
    d->scrollArea->setWidget(d->pageWidget);
    // Resizes and Ctrl+wheel arrive at the viewport, not at the dialog; eventFilter() picks them
    // up there.
    d->scrollArea->viewport()->installEventFilter(this);
    // quietScroll silences only the first of the two and placing only the second, so a jump to a
    // page can still move the mark in the outline.
    connect(d->scrollArea->verticalScrollBar(), &QScrollBar::valueChanged, this, [this] {
        followScroll();
        followOutline();
    });
    splitter->setStretchFactor(0, 0);
    splitter->setStretchFactor(1, 1);
    splitter->setSizes({kSidePanelWidthPx, 1000});

    auto* panelAction = new QAction(QStringLiteral("Панель"), this);
    // The panel action is made after the Close action, because it needs the side panel, but goes
    // before it on the toolbar.
    d->toolBar->insertAction(closeAction, panelAction);
    d->toolBar->insertSeparator(closeAction);
    panelAction->setObjectName(QStringLiteral("sidePanelAction"));
    panelAction->setToolTip(QStringLiteral("Эскизы страниц и структура отчета"));
    panelAction->setCheckable(true);
    panelAction->setChecked(true);
    connect(panelAction, &QAction::toggled, d->sidePanel, &QWidget::setVisible);

    d->statusLabel = new QLabel(this);
    d->statusLabel->setObjectName(QStringLiteral("statusLabel"));
    d->statusLabel->setContentsMargins(6, 3, 6, 3);
    layout->addWidget(d->statusLabel);

    openWithinScreen(this, kWishedSize);
    // Brings the page box, the navigation buttons and the side panel to the first page. The zoom
    // then has to be applied by hand, since the zoom box got its first index before its signal was
    // connected.
    goToPage(0);
    applyZoom();
    followOutline();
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

// Takes any index and clamps it, so callers need not check for the ends of the report.
void PreviewDialog::goToPage(int index)
{
    index = std::clamp(index, 0, pageCount() - 1);
    setCurrentPage(index);
    // Near the end of the report the scroll bar can stop before the page reaches the top.
    // followScroll() would then choose the page showing most and undo the choice just made.
    ++d->quietScroll;
    d->scrollArea->verticalScrollBar()->setValue(d->pageWidget->pageRect(index).top() -
                                                 kPageTopGapPx);
    // valueChanged is delivered inside setValue(), so the quiet can end right after it.
    --d->quietScroll;
}

// Records the page and brings the controls in line with it, without scrolling. The index must be
// valid already; goToPage() and scrollToPosition() clamp theirs before calling.
void PreviewDialog::setCurrentPage(int index)
{
    d->page = index;
    {
        // Unblocked, the new value would call goToPage(), which would pull the view to the page's
        // top while the user is still scrolling.
        const QSignalBlocker blocker(d->pageBox);
        d->pageBox->setValue(index + 1);
    }
    d->firstAction->setEnabled(index > 0);
    d->prevAction->setEnabled(index > 0);
    d->nextAction->setEnabled(index + 1 < pageCount());
    d->lastAction->setEnabled(index + 1 < pageCount());
    d->sidePanel->setCurrentPage(index);
}

void PreviewDialog::followScroll()
{
    if (d->quietScroll > 0)
        return;
    // The page showing the most of its height; the first of those on a tie.
    const int top = -d->pageWidget->y();
    // top and bottom bound the view in the page widget's own pixels: the scroll area moves the
    // widget up as it scrolls, so its negated y is the row at the top of the view.
    const int bottom = top + d->scrollArea->viewport()->height();
    int best = d->pageWidget->positionAt(QPointF(0, top)).page;
    int bestShown = -1;
    // Pages before this one end above the view, and the first one starting below the view ends the
    // search.
    for (int page = best; page < pageCount(); ++page) {
        const QRect sheet = d->pageWidget->pageRect(page);
        if (sheet.top() >= bottom)
            break;
        // QRect's bottom() is the last row inside, hence the + 1. With sheets on rows 10 to 900
        // and 913 to 1803, a view from 500 to 1100 shows 401 rows of the first and 187 of the
        // second, so the first wins. If the view starts at 905, in the gap, the first gets -4 and
        // cannot beat the initial -1.
        const int shown = std::min(sheet.bottom() + 1, bottom) - std::max(sheet.top(), top);
        if (shown > bestShown) {
            best = page;
            bestShown = shown;
        }
    }
    // Leaves the controls alone while the page stays the same, as it does for most small scroll
    // steps.
    if (best != d->page)
        setCurrentPage(best);
}

// Goes by the place at the top of the view, while followScroll() goes by the page showing most, so
// the two can be on different pages.
void PreviewDialog::followOutline()
{
    if (d->placing > 0)
        return;
    // A pixel below where an outline entry scrolled to stands, so that it counts as passed.
    const PageWidget::Position top =
        d->pageWidget->positionAt(QPointF(0, -d->pageWidget->y() + kPageTopGapPx + 1));
    d->sidePanel->setCurrentPlace(top.page, top.mm.y());
}

// Brings a height on a page to just below the top of the view. The page is clamped, while yMm is
// used as given and only the scroll bar's range limits it.
void PreviewDialog::scrollToPosition(int page, double yMm)
{
    page = std::clamp(page, 0, pageCount() - 1);
    setCurrentPage(page);
    ++d->quietScroll;
    // The scroll bar may stop before an entry near the end of the report reaches the top;
    // followOutline() would then mark an earlier entry than the one clicked.
    ++d->placing;
    const QPointF at = d->pageWidget->toWidget(PageWidget::Position{page, QPointF(0, yMm)});
    d->scrollArea->verticalScrollBar()->setValue(qRound(at.y()) - kPageTopGapPx);
    --d->placing;
    --d->quietScroll;
}

bool PreviewDialog::findNext(const QString& text)
{
    return find(text, true);
}

bool PreviewDialog::findPrevious(const QString& text)
{
    return find(text, false);
}

// Treats the items of all pages as one ring and walks it from the last hit, ignoring case. A hit
// becomes the start of the next call and makes its page current; the result tells whether there
// was one.
bool PreviewDialog::find(const QString& text, bool forward)
{
    if (text.isEmpty())
        return false;
    const auto itemCount = [this](int page) {
        return int(d->report.pages[std::size_t(page)].items.size());
    };
    // A new text, or another page gone to, starts at the edge of the current page.
    if (text.compare(d->lastSearch, Qt::CaseInsensitive) != 0 || d->hitPage != d->page) {
        d->lastSearch = text;
        d->hitPage = d->page;
        // Just outside the items, so that the first step lands on the page's first item, or on its
        // last one when going back.
        d->hitItem = forward ? -1 : itemCount(d->page);
    }
    // Every item once, from the one after (before) the last hit round to that hit itself.
    const int pages = pageCount();
    // Bounds the walk to one round. Without any items it is 0, which also keeps out of the inner
    // loop below: that loop would never end if no page had an item to stop at.
    int total = 0;
    for (int page = 0; page < pages; ++page)
        total += itemCount(page);
    int page = d->hitPage;
    int index = d->hitItem;
    for (int step = 0; step < total; ++step) {
        index += forward ? 1 : -1;
        // A loop and not a single test, because pages without items have to be passed over.
        while (index < 0 || index >= itemCount(page)) {
            // Adding pages - 1 steps back without going negative: of 3 pages, page 0 leads to (0 +
            // 2) % 3 = 2.
            page = (page + (forward ? 1 : pages - 1)) % pages;
            index = forward ? 0 : itemCount(page) - 1;
        }
        const PreparedItem& item = d->report.pages[std::size_t(page)].items[std::size_t(index)];
        if (item.kind == PreparedItem::Kind::Text &&
            item.text.contains(text, Qt::CaseInsensitive)) {
            d->hitPage = page;
            d->hitItem = index;
            // Keeps the current page equal to hitPage, or the next call would start the page over.
            // goToPage() is not used, since it would scroll to the page's top first.
            setCurrentPage(page);
            d->pageWidget->setHighlight(page, item.rectMm);
            const QRect hit = d->pageWidget->toWidget(page, item.rectMm);
            ++d->quietScroll;
            // The margins are half the hit's size plus some room around it, so the whole rectangle
            // is brought into view and not just its centre.
            d->scrollArea->ensureVisible(hit.center().x(), hit.center().y(), hit.width() / 2 + 20,
                                         hit.height() / 2 + 40);
            --d->quietScroll;
            d->statusLabel->setText(QStringLiteral("Найдено на странице %1").arg(page + 1));
            return true;
        }
    }
    d->pageWidget->setHighlight(-1, QRectF());
    d->hitItem = -1;
    d->statusLabel->setText(QStringLiteral("Текст «%1» не найден").arg(text));
    return false;
}

bool PreviewDialog::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == d->scrollArea->viewport()) {
        // Only the two fitted zooms depend on the size of the view; a percentage stays as it is.
        if (event->type() == QEvent::Resize && d->zoomBox->currentIndex() <= kZoomWholePage) {
            applyZoom();
        } else if (event->type() == QEvent::Wheel) {
            auto* wheel = static_cast<QWheelEvent*>(event);
            if (wheel->modifiers() & Qt::ControlModifier) {
                // A wheel notch is 120; a touchpad sends smaller steps that add up.
                d->wheelZoomAngle += wheel->angleDelta().y();
                // Division cuts towards zero, so the remainder keeps its sign for either
                // direction: three moves of 50 make 150, which is one step with 30 left over, and
                // -150 is one step back with -30 left.
                const int steps = d->wheelZoomAngle / 120;
                d->wheelZoomAngle -= steps * 120;
                if (steps != 0)
                    zoomBy(steps, wheel->position().toPoint());
                wheel->accept();
                // Stops the event here even when no full step has come together, or the scroll
                // area would scroll while the user zooms.
                return true;
            }
        }
    }
    return QDialog::eventFilter(watched, event);
}

// Works out the scale from the zoom box and the view's size. The anchor is the point of the
// viewport whose place on the page stays put; without one it is the middle of the view near its
// top.
void PreviewDialog::applyZoom(std::optional<QPoint> anchor)
{
    const QSizeF page = d->largestPageMm;
    // Leaves room for the 10 pixels of grey the page widget adds on each side. If the view is
    // smaller than this the fitted scale turns out negative, and setPixelsPerMm() lifts it to its
    // minimum.
    const QSize view = d->scrollArea->viewport()->size() - QSize(24, 24);
    const int index = d->zoomBox->currentIndex();
    // 100 percent is the page at its real size by the screen's logical resolution: about 3.78
    // pixels per millimetre at 96 dpi. It also serves a fitted zoom when the page has no size to
    // divide by.
    double pixelsPerMm = logicalDpiX() / 25.4;
    if (index == kZoomPageWidth && page.width() > 0) {
        pixelsPerMm = view.width() / page.width();
    } else if (index == kZoomWholePage && page.width() > 0 && page.height() > 0) {
        // The smaller ratio lets both sides fit: 210 x 297 mm in 800 x 700 pixels gives 3.81 and
        // 2.36, so 2.36 is used.
        pixelsPerMm = std::min(view.width() / page.width(), view.height() / page.height());
    } else if (index >= 2) {
        // Entry 5 is kZoomPercents[3], 100 percent; entry 7 is 150 percent, about 5.67 pixels per
        // millimetre at 96 dpi.
        pixelsPerMm *= kZoomPercents[index - 2] / 100.0;
    }
    setScale(pixelsPerMm,
             anchor.value_or(QPoint(d->scrollArea->viewport()->width() / 2, kPageTopGapPx)));
}

// Changes the scale while holding the place under the anchor, given in viewport pixels. The place
// is remembered in millimetres on its page, which mean the same before and after, while pixels do
// not.
void PreviewDialog::setScale(double pixelsPerMm, QPoint anchor)
{
    QWidget* viewport = d->scrollArea->viewport();
    const PageWidget::Position kept =
        d->pageWidget->positionAt(QPointF(anchor - d->pageWidget->pos()));
    // Resizing the page widget changes the scroll bars' ranges and can move their values; the
    // current page must not follow these passing positions.
    ++d->quietScroll;
    d->pageWidget->setPixelsPerMm(pixelsPerMm);
    // The widget has moved and resized within the scroll area by now; bring the kept place
    // back under the anchor.
    const QPointF at = d->pageWidget->toWidget(kept);
    // A scroll bar's value is the widget pixel at the view's edge, so taking off the anchor's
    // distance from that edge puts the place under it. The bars clamp, so close to the edges of
    // the widget the place may end up elsewhere.
    d->scrollArea->horizontalScrollBar()->setValue(qRound(at.x()) - anchor.x());
    d->scrollArea->verticalScrollBar()->setValue(qRound(at.y()) - anchor.y());
    --d->quietScroll;
    // Called directly because the scroll value can stay the same while another place comes to the
    // top of the view, and then no valueChanged arrives.
    followOutline();
    viewport->update();
}

// Moves by whole entries of kZoomPercents, up for positive steps and down for negative ones. steps
// must not be 0, which would be taken as a step down.
void PreviewDialog::zoomBy(int steps, QPoint anchor)
{
    // Measured from the scale in use and not from the box's entry, so that stepping also works
    // from a fitted zoom or a scale that was clamped.
    const double percent = d->pageWidget->pixelsPerMm() / (logicalDpiX() / 25.4) * 100.0;
    int choice = -1;
    if (steps > 0) {
        // From 110 percent the first larger entry is 125, so one step up gives 125 and two give
        // 150; more steps than there are entries stop at 400. The 0.5 keeps rounding from choosing
        // the present percentage again.
        for (int i = 0; i < int(std::size(kZoomPercents)) && choice < 0; ++i)
            if (kZoomPercents[i] > percent + 0.5)
                choice = std::min(i + steps - 1, int(std::size(kZoomPercents)) - 1);
    } else {
        // The same downwards: from 110 percent, one step gives 100 and two give 75, stopping at
        // 25.
        for (int i = int(std::size(kZoomPercents)) - 1; i >= 0 && choice < 0; --i)
            if (kZoomPercents[i] < percent - 0.5)
                choice = std::max(i + steps + 1, 0);
    }
    if (choice < 0)
        return; // already at the end of the scale
    {
        // The box's own signal would call applyZoom() without the anchor, and the view would shift
        // before the zoom around the pointer is applied.
        const QSignalBlocker blocker(d->zoomBox);
        d->zoomBox->setCurrentIndex(choice + 2);
    }
    applyZoom(anchor);
}

// Returns an empty path when the user cancels. A name without a suffix gets the format's own, so
// "june" becomes "june.pdf" for the extension pdf, and a suffix already there is kept.
QString PreviewDialog::askExportPath(const QString& title, const QString& extension)
{
    QString path = QFileDialog::getSaveFileName(
        this, QStringLiteral("Экспорт"),
        QDir::home().filePath(QStringLiteral("Отчет по мобильным КТ.") + extension), title);
    if (!path.isEmpty() && QFileInfo(path).suffix().isEmpty())
        path += QLatin1Char('.') + extension;
    return path;
}

// Starts the mail program with the file attached and returns at once; a failure is reported later,
// from the process's signals.
void PreviewDialog::mailReport(const QString& path)
{
    // xdg-email may wait for the mail program it starts, and fails when it finds none.
    // Without a parent the program outlives the preview; the message needs the preview.
    auto* process = new QProcess;
    process->setStandardOutputFile(QProcess::nullDevice());
    process->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    // Turns null when the dialog is destroyed, which may well happen before the process ends; the
    // message is then dropped.
    const QPointer<PreviewDialog> self(this);
    const auto report = [self, path] {
        if (!self)
            return;
        auto* box =
            new QMessageBox(QMessageBox::Warning, QStringLiteral("E-mail"),
                            QStringLiteral("Не удалось запустить почтовую программу (xdg-email).\n"
                                           "Отчет сохранен в файл:\n%1")
                                .arg(QDir::toNativeSeparators(path)),
                            QMessageBox::Ok, self);
        box->setObjectName(QStringLiteral("mailFailedBox"));
        box->setAttribute(Qt::WA_DeleteOnClose);
        // open() returns at once, so the process handler goes on to its clean-up while the box is
        // still showing; the box deletes itself when closed.
        box->open();
    };
    // The process is the context object here, not the dialog, so the handlers still run and free
    // the process after the preview is gone.
    connect(process, &QProcess::errorOccurred, process,
            [process, report](QProcess::ProcessError error) {
                // A process that never started sends no finished(), so it is reported and freed
                // here. Other errors are left to the handler below, or a crash would be reported
                // twice.
                if (error != QProcess::FailedToStart)
                    return; // the end follows as finished()
                report();
                process->deleteLater();
            });
    connect(process, &QProcess::finished, process,
            [process, report](int exitCode, QProcess::ExitStatus status) {
                if (status != QProcess::NormalExit || exitCode != 0)
                    report();
                process->deleteLater();
            });
    // The arguments go as a list without a shell, so the spaces in the file name need no quoting.
    process->start(QStringLiteral("xdg-email"), {QStringLiteral("--attach"), path});
}

// Returns true once the report is written, with the path in the status line. On failure it shows
// the reason itself and returns false, so that callers only decide whether to go on, as the e-mail
// action does.
bool PreviewDialog::runExport(ExportFormat format, const QString& path,
                              const ExportOptions& options)
{
    QProgressDialog progress(QStringLiteral("Экспорт отчета..."), QString(), 0, pageCount(), this);
    progress.setWindowTitle(QStringLiteral("Экспорт"));
    progress.setWindowModality(Qt::WindowModal);
    progress.setMinimumDuration(400);
    // The progress callback returns nothing and so cannot stop an export; a cancel button would
    // have no effect on it.
    progress.setCancelButton(nullptr);
    try {
        exportReport(d->report, format, path, options, [&progress](int done, int total) {
            // A total of 0 would turn the bar into a busy indicator without an end, so the maximum
            // is at least 1, and the value is capped to it.
            progress.setMaximum(std::max(total, 1));
            progress.setValue(std::min(done, std::max(total, 1)));
        });
    } catch (...) {
        // Takes the progress window away before the message box opens, as both are modal over the
        // same dialog.
        progress.reset();
        QMessageBox::critical(
            this, QStringLiteral("Экспорт"),
            currentExceptionMessage(
                QStringLiteral("Не удалось выполнить экспорт в \"%1\"").arg(path)));
        return false;
    }
    // Reaching the maximum makes the progress dialog reset and hide, even if the last callback
    // stopped short of the total.
    progress.setValue(progress.maximum());
    d->statusLabel->setText(
        QStringLiteral("Отчет сохранен в %1").arg(QDir::toNativeSeparators(path)));
    return true;
}

} // namespace report
