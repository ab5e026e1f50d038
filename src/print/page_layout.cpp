/*
 * Turns the millimetre measures of the curve and text pages into device pixels for a given
 * resolution and scale, and picks the print font family. PageScale::For derives pixels per
 * millimetre from dots per inch, and each Layout function fills its layout from that scale, so a
 * layout must be filled again whenever the resolution or the scale changes.
 */
#include "print/page_layout.h"

#include <QFontDatabase>
#include <QStringList>

PageScale PageScale::For(int dpiX, int dpiY, float s) {
    PageScale p;
    p.s = s;
    p.dpiX = dpiX;
    p.dpiY = dpiY;
    // There are 25.4 mm to the inch: 96 dpi gives about 3.78 pixels per mm, and 600 dpi about
    // 23.62.
    p.pxPerMmX = double(dpiX) * 10 / 254;
    p.pxPerMmY = double(dpiY) * 10 / 254;
    // A zero or negative resolution gives a zero inverse instead of a division by zero.
    p.mmPerPxX = p.pxPerMmX > 0 ? 1 / p.pxPerMmX : 0;
    p.mmPerPxY = p.pxPerMmY > 0 ? 1 / p.pxPerMmY : 0;
    return p;
}

QString PrintFontFamily() {
    // The family is chosen once, on the first call, so a font installed later is not noticed.
    static const QString family = QFontDatabase::families().contains(QStringLiteral("Arial"))
                                      ? QStringLiteral("Arial")
                                      : QStringLiteral("Liberation Sans");
    return family;
}

QFont PrintFont(double points, bool bold) {
    QFont f(PrintFontFamily());
    f.setStyleHint(QFont::SansSerif);
    f.setPointSizeF(points);
    f.setBold(bold);
    return f;
}

int FontPixels(int points, int dpi, int per) {
    // Rounds to the nearest pixel by adding half the divisor before the integer division, in 64
    // bits: 9 pt at 96 dpi per 72 is (864 + 36) / 72 = 12 pixels.
    return int((static_cast<long long>(points) * dpi + per / 2) / per);
}

namespace {

QFont PageFont(int pixels) {
    QFont font(PrintFontFamily());
    font.setStyleHint(QFont::SansSerif);
    font.setWeight(QFont::Normal);
    // A size below one pixel is raised to 1, since a pixel size must be positive.
    font.setPixelSize(pixels > 0 ? pixels : 1);
    return font;
}

}  // namespace

void LayoutCurvePage(CurvePageLayout& l, int dpiX, int dpiY, float s) {
    const PageScale p = PageScale::For(dpiX, dpiY, s);
    l.scale = p;
    // The scaled point size is truncated to whole points before it is converted: scale 1.5 gives
    // int(13.5) = 13 points.
    l.font = PageFont(FontPixels(int(9 * s), dpiY, 72));
    l.pageWidth = p.X(290);
    l.pageHeight = p.Y(200);
    l.captionY = p.Y(8);
    l.valueY = p.Y(13);
    // Each text column starts one millimetre right of its grid vertical (6 against 5, 46 against
    // 45, and so on, up to 175 against 174), so the texts sit just inside their cells.
    const int columns[6] = {6, 46, 76, 108, 140, 160};
    for (int i = 0; i < 6; ++i) l.columnX[i] = p.X(columns[i]);
    l.statX = p.X(175);
    l.statStep[0] = p.X(20);
    l.statStep[1] = p.X(34);
    l.statStep[2] = p.X(20);
    l.gridLeft = p.X(5);
    l.gridTop = p.Y(7);
    l.gridRow = p.Y(5);
    const int verticals[7] = {5, 45, 75, 107, 139, 159, 174};
    for (int i = 0; i < 7; ++i) l.gridX[i] = p.X(verticals[i]);
    l.tempBlock[0] = p.X(20);
    l.tempBlock[1] = p.X(34);
    l.humiBlock[0] = p.X(20);
    l.humiBlock[1] = p.X(32);
    l.plotLeft = p.X(30);
    l.plotWidth = p.X(240);
    l.plotTop = p.Y(25);
    l.plotHeight = p.Y(50);
    // Strips repeat every 57 mm, which leaves 7 mm between one 50 mm plot's bottom and the next
    // plot's top; the time labels sit 1 mm below the plot.
    l.stripPitch = p.Y(57);
    l.gridStep = p.FracY(5);
    l.curveTop = p.FracY(5);
    l.labelX = p.X(12);
    l.tempLabelY = p.FracY(27.5);
    l.humiLabelY = p.FracY(30.5);
    l.labelStep = p.FracY(10);
    // The legend strokes' heights go by the horizontal density, as they always have.
    l.legendX = p.X(7);
    l.legendTempY = p.X(28.5);
    l.legendHumiY = p.X(31.5);
    l.legendLength = p.X(2);
    l.timeLabelY = p.Y(76);
    l.tickLength = p.Y(1);
    l.pageNumberX = p.X(275);
    l.pageNumberY = p.Y(190);
    l.hashFont = PageFont(FontPixels(int(7 * s), dpiY, 72));
    l.hashX = p.X(6);
    l.hashY = p.Y(195);
}

void LayoutTextPage(TextPageLayout& l, int dpiX, int dpiY, float s) {
    const PageScale p = PageScale::For(dpiX, dpiY, s);
    l.scale = p;
    l.largeFont = PageFont(FontPixels(int(12 * s), dpiY, 72));
    // The table font divides by 96 instead of 72, so at 96 dpi and scale 1 it is 12 pixels high
    // where the large font is 16.
    l.tableFont = PageFont(FontPixels(int(12 * s), dpiY, 96));
    l.pageWidth = p.X(200);
    l.pageHeight = p.Y(290);
    l.pageNumberX = p.X(180);
    l.pageNumberY = p.Y(5);
    l.summaryX = p.X(20);
    l.summaryY = p.Y(10);
    l.lineStep = p.Y(8);
    l.identityX = p.X(60);
    l.identityY = p.Y(7);
    const int columns[4] = {15, 30, 70, 110};
    for (int i = 0; i < 4; ++i) l.columnX[i] = p.X(columns[i]);
    l.captionY = p.Y(15);
    // A non-positive rowsPerPage set by the caller falls back to 60; any other value is kept. Row
    // height is 270 mm shared among rowsPerPage + 1 rows and truncated once at the end: at 96 dpi,
    // scale 1 and 60 rows, int(1020.47 / 61) = 16 pixels.
    if (l.rowsPerPage < 1) l.rowsPerPage = 60;
    l.rowHeight = int(double(s) * 270 * p.pxPerMmY / (l.rowsPerPage + 1));
    l.hashFont = PageFont(FontPixels(int(7 * s), dpiY, 72));
    l.hashX = p.X(15);
    l.hashY = p.Y(286);
}
