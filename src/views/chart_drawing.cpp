/*
 * Paints the chart from a ChartModel and a recording. A palette built once on first use supplies
 * the pens, brushes and font. DrawChart always fills both areas and draws the grid; only when
 * PrepareCurves succeeds does it add labels, limit lines, the cursor, the curves and the first
 * reading's number, recomputing the model's curves and selection on the way.
 */
#include "views/chart_drawing.h"

#include <QFontMetrics>

#include "recording/number_text.h"
#include "recording/units.h"

namespace {

// Pens, brushes and the label font are made once for every chart the program draws.
struct ChartPalette {
    QBrush plot{Qt::black};
    QBrush labelArea{QColor(200, 200, 255)};
    QColor labelBackground{200, 200, 255};
    QPen outline{QColor(0, 0, 0), 1};
    QPen grid{QColor(0, 0, 200), 1};
    QPen tempLimit{QBrush(QColor(255, 60, 60)), 1, Qt::DotLine};
    QPen humiLimit{QBrush(QColor(255, 255, 20)), 1, Qt::DotLine};
    QPen cursor{QBrush(QColor(82, 105, 118)), 1, Qt::DotLine};
    QPen tempCurve{QColor(255, 60, 60), 1};
    QPen humiCurve{QColor(255, 255, 20), 1};
    QColor tempText{255, 60, 60};
    QColor humiText{255, 255, 20};
    QColor plainText{0, 0, 0};
    QFont font = LabelFont();

    // Arial where it exists, the nearest sans-serif elsewhere; the labels keep 14 pixels at any
    // scale of the page.
    static QFont LabelFont() {
        QFont font(QStringLiteral("Arial"));
        font.setStyleHint(QFont::SansSerif);
        font.setPixelSize(14);
        font.setWeight(QFont::Normal);
        return font;
    }
};

const ChartPalette& Palette() {
    // Built on the first call and reused after that.
    static const ChartPalette palette;
    return palette;
}

// Line ends as the original drawing calls treat them: the end point itself is not drawn.
void HorizontalLine(QPainter& painter, int x1, int x2, int y) {
    // An empty or reversed span draws nothing.
    if (x2 > x1) painter.drawLine(x1, y, x2 - 1, y);
}

// Text placed by its top-left corner, on the text background.
void TextAt(QPainter& painter, int x, int y, const QString& text) {
    // drawText places text by its baseline, so adding the ascent moves the baseline down and puts
    // the text's top at y.
    painter.drawText(x, y + painter.fontMetrics().ascent(), text);
}

}  // namespace

void DrawChart(QPainter& painter, ChartModel& model, const CRecording& r) {
    const ChartPalette& pal = Palette();
    const ChartGeometry& g = model.Geometry();
    const float sx = g.sx;
    const float sy = g.sy;
    const int W = int(g.W);
    const int H = int(g.H);
    const int X0 = int(g.X0);
    const int tickX = int(g.tickX);

    painter.save();

    painter.setPen(pal.outline);
    painter.setBrush(pal.plot);
    // With a one-pixel pen a rectangle covers one pixel more than its width and height, so the
    // minus one keeps both outlines inside the surface.
    painter.drawRect(X0, 0, W - X0 - 1, H - 1);
    painter.setBrush(pal.labelArea);
    painter.drawRect(0, 0, X0 - 1, H - 1);

    // Nine lines every 25s pixels; those on the value lines reach into the label area as ticks.
    painter.setPen(pal.grid);
    HorizontalLine(painter, tickX, W, g.yT);
    // At sy = 1 the plot-only lines fall at 50, 100, 150 and 200, and the ticked ones at 75, 125,
    // 175 and 225, below the ticked line at yT = 25.
    for (int f = 1; f <= 4; ++f) {
        HorizontalLine(painter, X0, W, int(float(f) * g.G));
        HorizontalLine(painter, tickX, W, int(float(f) * g.G + 25.0f * sy));
    }

    painter.setFont(pal.font);
    // Opaque mode makes each label fill its box with the label-area colour.
    painter.setBackgroundMode(Qt::OpaqueMode);
    painter.setBackground(pal.labelBackground);

    if (model.PrepareCurves(r)) {
        const bool fahrenheit = IsFahrenheitShown();
        const int labelX = int(10.0f * sx);
        for (int t = 0; t < 5; ++t) {
            // Tick 0 sits on yB and tick 4 on yT; temperature labels go just above the line,
            // humidity labels just below it.
            const float lineY = float(g.yB) - float(t) * g.G;
            if (model.m_showTemp && TickLabelled(model.m_tempScale, t)) {
                const double tick = model.m_tempTicks[t];
                painter.setPen(pal.tempText);
                TextAt(painter, labelX, int(lineY - 8.0f * sy),
                       FixedText(fahrenheit ? CelsiusToFahrenheit(tick) : tick));
            }
            if (model.m_showHumi && TickLabelled(model.m_humiScale, t)) {
                painter.setPen(pal.humiText);
                TextAt(painter, labelX, int(lineY + 5.0f * sy), FixedText(model.m_humiTicks[t]));
            }
        }

        if (model.m_showTemp && r.m_tempAlarmOn) {
            painter.setPen(pal.tempLimit);
            HorizontalLine(painter, X0, W, model.m_tempUpperY);
            HorizontalLine(painter, X0, W, model.m_tempLowerY);
        }
        if (model.m_showHumi && r.m_humiAlarmOn) {
            painter.setPen(pal.humiLimit);
            HorizontalLine(painter, X0, W, model.m_humiUpperY);
            HorizontalLine(painter, X0, W, model.m_humiLowerY);
        }

        // The selection is taken from the points just prepared, so the cursor lies on a drawn
        // point.
        model.UpdateSelection();
        const int cursorX = model.SelectedX();
        if (cursorX >= X0 && float(cursorX) < g.X0 + g.PW) {
            painter.setPen(pal.cursor);
            painter.drawLine(cursorX, int(5.0f * sy), cursorX, int(240.0f * sy) - 1);
        }

        if (model.m_showTemp) {
            painter.setPen(pal.tempCurve);
            // Only the first m_points entries are valid; the vectors keep their full capacity.
            painter.drawPolyline(model.m_tempPoints.data(), model.m_points);
        }
        if (model.m_showHumi) {
            painter.setPen(pal.humiCurve);
            painter.drawPolyline(model.m_humiPoints.data(), model.m_points);
        }

        if (model.AnyCurveShown()) {
            painter.setPen(pal.plainText);
            // m_position is zero-based, so the label counts the first reading as 1.
            TextAt(painter, X0, int(235.0f * sy), QString::number(model.m_position + 1));
        }
    }

    painter.restore();
}
