#pragma once

#include <QPainter>
#include <QSize>

// The battery strip beside the chart: a battery symbol in its lowest quarter and up to three
// bars above it for the connected logger's battery level.

// The level as the strip uses it: the remainder modulo 8, keeping the sign of the value.
inline int BatteryLevelModulo(int level) {
    return level % 8;
}

// Bars shown for a (reduced) level: level - 3, at most 3, none for 3 or less.
inline int BatteryBars(int level) {
    return level <= 3 ? 0 : (level - 3 > 3 ? 3 : level - 3);
}

// Draws the strip into the area (0, 0, size). Loggers with a battery gauge report a level;
// for any other kind, or with no logger connected, the strip is one flat colour.
void DrawBatteryStrip(QPainter& painter, const QSize& size, int kind, bool loggerConnected,
                      int level);
