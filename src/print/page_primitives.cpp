/*
 * Holds the drawing steps that pages share: starting a page, placing a text by its top-left
 * corner, making pens sized in points of paper, and writing the hash line. BeginPage comes first
 * on each page, because it sets the opaque background mode and the white text background that
 * later texts are drawn on. DrawTextAt switches the pen to black, so lines drawn after a text need
 * their pen set again.
 */
#include "print/page_primitives.h"

#include <QFontMetrics>
#include <algorithm>
#include <cmath>

#include "print/print_content.h"
#include "print/print_texts.h"

void BeginPage(QPainter& painter, const PageScale& scale, int width, int height) {
    painter.setRenderHint(QPainter::Antialiasing, false);
    painter.fillRect(0, 0, width, height, Qt::white);
    // The frame is filled rather than stroked, so that however thick it is on the device it
    // lies on the page's outermost pixels and never beyond them.
    const int frame = std::max(1, int(std::lround(scale.PenPixels(kThinStrokePt))));
    for (const QRect& edge : {QRect(0, 0, width, frame), QRect(0, height - frame, width, frame),
                              QRect(0, 0, frame, height), QRect(width - frame, 0, frame, height)})
        painter.fillRect(edge, Qt::black);
    painter.setBrush(Qt::NoBrush);
    painter.setBackgroundMode(Qt::OpaqueMode);
    SetTextBackground(painter, Qt::white);
}

void DrawTextAt(QPainter& painter, int x, int y, const QString& text) {
    if (text.isEmpty()) return;
    // Replaces any line pen with black, which is why the pages set their pen again before each
    // group of lines.
    painter.setPen(Qt::black);
    // drawText takes a baseline, so the font's ascent is added to put the top of the text at y.
    painter.drawText(x, y + painter.fontMetrics().ascent(), text);
}

void SetTextBackground(QPainter& painter, const QColor& colour) {
    painter.setBackground(colour);
}

QPen PagePen(const PageScale& scale, double points, const QColor& colour, Qt::PenStyle style) {
    return QPen(colour, scale.PenPixels(points), style, Qt::FlatCap, Qt::MiterJoin);
}

void DrawHashLine(QPainter& painter, const QFont& font, int x, int y, const PrintContent& c) {
    // Without a hash no line is drawn, and the foot of the page stays blank.
    if (c.recordingSha256.isEmpty()) return;
    painter.setFont(font);
    SetTextBackground(painter, Qt::white);
    DrawTextAt(painter, x, y, RecordingHashLine(c));
}
