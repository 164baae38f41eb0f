// Writes the program's icon as PNG files into a freedesktop icon tree:
//   mobilekt-icons DIR  ->  DIR/icons/hicolor/<n>x<n>/apps/mobilekt.png
#include "emblem.h"

#include <QDir>
#include <QGuiApplication>
#include <cstdio>

int main(int argc, char** argv)
{
    // Qt picks its platform plugin while the application object is built, so this must come first.
    // It lets the tool run without a display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication application(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: mobilekt-icons SHARE-DIR\n");
        return 2;
    }
    const QDir share(QString::fromLocal8Bit(argv[1]));
    for (int side : {16, 24, 32, 48, 64, 128, 256}) {
        // Both %1 markers take the same number: 16 gives icons/hicolor/16x16/apps.
        const QString dir = QStringLiteral("icons/hicolor/%1x%1/apps").arg(side);
        const QString file = share.filePath(dir + QStringLiteral("/mobilekt.png"));
        // The first failure ends the run with 1; icons already written stay.
        if (!share.mkpath(dir) || !drawEmblem(QSize(side, side)).save(file, "PNG")) {
            std::fprintf(stderr, "cannot write %s\n", qPrintable(file));
            return 1;
        }
    }
    return 0;
}
