// The window's lists with a city's fleet: a catalogue of 11 000 vehicles (one group of 5 000
// and 100 groups of 60), driven offscreen with clicks and keys as a user gives them. Each
// figure is the time from the input to the lists painted again.
#include "checklistview.h"
#include "fakeautomation.h"
#include "mainform.h"
#include "programpaths.h"
#include "selectionlistfile.h"
#include "selectionlists.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTest>
#include <QTextStream>

namespace {

constexpr int kBigGroup = 5000;
constexpr int kSmallGroups = 100;
constexpr int kSmallGroupSize = 60;

// Devices are numbered from 10000 in the order the vehicles are made: 10000 to 14999 in the big
// group, 15000 to 20999 in the small ones. main relies on this when it stores a selection of
// devices 10000 to 19999, all of them in the catalogue.
std::vector<FakeAutomation::Group> cityFleet()
{
    const QStringList models = {"ЛиАЗ", "ПАЗ", "МАЗ", "ГАЗель", "КамАЗ", "УАЗ"};
    std::vector<FakeAutomation::Group> groups;
    int device = 10000;
    // Each call takes the next device, so the order of calls matters. n sets the model and the
    // number, padded to five digits: 7 gives А00007ВС.
    const auto car = [&](int n) {
        return FakeAutomation::Car{device++,
                                   models.at(n % models.size()),
                                   QStringLiteral("А%1ВС").arg(n, 5, 10, QLatin1Char('0')),
                                   {}};
    };
    groups.push_back({QStringLiteral("Городские автобусы"), QStringLiteral("bus.grp"), {}});
    for (int i = 0; i < kBigGroup; ++i)
        groups.back().cars.push_back(car(i));
    for (int g = 0; g < kSmallGroups; ++g) {
        groups.push_back(
            {QStringLiteral("Парк %1").arg(g + 1), QStringLiteral("%1.grp").arg(g), {}});
        // n goes on from the big group, so numbers do not repeat: the last vehicle has 5000 + 99 *
        // 60 + 59 = 10999.
        for (int i = 0; i < kSmallGroupSize; ++i)
            groups.back().cars.push_back(car(kBigGroup + g * kSmallGroupSize + i));
    }
    return groups;
}

// Times one input after another and remembers the slowest. It keeps a reference to the stream,
// which must outlive it.
class Bench
{
public:
    explicit Bench(QTextStream& out) : m_out(out) {}

    // Runs the input, lets the window settle and paints the lists; prints and returns ms.
    template <typename Input>
    double measure(const QString& what, Input input, const std::vector<CheckListView*>& lists)
    {
        QElapsedTimer timer;
        timer.start();
        input();
        // Work the input has queued, such as a delayed layout, is done here and so falls within
        // the time.
        QCoreApplication::processEvents();
        // repaint() draws at once, where update() would only ask for a later paint that the clock
        // would miss.
        for (CheckListView* list : lists)
            list->viewport()->repaint();
        const double ms = double(timer.nsecsElapsed()) / 1e6;
        // An empty name keeps a step out of the output, as for the single pages of the scrolling
        // below; it still counts towards the worst figure.
        if (!what.isEmpty()) {
            m_out << QStringLiteral("%1: %2 ms\n").arg(what, -58).arg(ms, 8, 'f', 1);
            m_out.flush();
        }
        m_worst = std::max(m_worst, ms);
        return ms;
    }
    double worst() const { return m_worst; }

private:
    QTextStream& m_out;
    double m_worst = 0;
};

// The key code is the upper-case letter's Unicode value, which Qt uses for Latin letters and
// digits; the event's text carries the letter as typed. Events go straight to the widget.
void typeText(QWidget* widget, const QString& text)
{
    for (const QChar letter : text)
        QTest::sendKeyEvent(QTest::Click, widget, Qt::Key(letter.toUpper().unicode()),
                            QString(letter), Qt::NoModifier);
}

// The row is counted in the view's own model, so under a filter row 0 is the first one shown.
// Scrolling comes first: the rectangle of a row out of sight lies outside the viewport, and the
// click would miss it.
void clickRow(CheckListView* list, int viewRow)
{
    const QModelIndex index = list->model()->index(viewRow, 0);
    list->scrollTo(index);
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {},
                      list->visualRect(index).center() + QPoint(30, 0));
}

} // namespace

