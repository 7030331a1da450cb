// Build helper: writes every image of the program's .ico as
// <out>/<n>x<n>/apps/velmor-front-panel.png, the layout of the hicolor icon theme.
#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QImageReader>
#include <cstdio>

int main(int argc, char* argv[])
{
    // Exit status 2 for a wrong argument count, as for a usage fault.
    if (argc != 3) {
        std::fprintf(stderr, "usage: iconexport ICON.ico OUTDIR\n");
        return 2;
    }
    // Set before the QGuiApplication is made, so the tool runs on the offscreen platform and needs
    // no display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    QImageReader reader(QString::fromLocal8Bit(argv[1]));
    int written = 0;
    // Reads each image of the .ico in turn until jumpToNextImage finds no further one.
    do {
        const QImage image = reader.read();
        if (image.isNull())
            break;
        // A 32 by 32 image goes to <OUTDIR>/32x32/apps.
        const QString dir = QStringLiteral("%1/%2x%3/apps")
                                .arg(QString::fromLocal8Bit(argv[2]))
                                .arg(image.width())
                                .arg(image.height());
        // The first directory or save failure ends with status 1; images already written stay on
        // disk.
        if (!QDir().mkpath(dir) || !image.save(dir + QStringLiteral("/velmor-front-panel.png")))
            return 1;
        ++written;
    } while (reader.jumpToNextImage());
    // A file with no readable image fails at its first read; the reader's error text says why.
    if (written == 0) {
        std::fprintf(stderr, "iconexport: no image in %s: %s\n", argv[1],
                     qPrintable(reader.errorString()));
        return 1;
    }
    return 0;
}
