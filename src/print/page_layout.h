#pragma once

#include <QFont>
#include <QString>

// Page geometry in device pixels. Every length is given in millimetres of a nominal page and
// converted with the target's resolution and a scale factor, each length truncated on its own,
// so that a page looks the same on the screen and on paper; sums of lengths are sums of
// truncated values.

struct PageScale {
    float s = 1.0f;
    int dpiX = 96;
    int dpiY = 96;
    double pxPerMmX = 96 * 10 / 254.0;
    double pxPerMmY = 96 * 10 / 254.0;
    double mmPerPxX = 254 / 960.0;
    double mmPerPxY = 254 / 960.0;

    static PageScale For(int dpiX, int dpiY, float s);
    // Whole pixels of a horizontal (X) or vertical (Y) length, truncated toward zero.
    int X(double mm) const { return int(double(s) * mm * pxPerMmX); }
    int Y(double mm) const { return int(double(s) * mm * pxPerMmY); }
    // A vertical length kept as a fraction, truncated only once added to a whole position.
    double FracY(double mm) const { return double(s) * mm * pxPerMmY; }
    // A pen's width given in points of paper, in device pixels (a fraction: the pen is as wide
    // on paper at any resolution).
    double PenPixels(double points) const {
        return double(s) * points * (dpiX + dpiY) / 2.0 / 72.0;
    }
};

// "Arial" where it is installed, else its metric twin "Liberation Sans", so that texts keep the
// widths the page was laid out for.
QString PrintFontFamily();

// The print family at a size in points, as the trip report sets its texts.
QFont PrintFont(double points, bool bold = false);

// MulDiv(points, dpi, per): the pixel height of a font, rounded.
int FontPixels(int points, int dpi, int per);

struct CurvePageLayout {
    PageScale scale;
    QFont font;
    int pageWidth = 0, pageHeight = 0;
    int captionY = 0, valueY = 0;
    int columnX[6] = {};   // description, identity, start, stop, interval, quantity
    int statX = 0;         // temperature average
    int statStep[3] = {};  // to temperature alarm, to humidity average, to humidity alarm
    int gridLeft = 0, gridTop = 0, gridRow = 0;
    int gridX[7] = {};
    int tempBlock[2] = {};
    int humiBlock[2] = {};
    int plotLeft = 0, plotWidth = 0, plotTop = 0, plotHeight = 0;
    int stripPitch = 0;
    double gridStep = 0;  // dotted lines, a fraction
    double curveTop = 0;  // the maximum sits this far below the plot top
    int labelX = 0;
    double tempLabelY = 0, humiLabelY = 0, labelStep = 0;  // fractions
    int legendX = 0, legendTempY = 0, legendHumiY = 0, legendLength = 0;
    int timeLabelY = 0;
    int tickLength = 0;
    int pageNumberX = 0, pageNumberY = 0;
    QFont hashFont;  // the readings' SHA-256 at the foot
    int hashX = 0, hashY = 0;
};

struct TextPageLayout {
    PageScale scale;
    QFont largeFont;
    QFont tableFont;
    int pageWidth = 0, pageHeight = 0;
    int pageNumberX = 0, pageNumberY = 0;
    int summaryX = 0, summaryY = 0, lineStep = 0;
    int identityX = 0, identityY = 0;
    int columnX[4] = {};  // number, time, temperature, humidity
    int captionY = 0;
    int rowsPerPage = 60;
    int rowHeight = 0;
    QFont hashFont;
    int hashX = 0, hashY = 0;
};

// Fill a layout for a target of the given resolution (pixels per inch) and scale factor. A
// printer's layout then takes the printable area as its page width and height.
void LayoutCurvePage(CurvePageLayout& layout, int dpiX, int dpiY, float s);
void LayoutTextPage(TextPageLayout& layout, int dpiX, int dpiY, float s);
