// Renders an SVG icon to PNG files for the desktop's icon theme:
//   kvc-iconrender ICON.svg OUTPUT_DIR SIZE...
// writes OUTPUT_DIR/hicolor/<SIZE>x<SIZE>/apps/<icon name>.png for each size.
#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QPainter>
#include <QSvgRenderer>

#include <cstdio>

// Renders one SVG file into square PNG images, one for each size named on the command line. The
// renderer is built once and draws every size in turn. Each image lands in the hicolor theme
// layout under OUTPUT_DIR, named after the SVG's base name. For "app.icon.svg" at size 48 that is
// OUTPUT_DIR/hicolor/48x48/apps/app.icon.png. A usage or size error exits with 2 and an unreadable
// SVG or unwritable file with 1. Sizes are handled in order, so images already written stay when a
// later size fails.
int main(int argc, char** argv) {
    if (argc < 4) {
        std::fprintf(stderr, "usage: %s ICON.svg OUTPUT_DIR SIZE...\n", argv[0]);
        return 2;
    }
    const QString svgPath = QString::fromLocal8Bit(argv[1]);
    const QString outputDir = QString::fromLocal8Bit(argv[2]);
    QSvgRenderer renderer(svgPath);
    if (!renderer.isValid()) {
        std::fprintf(stderr, "%s: not a valid SVG file\n", argv[1]);
        return 1;
    }
    const QString iconName = QFileInfo(svgPath).completeBaseName();
    for (int i = 3; i < argc; ++i) {
        bool ok = false;
        const int size = QString::fromLocal8Bit(argv[i]).toInt(&ok);
        // A size must parse completely as an integer from 1 to 4096; "48px", 0 or 5000 stop the
        // run.
        if (!ok || size <= 0 || size > 4096) {
            std::fprintf(stderr, "%s: not a size in pixels\n", argv[i]);
            return 2;
        }
        QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
        // A new QImage holds undefined pixels, so it is cleared first to keep the parts the SVG
        // leaves undrawn transparent.
        image.fill(Qt::transparent);
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        renderer.render(&painter, QRectF(0, 0, size, size));
        painter.end();
        const QString folder = QStringLiteral("%1/hicolor/%2x%2/apps").arg(outputDir).arg(size);
        const QString file = QStringLiteral("%1/%2.png").arg(folder, iconName);
        if (!QDir().mkpath(folder) || !image.save(file, "PNG")) {
            std::fprintf(stderr, "cannot write %s\n", qPrintable(file));
            return 1;
        }
    }
    return 0;
}
