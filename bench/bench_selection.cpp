// Opening a selection file of the largest size allowed: as many entries as fit in 16 MiB,
// against a catalogue of as many vehicles, half of them named. Prints the time of each step
// and the peak memory.
#include "selectionlistfile.h"
#include "selectionlists.h"
#include "xmlsettingsfile.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTextStream>
#include <deque>
#include <sys/resource.h>

namespace {

// Rows come in blocks of one header and 100 vehicles, so 200000 vehicles make 2000 groups and
// 202000 catalogue rows.
constexpr int kVehiclesPerGroup = 100;

qint64 peakResidentMegabytes()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    // Linux reports ru_maxrss in KiB, so one division gives MiB.
    return usage.ru_maxrss / 1024;
}

// Entries naming every second device of the catalogue, over and over until the file is full.
QByteArray selectionFile(int vehicles)
{
    const QByteArray head = "<?xml version=\"1.0\" standalone=\"yes\"?>\n<AppSettings "
                            "xmlns=\"urn:bench\">\n<Settings><KT>";
    const QByteArray tail = "</KT><Vis></Vis></Settings>\n</AppSettings>";
    QByteArray content = head;
    // With 200000 vehicles the device runs 0, 2, ... 199998 and then returns to 0, so an even
    // count names just the even devices and later rounds are pure duplicates.
    for (int device = 0;; device = (device + 2) % vehicles) {
        const QByteArray entry = "<cblKT Num=\"" + QByteArray::number(device) + "\"/>";
        // The closing tags are counted before an entry is accepted, so the finished file never
        // exceeds the limit and stays well formed.
        if (content.size() + entry.size() + tail.size() > xmlsettings::kMaxFileBytes)
            break;
        content += entry;
    }
    return content + tail;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QTextStream out(stdout);
    const int vehicles = argc > 1 ? QByteArray(argv[1]).toInt() : 200000;

    // A deque keeps its elements in place while it grows at the end. The catalogue items are given
    // pointers to these records, which a growing vector would leave dangling.
    std::deque<TCarsParams> records;
    CheckListModel catalogue, checkpoints, visitors;
    for (int device = 0; device < vehicles; ++device) {
        const QString group = QStringLiteral("G%1").arg(device / kVehiclesPerGroup);
        // Devices 0, 100, 200 and so on open a group, so its header goes in just before its first
        // vehicle.
        if (device % kVehiclesPerGroup == 0)
            catalogue.append(CheckListModel::headerItem(group, SelectionLists::kCheckGroupMark));
        records.emplace_back(device, QString(), QString(), QString(), QString(), QString(),
                             QString(), QString(), group, QString(), QString(), QString());
        catalogue.append(
            CheckListModel::vehicleItem(QString::number(device), &records.back(), false));
    }
    SelectionLists lists(catalogue, checkpoints, visitors);

    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("selection.xml"));
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(selectionFile(vehicles)) < 0)
        return 1;
    // Closing flushes what is still buffered, so the size printed and both timed steps see the
    // whole file.
    file.close();
    out << "selection file: " << file.size() << " bytes; catalogue: " << vehicles << " vehicles\n";

    QElapsedTimer timer;
    timer.start();
    const auto devices = readSelectionDevices(path);
    out << "read the devices: " << timer.elapsed() << " ms, "
        << (devices ? devices->checkpoints.size() : 0) << " entries\n";
    // Restarting leaves the first read out of the second time.
    timer.restart();
    LoadSelection(path, lists);
    out << "open into the lists: " << timer.elapsed() << " ms, " << checkpoints.count()
        << " rows\n";
    // The peak covers the whole process since its start, so building the catalogue and the file
    // content counts too.
    out << "peak memory: " << peakResidentMegabytes() << " MiB\n";
    return 0;
}
