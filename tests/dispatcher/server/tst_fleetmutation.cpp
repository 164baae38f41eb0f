#include "apperror.h"
#include "fleet.h"
#include "trackfile.h"

#include <QFile>
#include <QRandomGenerator>
#include <QtTest>
#include <functional>

// Seeded mutations of good fleet files: each parser either takes the result or refuses it
// with one short line naming the file and the line. Run under the sanitizers, it also shows
// that no mutation makes a parser read out of bounds.
class TestFleetMutation : public QObject
{
    Q_OBJECT

private slots:
    void fleetJson_data() { addMutationKinds(); }
    void fleetJson();
    void csvTrack_data() { addMutationKinds(); }
    void csvTrack();
    void gpxTrack_data() { addMutationKinds(); }
    void gpxTrack();

private:
    static void addMutationKinds();
};

namespace {

constexpr int kCasesPerKind = 8;

enum class Mutation {
    FlipBit,
    ReplaceByte,
    DeleteSpan,
    DuplicateSpan,
    Truncate,
    InsertToken,
    SwapLines,
    LongRun,
    Several
};

// Bytes that mean something to one of the formats, or to the parsers around them.
const QList<QByteArray> kTokens = {"\"",
                                   ",",
                                   ":",
                                   "{",
                                   "}",
                                   "[",
                                   "]",
                                   "<",
                                   ">",
                                   "/",
                                   "&",
                                   "\n",
                                   "\r\n",
                                   QByteArray(1, '\0'),
                                   "-",
                                   "+",
                                   "0",
                                   "00",
                                   ".",
                                   "e",
                                   "1e999",
                                   "-1e308",
                                   "NaN",
                                   "inf",
                                   "null",
                                   "true",
                                   "T",
                                   "Z",
                                   "+25:00",
                                   "-00:30",
                                   "2024-02-30",
                                   "23:59:60",
                                   "\xEF\xBB\xBF",
                                   "\xFF\xFE",
                                   "\xC3",
                                   "\x1B[2J",
                                   "99999999999999999999",
                                   "<time>",
                                   "</time>",
                                   "</trkpt>",
                                   "<trkpt lat='1' lon='2'>",
                                   "<![CDATA[",
                                   "&amp;",
                                   "&#0;",
                                   "&undefined;",
                                   "<!DOCTYPE gpx [<!ENTITY a 'aaaa'>]>",
                                   "\"device\": 1",
                                   "\"groups\": 5",
                                   "{\"device\": -2147483649}"};

QByteArray mutate(QByteArray text, Mutation kind, QRandomGenerator& random)
{
    const auto position = [&] { return qsizetype(random.bounded(int(text.size()) + 1)); };
    const auto span = [&](qsizetype at, int most) {
        return std::min<qsizetype>(text.size() - at, random.bounded(1, most + 1));
    };
    switch (kind) {
    case Mutation::FlipBit:
        if (!text.isEmpty())
            text[random.bounded(int(text.size()))] ^= char(1 << random.bounded(8));
        break;
    case Mutation::ReplaceByte:
        if (!text.isEmpty())
            text[random.bounded(int(text.size()))] = char(random.bounded(256));
        break;
    case Mutation::DeleteSpan: {
        const qsizetype at = position();
        text.remove(at, span(at, 16));
        break;
    }
    case Mutation::DuplicateSpan: {
        const qsizetype at = position();
        text.insert(position(), text.mid(at, span(at, 64)));
        break;
    }
    case Mutation::Truncate:
        text.truncate(position());
        break;
    case Mutation::InsertToken:
        text.insert(position(), kTokens[random.bounded(int(kTokens.size()))]);
        break;
    case Mutation::SwapLines: {
        QList<QByteArray> lines = text.split('\n');
        if (lines.size() > 1)
            lines.swapItemsAt(random.bounded(int(lines.size())), random.bounded(int(lines.size())));
        text = lines.join('\n');
        break;
    }
    case Mutation::LongRun: {
        // A runaway field, name, number or nesting.
        static const char kRunBytes[] = {'7', 'a', ',', '[', '{', '<', '"', ' '};
        const char byte = kRunBytes[random.bounded(int(sizeof kRunBytes))];
        text.insert(position(), QByteArray(random.bounded(1 << 16, 1 << 20), byte));
        break;
    }
    case Mutation::Several:
        for (int n = random.bounded(2, 6); n > 0; --n)
            text = mutate(text, Mutation(random.bounded(int(Mutation::LongRun))), random);
        break;
    }
    return text;
}

QByteArray fixture(const char* name)
{
    QFile file(QStringLiteral(MOBILEKT_FIXTURES "/fleet/small/") + QLatin1String(name));
    if (!file.open(QIODevice::ReadOnly))
        qFatal("cannot read the fixture %s", name);
    return file.readAll();
}

// Every case of the row's mutation kind: taken, or refused with a clear message.
void runCases(const QByteArray& good, const QString& fileName,
              const std::function<void(const QByteArray&)>& parse)
{
    QFETCH(int, kind);
    QFETCH(quint32, seed);
    // The good file itself must pass, or every refusal below would prove nothing.
    parse(good);
    for (int n = 0; n < kCasesPerKind; ++n) {
        QRandomGenerator random(seed + n);
        const QByteArray text = mutate(good, Mutation(kind), random);
        const QByteArray which = QByteArray("case seed ") + QByteArray::number(seed + n);
        try {
            parse(text);
        } catch (const AppError& error) {
            const QString& message = error.message();
            QVERIFY2(message.startsWith(fileName + QLatin1Char(':')),
                     (which + ": " + message.left(300).toUtf8()).constData());
            QVERIFY2(!message.contains(QLatin1Char('\n')) && message.size() <= 200,
                     (which + ": " + message.left(300).toUtf8()).constData());
            // "<file>:<line>: <fault>" or "<file>: <place>: <fault>".
            QVERIFY2(message.indexOf(QLatin1String(": "), fileName.size() + 1) > 0,
                     (which + ": " + message.toUtf8()).constData());
        } catch (const std::exception& error) {
            QFAIL((which + ": not a clear refusal: " + error.what()).constData());
        }
    }
}

} // namespace

