#pragma once

#include <QPoint>
#include <QString>
#include <vector>

#include "recording/recording.h"

// The chart page without its widgets: geometry, view state, the thinning of the readings into
// at most about one point per pixel column, value scales, ticks, limit lines, the cursor
// selection and the read-out texts. DrawChart (chart_drawing.h) paints what this computes.

// Every length of the chart for one scale factor; the base values are those of factor 1.
// Horizontal lengths go by sx, vertical ones by sy: the window's factor times how much wider
// and taller the page's dialog font lays the page out than the font the lengths were drawn for,
// so that the plot keeps its place between the controls around it.
struct ChartGeometry {
    float sx = 1.0f;
    float sy = 1.0f;
    float W = 550.0f;      // surface width
    float H = 250.0f;      // surface height
    float X0 = 60.0f;      // left edge of the plot; the labels live left of it
    float PW = 490.0f;     // plot width
    float tickX = 55.0f;   // where the short ticks start in the label area
    float G = 50.0f;       // grid step
    float top = 50.0f;     // where the surface sits on the page
    float range = 200.0f;  // pixels between the bottom and the top line
    int yB = 225;          // bottom line of the value range
    int yT = 25;           // top line of the value range
    int capacity = 495;    // points per curve the arrays hold

    static ChartGeometry ForScale(float s) { return ForScale(s, s); }
    static ChartGeometry ForScale(float sx, float sy);
};

// The reading indices of a block's extremes: the first maximum (only a strictly greater value
// replaces it) and the last minimum (a smaller or equal value replaces it), for temperature
// (m_series) and humidity (m_humis). The block is start .. start + stride - 1, cut at n; all
// four start as start. The print pages thin their strips with the same rule.
struct BlockExtremeIndices {
    int tempMax = 0;
    int tempMin = 0;
    int humiMax = 0;
    int humiMin = 0;
};
BlockExtremeIndices BlockExtremes(const CRecording& r, int start, int stride, int n);

// A value axis: the value at the bottom line and the value one pixel stands for. A flat axis
// (perPixel 0: one reading, a flat recording, equal statistics) has nothing to spread.
struct ValueScale {
    double base = 0.0;
    double perPixel = 0.0;
};

// Whether tick `tick` (0 on the bottom line .. 4 on the top line) of an axis gets its label: all
// five where the axis spans values; a flat axis only the middle one, where its curve lies, as
// five equal labels would say nothing more.
bool TickLabelled(const ValueScale& scale, int tick);

class ChartModel {
  public:
    ChartModel();

    // New geometry for the factor (or the horizontal and vertical factors), and point and
    // index arrays of its capacity. The arrays are allocated here only, never per drawing. A
    // factor that is not positive counts as 1, one above 100 as 100.
    void Rescale(float scale) { Rescale(scale, scale); }
    void Rescale(float sx, float sy);
    const ChartGeometry& Geometry() const { return m_geo; }

    // Back to the start of a new recording: temperature shown, humidity shown for
    // temperature-humidity loggers, no zoom, first reading in view, first readings selected.
    // The scaling flag and the click point stay.
    void Refresh(const CRecording& r);

    // Thins the shown readings into points, fits the scales and places ticks and limit lines.
    // False when there are no readings.
    bool PrepareCurves(const CRecording& r);
    // Picks the point nearest to the click point's column and its reading, the one both
    // read-outs show.
    void UpdateSelection();
    // The prepared point whose column is nearest to x (page coordinates; the earlier one of
    // two equally near), or -1 when there is none.
    int NearestPoint(int x) const;
    // The point under a place on the page: the nearest one while the place is on the plot and
    // a curve is shown, else -1. The tooltip and the click share it.
    int PointAt(const QPoint& page) const;
    // Where reading i lies across the plot: the first reading in view at its left edge, the
    // last one meant in view at its right edge.
    int ReadingX(int reading) const;
    // The reading a prepared point stands for on the curve the selection goes by: a click
    // selects this one reading for both read-outs, as the block's two curves may have their
    // extremes at different readings.
    int PointReading(int point) const;
    // The column of a prepared point on the curve the selection goes by; that of the selected
    // point is where the cursor line goes.
    int PointX(int point) const;
    int SelectedX() const { return PointX(m_selected); }

    bool AnyCurveShown() const { return m_showTemp || m_showHumi; }
    // Zoom by powers of two, kept within 1 .. n; nothing while no curve is shown.
    void ZoomIn();
    void ZoomOut();
    // The slider moved; false (nothing to redraw) while no curve is shown.
    bool ScrollTo(int position);
    // Scrolls by steps of a tenth of the readings in view (at least one reading), later for
    // positive steps, within the prepared readings. False when nothing moved or no curve is
    // shown.
    bool ScrollBy(int steps);
    int ScrollStep() const;
    // A click on the page (page coordinates). Inside the plot it becomes the click point; true
    // when the chart is to be redrawn now, which waits for a complete download.
    bool ClickAt(const QPoint& page, const CRecording& r);

    // View state.
    bool m_showTemp = true;
    bool m_showHumi = false;
    int m_zoom = 1;          // Z
    int m_position = 0;      // P: first reading in view
    bool m_scaling = false;  // fit the axes to the visible points
    QPoint m_click;          // last accepted click, page coordinates

    // Result of the last preparation.
    int m_n = 0;                   // readings prepared
    int m_stride = 2;              // S: readings per block
    int m_step = 1;                // D: the thinning's pixels per point, which sets its limit
    int m_inView = 0;              // readings meant in view: from the plot's left to its right edge
    double m_readingPixels = 1.0;  // pixels from one reading to the next across the plot
    int m_points = 0;              // k
    std::vector<int> m_tempIndex;  // reading of each temperature point
    std::vector<int> m_humiIndex;  // reading of each humidity point
    std::vector<QPoint> m_tempPoints;
    std::vector<QPoint> m_humiPoints;
    ValueScale m_tempScale;
    ValueScale m_humiScale;
    double m_tempTicks[5] = {};  // Celsius, bottom line first
    double m_humiTicks[5] = {};
    int m_tempUpperY = 0, m_tempLowerY = 0;
    int m_humiUpperY = 0, m_humiLowerY = 0;

    // Selection.
    int m_selected = 0;  // point under the cursor
    int m_reading = 0;   // the reading the read-outs show, both curves alike

  private:
    // Whether a place on the page lies on the plot, where clicks and the tooltip count.
    bool OnPlot(const QPoint& page) const;
    // The points the selection goes by, and their readings: the temperature curve's, the
    // humidity curve's when it is shown alone.
    const std::vector<QPoint>& LeadPoints() const;
    const std::vector<int>& LeadIndex() const;

    ChartGeometry m_geo;
};

// The read-out texts of the selected reading: its time and value on each curve, or empty while
// the curve is hidden or there are no readings. Temperatures follow the unit shown; missing
// readings (-1000 or less) show the time only.
struct ChartReadout {
    QString temperature;  // control 1030
    QString humidity;     // control 1031
};
ChartReadout ReadoutTexts(const ChartModel& model, const CRecording& r);

// What the tooltip says about a prepared point: for each shown curve the time of its reading and
// its value with the unit, on one line when both curves show the same reading. Empty for a
// point that does not exist.
QString PointTipText(const ChartModel& model, const CRecording& r, int point);
