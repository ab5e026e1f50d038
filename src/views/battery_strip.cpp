/*
 * Paints the battery strip: one flat colour when the kind has no battery gauge or no logger is
 * connected, otherwise a dark background, a battery outline in the lowest quarter and up to three
 * coloured bars stacked upward, one per quarter.
 */
#include "views/battery_strip.h"

#include <QPen>
#include <QPolygon>

#include "recording/logger_kind.h"

void DrawBatteryStrip(QPainter& painter, const QSize& size, int kind, bool loggerConnected,
                      int level) {
    const int w = size.width();
    const int h = size.height();
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, false);
    if (!KindInfo(kind).batteryGauge || !loggerConnected) {
        painter.fillRect(0, 0, w, h, QColor(132, 155, 168));
        painter.restore();
        return;
    }
    painter.fillRect(0, 0, w, h, QColor(10, 10, 40));

    // q is a quarter of the height and b the top of the lowest quarter; for h = 100, q = 25 and b
    // = 75.
    const double W = w, q = h / 4.0, b = 3.0 * h / 4.0;
    const QPoint p0(int(W / 15), int(b + q / 4)), p1(int(4 * W / 15), int(b + q / 4)),
        p2(int(4 * W / 15), int(b + q / 8)), p3(int(11 * W / 15), int(b + q / 8)),
        p4(int(11 * W / 15), int(b + q / 4)), p5(int(14 * W / 15), int(b + q / 4)),
        p6(int(14 * W / 15), int(b + 21 * q / 23)), p7(int(W / 15), int(b + 21 * q / 23));
    const int d = (p1.x() - p0.x()) / 2;
    painter.setPen(QPen(QColor(250, 250, 50), 1));
    for (int x : {p0.x() + d, p1.x(), p1.x() + d}) painter.drawLine(x, p0.y(), x, p7.y());
    painter.setPen(QPen(QColor(250, 50, 50), 3));
    painter.drawPolyline(QPolygon({p0, p1, p2, p3, p4, p5, p6, p7, p0}));
    painter.drawLine(p1, p4);

    static const QColor kBarColours[3] = {QColor(250, 80, 0), QColor(150, 150, 0),
                                          QColor(150, 200, 0)};
    // Level 13 reduces to 5 and gives 2 bars; a negative level keeps its sign under % and gives
    // none. BatteryBars caps at 3, so kBarColours[i] stays in range.
    const int bars = BatteryBars(BatteryLevelModulo(level));
    for (int i = 0; i < bars; ++i) {
        const int bottom = int(b - i * q);
        const int top = int(b - i * q - 0.98 * q);
        painter.fillRect(QRect(QPoint(0, top), QPoint(w - 1, bottom - 1)), kBarColours[i]);
    }
    painter.restore();
}
