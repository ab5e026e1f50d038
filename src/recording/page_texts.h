#pragma once

#include <QString>
#include <QStringList>
#include <optional>
#include <vector>

#include "recording/recording.h"

// The texts the summary and record list pages show, made without any widget so that the
// pages, the command-line tool and the tests share them.

// One value row of the summary page.
struct SummaryRow {
    int valueIndex;  // entry of m_values and m_labels
    int controlId;   // the value control on the page
    int captionId;   // the caption control on the page
    int presentBit;  // bit of m_present that says the value holds data
    int blanks;      // blanks that overwrite an old value when the bit is not set
    bool humidity;   // shown only for temperature-humidity loggers
};

// The value rows in the order in which the page refreshes them.
extern const SummaryRow kSummaryRows[16];

// True when the row is shown at all: humidity rows only for kind 4.
bool SummaryRowVisible(const CRecording& r, const SummaryRow& row);

// The text the value control gets on a refresh, or nothing when it keeps its old text (a
// recording of kind 0 changes nothing, and an unset description is left as it was).
std::optional<QString> SummaryValueText(const CRecording& r, const SummaryRow& row);

struct SummaryItem {
    QString caption;
    QString value;
};

// The caption/value pairs the summary page shows with data, in caption order (identity first,
// description last). Empty for a recording of kind 0.
std::vector<SummaryItem> SummaryItems(const CRecording& r);

// Record list: the number of columns for the recording's kind and the text of one cell.
int ListColumnCount(const CRecording& r);
QString ListColumnHeading(int column);
QString ListCellText(const CRecording& r, int row, int column);
// For each column, texts as wide as its widest cell (the digits of a face for lists being of
// one width): the last running number; the first and last time and one with a two-digit month
// and day; the lowest and the highest reading, marked '*' when any cell of the column is. The
// list page sizes its columns to them without making the text of every row.
std::vector<QStringList> ListColumnWidestTexts(const CRecording& r);
// Whether a cell shows a reading outside an alarm limit in force: a temperature cell whose
// Celsius value lies beyond the temperature limits, or a humidity cell beyond the humidity
// limits, while that alarm is on. Such a cell ends in '*', and the list draws it in red.
bool ListCellOutOfLimit(const CRecording& r, int row, int column);

// The window's text for a logger's run state: recording (1), start delayed (2), not started.
QString RunStateText(int runState);