void TestFleetMutation::addMutationKinds()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<quint32>("seed");

    const QList<std::pair<const char*, Mutation>> kinds = {
        {"flip a bit", Mutation::FlipBit},       {"replace a byte", Mutation::ReplaceByte},
        {"delete a span", Mutation::DeleteSpan}, {"duplicate a span", Mutation::DuplicateSpan},
        {"truncate", Mutation::Truncate},        {"insert a token", Mutation::InsertToken},
        {"swap two lines", Mutation::SwapLines}, {"insert a long run", Mutation::LongRun},
        {"several at once", Mutation::Several}};
    for (const auto& [name, kind] : kinds)
        QTest::newRow(name) << int(kind) << quint32(1000 * (int(kind) + 1));
}

void TestFleetMutation::fleetJson()
{
    runCases(fixture("fleet.json"), QStringLiteral("m.json"),
             [](const QByteArray& text) { parseFleetJson(text, QStringLiteral("m.json")); });
}

void TestFleetMutation::csvTrack()
{
    runCases(fixture("tracks/501.csv"), QStringLiteral("m.csv"),
             [](const QByteArray& text) { parseCsvTrack(text, QStringLiteral("m.csv")); });
}

void TestFleetMutation::gpxTrack()
{
    runCases(fixture("tracks/602.gpx"), QStringLiteral("m.gpx"),
             [](const QByteArray& text) { parseGpxTrack(text, QStringLiteral("m.gpx")); });
}

QTEST_GUILESS_MAIN(TestFleetMutation)
#include "tst_fleetmutation.moc"
