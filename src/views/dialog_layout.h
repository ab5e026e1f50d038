#pragma once

#include <QFont>
#include <QRect>

// Dialog templates place controls in dialog units, which follow the dialog font: a horizontal
// unit is a quarter of the font's average character width, a vertical unit an eighth of its
// height. Windows and pages are then scaled once, all by one factor, so that the main window
// fills 90 per cent of the screen; every control is scaled about its centre and its font anew.

// The font dialogs are designed for: 8 points, the desktop's sans-serif face (with fallback to
// a face that holds the Chinese texts).
QFont DialogFont();

struct DialogBaseUnits {
    int x = 6;   // pixels per 4 horizontal dialog units
    int y = 13;  // pixels per 8 vertical dialog units
};
DialogBaseUnits BaseUnitsOf(const QFont& font);

// A rectangle in dialog units (x, y, width, height) to pixels.
QRect DialogUnitsToPixels(const QRect& dlu, const DialogBaseUnits& units);

// Lengths that templates give in pixels (a chart's surface, a picture) were drawn for the
// classic 8-point dialog font, 6 x 13 pixels per 4 x 8 dialog units. This is how much wider and
// taller the same template is laid out in the given font, so such lengths keep their place among
// the controls: multiply horizontal ones by x, vertical ones by y.
struct UnitRatio {
    float x = 1.0f;
    float y = 1.0f;
};
UnitRatio UnitRatioOf(const DialogBaseUnits& units);

// The scaling rule shared by the main window, its pages and the dialogs: half sizes
// ((width + 1) / 2, (height + 1) / 2) and the centre, less the origin, are each multiplied by
// the factor and truncated; the control keeps its centre with twice the scaled halves as size.
QRect ScaleAboutCentre(const QRect& rect, float scale, const QPoint& origin = QPoint());

// The font scaled by the factor: its pixel height multiplied and truncated.
QFont ScaledFont(const QFont& font, float scale);

// The factor that makes a window of the given size fill 90 per cent of the screen in the
// limiting direction.
float ScaleToFill(const QSize& screen, const QSize& window);
