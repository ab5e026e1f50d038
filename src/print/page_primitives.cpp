#include "print/page_primitives.h"

#include <QFontMetrics>

void BeginPage(QPainter& painter, int width, int height) {
    painter.setRenderHint(QPainter::Antialiasing, false);
    painter.setPen(PagePen(1));
    painter.setBrush(Qt::white);
    // A stroked rectangle covers its size plus the pen: this one ends on the last pixel inside.
    painter.drawRect(0, 0, width - 1, height - 1);
    painter.setBrush(Qt::NoBrush);
    painter.setBackgroundMode(Qt::OpaqueMode);
    SetTextBackground(painter, Qt::white);
}

void DrawTextAt(QPainter& painter, int x, int y, const QString& text) {
    if (text.isEmpty()) return;
    painter.setPen(Qt::black);
    painter.drawText(x, y + painter.fontMetrics().ascent(), text);
}

void SetTextBackground(QPainter& painter, const QColor& colour) {
    painter.setBackground(colour);
}

QPen PagePen(int width, const QColor& colour, Qt::PenStyle style) {
    QPen pen(colour, width, style, Qt::FlatCap, Qt::MiterJoin);
    return pen;
}
