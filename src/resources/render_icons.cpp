// Build-time tool: renders the application icon into the hicolor theme layout under OUTDIR,
// PNGs at the usual sizes and a scalable SVG, from the same painting the window uses.
#include <QDir>
#include <QImage>
#include <QPainter>
#include <QSvgGenerator>
#include <cstdio>

#include "app/icon_art.h"

namespace {

constexpr int kSizes[] = {16, 22, 24, 32, 48, 64, 128, 256};
constexpr int kSvgSize = 256;
const QString kName = QStringLiteral("molvane-velquist");

bool WritePng(const QString& root, int size) {
    const QString folder = QStringLiteral("%1/%2x%2/apps").arg(root).arg(size);
    QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    {
        QPainter p(&image);
        PaintApplicationIcon(p, size);
    }
    return QDir().mkpath(folder) && image.save(folder + QLatin1Char('/') + kName + ".png");
}

bool WriteSvg(const QString& root) {
    const QString folder = root + QStringLiteral("/scalable/apps");
    if (!QDir().mkpath(folder)) return false;
    QSvgGenerator svg;
    svg.setFileName(folder + QLatin1Char('/') + kName + ".svg");
    svg.setSize(QSize(kSvgSize, kSvgSize));
    svg.setViewBox(QRect(0, 0, kSvgSize, kSvgSize));
    svg.setTitle(QStringLiteral("Molvane Velquist"));
    QPainter p;
    if (!p.begin(&svg)) return false;
    PaintApplicationIcon(p, kSvgSize);
    return p.end();
}

}  // namespace

int main(int argc, char** argv) {
    // Painted without an application object: the icon has no text, so no fonts are needed.
    if (argc != 2) {
        std::fprintf(stderr, "usage: render-icons OUTDIR\n");
        return 2;
    }
    const QString root = QString::fromLocal8Bit(argv[1]);
    bool ok = WriteSvg(root);
    for (int size : kSizes) ok = WritePng(root, size) && ok;
    if (!ok) std::fprintf(stderr, "render-icons: cannot write the icons into %s\n", argv[1]);
    return ok ? 0 : 1;
}
