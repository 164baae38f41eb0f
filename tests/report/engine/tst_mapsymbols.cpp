// Where a map puts its symbols and labels: places whose symbols would touch merge until none
// do, labels go to the first free place around their symbol or are left out, and a cluster's
// label names its rows' numbers in runs.

#include "mapsymbols.h"

#include <QLineF>
#include <QRandomGenerator>
#include <QtTest>

using namespace report::map;

using Groups = QList<QList<int>>;

namespace {

// A marker of radius 1 mm, a cluster of 1.5 mm whatever its count.
double radius(const std::vector<int>& members)
{
    // Two lone places therefore clear each other from 1 + 1 + 0.2 = 2.2 mm between centres, a
    // cluster and a lone place from 2.7 mm; the rows of clusters_data are built around these two
    // limits.
    return members.size() == 1 ? 1.0 : 1.5;
}

constexpr double kGap = 0.2;

// Keeps the order of the clusters and of the members inside each, so a comparison with the
// expected groups checks both orders as well as the contents.
Groups groupsOf(const std::vector<Cluster>& clusters)
{
    Groups groups;
    for (const Cluster& cluster : clusters)
        groups << QList<int>(cluster.members.begin(), cluster.members.end());
    return groups;
}

} // namespace

// Qt Test runs each private slot as a test, and a slot with a _data twin once for every row of
// that twin.
class TestMapSymbols : public QObject
{
    Q_OBJECT

private slots:
    // The groups hold indices into positions. In both rows with a grown cluster, places 1 and 2
    // lie closer together (1.6 and 1.75 mm) than 0 and 1 (2 mm), yet the expected groups need 0
    // and 1 to merge first. Merging 1 and 2 first would put their centre 2.8 or 2.875 mm from
    // place 0, beyond the 2.7 mm reach, and leave place 0 alone.
    void clusters_data()
    {
        QTest::addColumn<QList<QPointF>>("positions");
        QTest::addColumn<Groups>("groups");
        QTest::newRow("none") << QList<QPointF>{} << Groups{};
        QTest::newRow("one") << QList<QPointF>{{5, 5}} << Groups{{0}};
        QTest::newRow("apart by more than two radii and the gap")
            << QList<QPointF>{{0, 0}, {2.21, 0}} << Groups{{0}, {1}};
        QTest::newRow("just within the gap") << QList<QPointF>{{0, 0}, {2.19, 0}} << Groups{{0, 1}};
        QTest::newRow("same place") << QList<QPointF>{{3, 3}, {3, 3}, {3, 3}} << Groups{{0, 1, 2}};
        // The pair merges into a bigger symbol half way between them, which then reaches the
        // third place (2.6 mm from the middle < 1.5 + 1 + 0.2).
        QTest::newRow("a grown cluster takes in its neighbour")
            << QList<QPointF>{{0, 0}, {2, 0}, {3.6, 0}} << Groups{{0, 1, 2}};
        // Far enough from the grown cluster to stay on its own.
        QTest::newRow("a neighbour out of the grown cluster's reach")
            << QList<QPointF>{{0, 0}, {2, 0}, {3.75, 0}} << Groups{{0, 1}, {2}};
        QTest::newRow("members come in order whatever the merging order")
            << QList<QPointF>{{10, 0}, {0, 0}, {10.5, 0}, {0.5, 0}} << Groups{{0, 2}, {1, 3}};
    }

    void clusters()
    {
        QFETCH(QList<QPointF>, positions);
        QFETCH(Groups, groups);
        const std::vector<QPointF> points(positions.begin(), positions.end());
        const std::vector<Cluster> clusters = clusterPlaces(points, radius, kGap);
        QCOMPARE(groupsOf(clusters), groups);
        for (const Cluster& cluster : clusters) {
            // The centre has to be the mean of all members with equal weight, not the middle
            // between the last two symbols merged: places at 0, 2 and 3.6 give 1.867, while half
            // way between the pair's centre at 1 and 3.6 would be 2.3.
            QPointF mean;
            for (int member : cluster.members)
                mean += points[std::size_t(member)];
            mean /= double(cluster.members.size());
            // The tolerance allows for rounding, which depends on the order in which the positions
            // are added up.
            QVERIFY(QLineF(mean, cluster.centreMm).length() < 1e-9);
        }
    }

