#pragma once

#include <QColor>
#include <QPainter>
#include <QString>

// The few drawing operations the pages are made of, in device pixels.

// Starts a page: a white rectangle from (0, 0) with a thin black frame, texts drawn on an opaque
// white background from then on.
void BeginPage(QPainter& painter, int width, int height);

// A text whose top-left corner is at (x, y), on the painter's current background colour.
void DrawTextAt(QPainter& painter, int x, int y, const QString& text);

// The colour that later texts are drawn on.
void SetTextBackground(QPainter& painter, const QColor& colour);

// A solid or dotted pen of a width in device pixels, whatever the page's scale.
QPen PagePen(int width, const QColor& colour = Qt::black, Qt::PenStyle style = Qt::SolidLine);
