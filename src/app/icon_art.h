#pragma once

#include <QColor>
#include <QPainter>
#include <QRectF>

// The application's icon art, painted onto any QPainter: the window's icon, the banner's
// thermometer, and the icon files installed for the desktop (rendered at build time) all come
// from here, so they cannot drift apart.

// A thermometer: bulb and stem, filled to a level.
void DrawThermometer(QPainter& p, const QRectF& box, const QColor& glass, const QColor& fluid);

// The icon on a square of the given side, its top left corner at the painter's origin.
void PaintApplicationIcon(QPainter& p, double size);
