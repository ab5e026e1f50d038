#pragma once

#include <QString>
#include <vector>

#include "print/print_content.h"

// The texts the pages show, apart from their drawing.

// "%d-%d-%d %.2d:%.2d" of a time in local time.
QString PrintTimeText(time64 t);

// A temperature in the display unit, "%.2f" and the unit text.
QString PrintTempText(const PrintContent& c, float celsius);

// An axis label: the value, "%.2f", and the unit, cut to 10 characters.
QString AxisLabelText(float value, const QString& unit);

// The curve page header: captions and values of each column, left to right; the humidity
// columns only for kind 4.
struct HeaderColumn {
    QString caption;
    QString value;
};
std::vector<HeaderColumn> CurveHeaderColumns(const PrintContent& c);

// The lines of the summary page, top to bottom.
std::vector<QString> SummaryLines(const PrintContent& c);

// One row of a table page: `number` counts from 1 within the selection. The temperature and
// humidity cells carry " [<lower]" or " [>upper]" when the reading lies outside a limit in force.
struct TableRowTexts {
    QString number;
    QString time;
    QString temperature;
    QString humidity;  // kind 4 only
};
TableRowTexts TableRow(const PrintContent& c, int number);

// The line every printed page and report page ends with: the recording's SHA-256 and, when
// signed, the key id.
QString RecordingHashLine(const PrintContent& c);
