#pragma once

#include <QColor>
#include <QPainter>
#include <QString>

#include "print/page_layout.h"

// The few drawing operations the pages are made of, in device pixels.

// Stroke widths in points of paper. The pages were designed on the 96-dpi screen, where
// 0.75 pt is one pixel: the preview keeps its one- to three-pixel strokes, and paper at any
// resolution gets the same strokes in millimetres.
constexpr double kThinStrokePt = 0.75;
constexpr double kTickStrokePt = 1.5;
constexpr double kBoldStrokePt = 2.25;

// Starts a page: a white rectangle from (0, 0) with a thin black frame inside its edges, texts
// drawn on an opaque white background from then on.
void BeginPage(QPainter& painter, const PageScale& scale, int width, int height);

// A text whose top-left corner is at (x, y), on the painter's current background colour.
void DrawTextAt(QPainter& painter, int x, int y, const QString& text);

// The colour that later texts are drawn on.
void SetTextBackground(QPainter& painter, const QColor& colour);

// A solid or dotted pen of a width in points of paper; a dotted pen's dots and gaps follow its
// width, so a dotted line stays dotted at every resolution.
QPen PagePen(const PageScale& scale, double points, const QColor& colour = Qt::black,
             Qt::PenStyle style = Qt::SolidLine);

struct PrintContent;
// The recording's SHA-256 line (RecordingHashLine) at the foot of a page, on white.
void DrawHashLine(QPainter& painter, const QFont& font, int x, int y, const PrintContent& c);
