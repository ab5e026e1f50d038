/*
 * Paints the application's thermometer and icon with QPainter. Every size in the thermometer is a
 * fraction of the box's width or height, so it draws alike at any resolution. The icon is a
 * rounded square in the window colour with the thermometer centred on it.
 */
#include "app/icon_art.h"

#include <QPainterPath>
#include <algorithm>

void DrawThermometer(QPainter& p, const QRectF& box, const QColor& glass, const QColor& fluid) {
    const double w = box.width(), h = box.height();
    const double stemWidth = w * 0.34;
    const QRectF bulb(box.left() + w * 0.12, box.bottom() - w * 0.76, w * 0.76, w * 0.76);
    const QRectF stem(box.center().x() - stemWidth / 2, box.top(), stemWidth,
                      h - bulb.height() * 0.6);
    QPainterPath outline;
    outline.addRoundedRect(stem, stemWidth / 2, stemWidth / 2);
    outline.addEllipse(bulb);
    // The outline is 6% of the width thick, and never thinner than one pixel.
    p.setPen(QPen(glass, std::max(1.0, w * 0.06)));
    p.setBrush(QColor(255, 255, 255, 40));
    // Simplifying merges the stem and bulb into one outline, so no line is drawn across their
    // overlap.
    p.drawPath(outline.simplified());
    p.setPen(Qt::NoPen);
    p.setBrush(fluid);
    // The red bulb is inset 0.1 w on every side, leaving glass showing around it.
    p.drawEllipse(bulb.adjusted(w * 0.1, w * 0.1, -w * 0.1, -w * 0.1));
    // The fluid column starts 35% down the stem and runs 0.2 w past the top of the bulb, so column
    // and bulb join without a gap.
    const double fill = stem.top() + stem.height() * 0.35;
    p.drawRoundedRect(QRectF(stem.center().x() - stemWidth * 0.25, fill, stemWidth * 0.5,
                             bulb.top() - fill + w * 0.2),
                      stemWidth * 0.2, stemWidth * 0.2);
}

void PaintApplicationIcon(QPainter& p, double size) {
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(82, 105, 118));
    // The corner radius is 18% of the side.
    p.drawRoundedRect(QRectF(0, 0, size, size), size * 0.18, size * 0.18);
    // The thermometer box is 0.4 by 0.8 of the side, set at 0.3 and 0.1: centred across, with a
    // tenth of the side free above and below. For a side of 64 the box is at (19.2, 6.4) and
    // measures 25.6 by 51.2.
    DrawThermometer(p, QRectF(size * 0.3, size * 0.1, size * 0.4, size * 0.8),
                    QColor(240, 244, 246), QColor(230, 40, 40));
}