    // Many places on a small sheet: every place is in exactly one symbol and no two symbols
    // come closer than the gap.
    void denseClustersDoNotTouch()
    {
        // The fixed seed gives the same places on every run, so a failure can be repeated.
        QRandomGenerator random(5);
        std::vector<QPointF> points;
        for (int i = 0; i < 2500; ++i)
            points.emplace_back(random.bounded(270.0), random.bounded(80.0));
        // Clusters grow with the digits of their count.
        const auto growing = [](const std::vector<int>& members) {
            // Counts of 1 to 9 give 1.3, 10 to 99 give 1.9 and 100 to 999 give 2.5, so a merge can
            // leave the radius as it was or make it jump.
            return members.size() == 1 ? 1.3 : 1.3 + 0.6 * std::floor(std::log10(members.size()));
        };
        const std::vector<Cluster> clusters = clusterPlaces(points, growing, kGap);
        std::vector<int> seen(points.size(), 0);
        for (const Cluster& cluster : clusters)
            for (int member : cluster.members)
                ++seen[std::size_t(member)];
        // A count of 0 would be a lost place, a count of 2 a place shared by two symbols.
        QVERIFY(std::all_of(seen.begin(), seen.end(), [](int n) { return n == 1; }));
        for (std::size_t a = 0; a < clusters.size(); ++a)
            for (std::size_t b = a + 1; b < clusters.size(); ++b) {
                const double reach =
                    growing(clusters[a].members) + growing(clusters[b].members) + kGap;
                QVERIFY2(QLineF(clusters[a].centreMm, clusters[b].centreMm).length() >= reach,
                         qPrintable(QStringLiteral("%1 and %2").arg(a).arg(b)));
            }
        // With everything merged into a single cluster the pair loop above would have nothing to
        // compare and would pass.
        QVERIFY(clusters.size() > 1);
    }

    void labelPlaces_data()
    {
        QTest::addColumn<QRectF>("symbol");
        QTest::addColumn<QList<QRectF>>("obstacles");
        QTest::addColumn<QRectF>("expected"); // null: left out
        // The symbol is centred on (50, 50) and the label measures 10 by 3. Beside the symbol it
        // keeps 0.3 away and is centred on its height: x = 51 + 0.3 = 51.3 and y = 50 - 1.5 = 48.5
        // on the right, x = 49 - 0.3 - 10 = 38.7 on the left.
        const QRectF symbol(49, 49, 2, 2);
        const QRectF right(51.3, 48.5, 10, 3);
        const QRectF left(38.7, 48.5, 10, 3);
        QTest::newRow("free: right of the symbol") << symbol << QList<QRectF>{} << right;
        QTest::newRow("right taken: upper right")
            << symbol << QList<QRectF>{QRectF(55, 49.5, 1, 1)} << QRectF(51.3, 46, 10, 3);
        QTest::newRow("the whole right side taken: left")
            << symbol << QList<QRectF>{QRectF(52, 40, 5, 20)} << left;
        QTest::newRow("both sides taken: above")
            << symbol << QList<QRectF>{QRectF(56, 40, 4, 20), QRectF(38, 40, 6, 20)}
            << QRectF(45, 45.7, 10, 3);
        QTest::newRow("all around taken: left out")
            << symbol
            << QList<QRectF>{QRectF(30, 30, 19, 40), QRectF(51, 30, 20, 40), QRectF(49, 30, 2, 19),
                             QRectF(49, 51, 2, 19)}
            << QRectF();
        QTest::newRow("at the right edge: left")
            << QRectF(97, 49, 2, 2) << QList<QRectF>{} << QRectF(86.7, 48.5, 10, 3);
        // Centred on the symbol's height the label would start at y = 1.2 - 1.5 = -0.3, outside
        // the area, so it drops until its top is level with the symbol's bottom edge at 2.2.
        QTest::newRow("in the top left corner: lower right")
            << QRectF(0.5, 0.2, 2, 2) << QList<QRectF>{} << QRectF(2.8, 2.2, 10, 3);
        QTest::newRow("touching an obstacle is no overlap")
            << symbol << QList<QRectF>{QRectF(61.3, 40, 5, 20)} << right;
    }