// The steps form one session: each starts from the lists as the one before left them, so moving or
// dropping a step changes what the later ones measure.
int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QTextStream out(stdout);
    QTemporaryDir programDir;
    QDir(programDir.path()).mkpath(QStringLiteral("saves"));
    QDir(programDir.path()).mkpath(QStringLiteral("templates"));

    // saves/default naming 10 000 vehicles: 5 000 checkpoints, 5 000 visitors.
    SelectionDevices stored;
    // Even devices become checkpoints, odd ones visitors. They cover the whole big group and the
    // first 5 000 vehicles of the small groups.
    for (int i = 0; i < 10000; ++i)
        (i % 2 == 0 ? stored.checkpoints : stored.visitors).push_back(10000 + i);
    if (!writeSelectionDevices(defaultSelectionPath(programDir.path()), stored))
        return 1;

    // The form gets its folder and its vehicles before show(), which is the step timed as the
    // start.
    TMainForm form;
    form.setProgramDir(programDir.path());
    auto automation = std::make_unique<FakeAutomation>();
    automation->groups = cityFleet();
    form.setAutomation(std::move(automation));
    // Messages are printed among the figures. The stream is declared before the form and so
    // outlives these references to it.
    form.dialogs().message = [&out](const QString& text) { out << "message: " << text << '\n'; };
    form.dialogs().error = [&out](const QString& text) { out << "error: " << text << '\n'; };
    Bench bench(out);
    // Steps that can change several lists paint all three; scrolling, search and filter steps
    // paint just the list they act on.
    const std::vector<CheckListView*> all = {form.cblCarsList, form.cblKT, form.cblVisitors};

    out << "catalogue: " << kBigGroup + kSmallGroups * kSmallGroupSize << " vehicles\n";
    // This figure includes the wait until the window system reports the window as exposed.
    bench.measure(
        "start: catalogue and 10 000 restored from saves/default",
        [&] {
            form.show();
            if (!QTest::qWaitForWindowExposed(&form))
                out << "the window was not shown\n";
        },
        all);
    out << "  restored: " << form.checkpointModel().count() << " checkpoint rows, "
        << form.visitorModel().count() << " visitor rows\n";
    const QString defaultPath = defaultSelectionPath(programDir.path());
    bench.measure(
        "restore the selection of 10 000 again", [&] { form.LoadSelection(defaultPath); }, all);

    // Nothing is ticked here beforehand: this step and the next rely on the ticks the restored
    // rows came with.
    bench.measure(
        "\"<<\" of 5 000 ticked checkpoints",
        [&] { QTest::mouseClick(form.btnKTOut, Qt::LeftButton); }, all);
    bench.measure(
        "\"<<\" of 5 000 ticked visitors",
        [&] { QTest::mouseClick(form.btnVisitorsOut, Qt::LeftButton); }, all);

    bench.measure(
        "tick a group of 5 000 (header click)", [&] { clickRow(form.cblCarsList, 0); }, all);
    bench.measure(
        "\">>\" of 5 000 to the checkpoints",
        [&] { QTest::mouseClick(form.btnKTIn, Qt::LeftButton); }, all);
    // Ticks the small groups by their header rows, outside the clock. The big group takes rows 0
    // to 5000, so the first header is row 5001 and the others follow every 61 rows: 5062, 5123 and
    // so on to 11040.
    for (int g = 0; g < kSmallGroups; ++g)
        form.selectionLists().cblClick(form.catalogueModel(),
                                       kBigGroup + 1 + g * (kSmallGroupSize + 1));
    bench.measure(
        "\">>\" of 6 000 in 100 groups to the visitors",
        [&] { QTest::mouseClick(form.btnVisitorsIn, Qt::LeftButton); }, all);

    // Every second checkpoint unticked: 2 500 runs of removed rows.
    CheckListModel& checkpoints = form.checkpointModel();
    // Rows 1, 3, 5 and so on lose their tick, so no two rows to be removed are neighbours. The
    // unticking is not timed.
    std::vector<int> alternate;
    for (int i = 1; i < checkpoints.count(); i += 2)
        alternate.push_back(i);
    checkpoints.setChecked(alternate, false);
    bench.measure(
        "\"<<\" of 2 500 scattered checkpoints",
        [&] { QTest::mouseClick(form.btnKTOut, Qt::LeftButton); }, all);

    // Scrolling: page by page through the catalogue, then to the end and back.
    form.cblCarsList->setFocus();
    // Starts the paging from the top.
    form.cblCarsList->setCurrentIndex(form.cblCarsList->model()->index(0, 0));
    QElapsedTimer pages;
    pages.start();
    int pageCount = 0;
    double worstPage = 0;
    // Each page is timed alone for the worst case; the average comes from the outer timer and
    // includes the small cost of measuring.
    for (; pageCount < 200; ++pageCount)
        worstPage = std::max(
            worstPage,
            bench.measure(QString(), [&] { QTest::keyClick(form.cblCarsList, Qt::Key_PageDown); },
                          {form.cblCarsList}));
    out << QStringLiteral("scroll the catalogue by a page: %1 ms on average, %2 ms at worst\n")
               .arg(double(pages.nsecsElapsed()) / 1e6 / pageCount, 0, 'f', 2)
               .arg(worstPage, 0, 'f', 2);
    bench.measure("scroll the catalogue to its end (End)",
                  [&] { QTest::keyClick(form.cblCarsList, Qt::Key_End); }, {form.cblCarsList});
    bench.measure("scroll the visitors to their end (scroll bar)",
                  [&] {
                      form.cblVisitors->verticalScrollBar()->setValue(
                          form.cblVisitors->verticalScrollBar()->maximum());
                  },
                  {form.cblVisitors});

    // Keyboard search: a number near the end of the catalogue.
    form.cblCarsList->setCurrentIndex(form.cblCarsList->model()->index(0, 0));
    bench.measure("keyboard search for a number near the end",
                  [&] { typeText(form.cblCarsList, QStringLiteral("А10990")); },
                  {form.cblCarsList});

    // The filter: typed letter by letter, then cleared.
    form.edFilter->setFocus();
    // The five letters are sent back to back and timed together, with one repaint at the end.
    bench.measure("filter: type \"город\" (five keys)",
                  [&] { typeText(form.edFilter, QStringLiteral("город")); }, {form.cblCarsList});
    out << "  shown: " << form.cblCarsList->model()->rowCount() << " rows\n";
    bench.measure(
        "tick the filtered group of 5 000", [&] { clickRow(form.cblCarsList, 0); }, all);
    // Ctrl+A selects the old text, so the first letter replaces it and the filter passes through
    // "л", "ли" and "лиа" on its way.
    bench.measure("filter: type \"лиаз\" over it",
                  [&] {
                      QTest::keyClick(form.edFilter, Qt::Key_A, Qt::ControlModifier);
                      typeText(form.edFilter, QStringLiteral("лиаз"));
                  },
                  {form.cblCarsList});
    out << "  shown: " << form.cblCarsList->model()->rowCount() << " rows\n";
    bench.measure("filter: clear it", [&] { form.edFilter->clear(); }, {form.cblCarsList});

    // Covers the start and the single pages too. However slow it is, the exit code stays 0.
    out << QStringLiteral("worst: %1 ms\n").arg(bench.worst(), 0, 'f', 1);
    form.hide();
    return 0;
}
