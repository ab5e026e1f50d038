/*
 * Turns dialog-unit templates into pixels for a font and scales them by one window-wide factor.
 * BaseUnitsOf measures the font, DialogUnitsToPixels places controls with its units, UnitRatioOf
 * compares those with the classic 6 x 13, and the scaling functions then grow controls, fonts and
 * windows alike.
 */
#include "views/dialog_layout.h"

#include <QFontInfo>
#include <QFontMetrics>
#include <algorithm>

QFont DialogFont() {
    QFont font(QStringLiteral("Sans Serif"));
    font.setStyleHint(QFont::SansSerif);
    font.setPointSize(8);
    return font;
}

DialogBaseUnits BaseUnitsOf(const QFont& font) {
    const QFontMetrics metrics(font);
    // The average width of the 52 letters, rounded, as dialog managers have always measured it.
    const int letters = metrics.horizontalAdvance(
        QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"));
    DialogBaseUnits units;
    // Twice the average width, truncated, plus one and halved rounds the average: 338 pixels give
    // 13, then 7 for an average of 6.5.
    units.x = std::max(1, (letters / 26 + 1) / 2);
    units.y = std::max(1, metrics.height());
    return units;
}

QRect DialogUnitsToPixels(const QRect& dlu, const DialogBaseUnits& u) {
    auto px = [](int v, int base, int div) {
        // Rounds to the nearest pixel, halves away from zero: 41 units at base 6 give (246 + 2) /
        // 4 = 62.
        return (v * base + (v >= 0 ? div / 2 : -div / 2)) / div;
    };
    return QRect(px(dlu.x(), u.x, 4), px(dlu.y(), u.y, 8), px(dlu.width(), u.x, 4),
                 px(dlu.height(), u.y, 8));
}

UnitRatio UnitRatioOf(const DialogBaseUnits& units) {
    const DialogBaseUnits classic;
    return UnitRatio{float(units.x) / float(classic.x), float(units.y) / float(classic.y)};
}

QRect ScaleAboutCentre(const QRect& rect, float scale, const QPoint& origin) {
    const int halfWidth = (rect.width() + 1) / 2;
    const int halfHeight = (rect.height() + 1) / 2;
    const int centreX = halfWidth + rect.left() - origin.x();
    const int centreY = halfHeight + rect.top() - origin.y();
    const int sHalfWidth = int(float(halfWidth) * scale);
    const int sHalfHeight = int(float(halfHeight) * scale);
    const int sCentreX = int(float(centreX) * scale);
    const int sCentreY = int(float(centreY) * scale);
    return QRect(sCentreX - sHalfWidth, sCentreY - sHalfHeight, 2 * sHalfWidth, 2 * sHalfHeight);
}

QFont ScaledFont(const QFont& font, float scale) {
    QFont scaled = font;
    // A point-sized font reports a pixel size of -1, so the resolved size is asked of QFontInfo.
    const int pixels = font.pixelSize() > 0 ? font.pixelSize() : QFontInfo(font).pixelSize();
    scaled.setPixelSize(std::max(1, int(float(pixels) * scale)));
    return scaled;
}

float ScaleToFill(const QSize& screen, const QSize& window) {
    const int maxWidth = int(screen.width() * 0.9);
    const int maxHeight = int(screen.height() * 0.9);
    // An empty or negative window size leaves the factor at 1.
    if (window.width() <= 0 || window.height() <= 0) return 1.0f;
    return std::min(float(maxWidth) / float(window.width()),
                    float(maxHeight) / float(window.height()));
}