    void labelPlaces()
    {
        QFETCH(QRectF, symbol);
        QFETCH(QList<QRectF>, obstacles);
        QFETCH(QRectF, expected);
        const QRectF area(0, 0, 100, 100);
        std::vector<QRectF> blocked(obstacles.begin(), obstacles.end());
        // The symbol itself is passed as an obstacle too, as labelsAvoidEachOther does with its
        // symbols.
        blocked.push_back(symbol);
        const auto placed = placeLabels({{symbol, QSizeF(10, 3)}}, area, blocked);
        QCOMPARE(placed.size(), std::size_t(1));
        if (expected.isNull()) {
            QVERIFY(!placed.front());
            return;
        }
        // A failed QVERIFY returns from the test, so the empty optional is not dereferenced below.
        QVERIFY(placed.front());
        const QRectF got = *placed.front();
        QVERIFY2(std::abs(got.x() - expected.x()) < 1e-9 && std::abs(got.y() - expected.y()) < 1e-9,
                 qPrintable(QStringLiteral("%1,%2").arg(got.x()).arg(got.y())));
    }

    // Labels of places along a street: each goes where no label put before it is.
    void labelsAvoidEachOther()
    {
        std::vector<LabelRequest> requests;
        std::vector<QRectF> symbols;
        for (int i = 0; i < 60; ++i) {
            // Symbols advance by 1.5 mm while a label is 8 mm wide, so neighbouring labels compete
            // for the same places.
            const QRectF symbol(10 + i * 1.5, 40 + (i % 3) * 2.0, 1.2, 1.2);
            symbols.push_back(symbol);
            requests.push_back({symbol, QSizeF(8, 2.5)});
        }
        const auto placed = placeLabels(requests, QRectF(0, 0, 120, 80), symbols);
        std::vector<QRectF> drawn;
        for (const auto& label : placed)
            if (label)
                drawn.push_back(*label);
        // Some labels must be drawn, or the loops below would check nothing, and some must be left
        // out, which shows that the row is crowded enough to matter.
        QVERIFY(!drawn.empty());
        QVERIFY(drawn.size() < requests.size());
        for (std::size_t a = 0; a < drawn.size(); ++a) {
            // Rectangles that only share an edge have no valid intersection, so touching labels
            // pass.
            for (std::size_t b = a + 1; b < drawn.size(); ++b)
                QVERIFY(!drawn[a].intersected(drawn[b]).isValid());
            for (const QRectF& symbol : symbols)
                QVERIFY(!drawn[a].intersected(symbol).isValid());
        }
    }

    void clusterLabels_data()
    {
        QTest::addColumn<QList<int>>("numbers");
        QTest::addColumn<QStringList>("labels");
        QTest::addColumn<QString>("text");
        // The numbers arrive unsorted and leave in ascending order; 1, 2, 3 becomes a run, 7 and 8
        // stay separate, and the repeated label is written once.
        QTest::newRow("a run and single numbers")
            << QList<int>{7, 1, 2, 3, 5, 8} << QStringList{"А1", "А1"}
            << QStringLiteral("1–3, 5, 7, 8: А1");
        QTest::newRow("two in a row are no run")
            << QList<int>{4, 5} << QStringList{"А1", "В2"} << QStringLiteral("4, 5: А1, В2");
        QTest::newRow("a number repeated from another group")
            << QList<int>{2, 2, 3} << QStringList{"А1", "В2", "А1"}
            << QStringLiteral("2, 3: А1, В2");
        // No two of these numbers are consecutive, so no run can shorten the list.
        QTest::newRow("too many numbers: the labels only")
            << QList<int>{1, 3, 5, 7, 9, 11, 13} << QStringList{"А1"} << QStringLiteral("А1");
        QTest::newRow("too many labels: the numbers only")
            << QList<int>{1, 2} << QStringList{"А", "Б", "В", "Г"} << QStringLiteral("1, 2");
        QTest::newRow("neither fits: nothing")
            << QList<int>{1, 3, 5, 7, 9, 11, 13} << QStringList{"А", "Б", "В", "Г"} << QString();
        // With no label left to show, the colon goes as well.
        QTest::newRow("empty labels count for nothing")
            << QList<int>{1, 2} << QStringList{"", ""} << QStringLiteral("1, 2");
    }

    void clusterLabels()
    {
        QFETCH(QList<int>, numbers);
        QFETCH(QStringList, labels);
        QFETCH(QString, text);
        QCOMPARE(clusterLabel(std::vector<int>(numbers.begin(), numbers.end()),
                              std::vector<QString>(labels.begin(), labels.end()), 6, 3),
                 text);
    }
};

// The moc include below is needed because a class with Q_OBJECT is defined in this source file and
// not in a header.
QTEST_MAIN(TestMapSymbols)
#include "tst_mapsymbols.moc"
